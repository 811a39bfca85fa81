#pragma once
// Plays a key script on the machine in step with the program, from machine time 0: taps
// wait for the program to wait for a key, waits let machine time pass, the rest act at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/key_script.h"
#include "host/run_program.h"
#include "machine/machine.h"

namespace host::headless {

// Thrown when the script is used up and the program waits for a key.
struct ScriptEnded : InputEnded {};

// A count of events that cannot wrap: it stops at the largest value it holds.
class EventCount {
 public:
  void add(uint64_t n = 1) { value_ = n > ~uint64_t{0} - value_ ? ~uint64_t{0} : value_ + n; }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0;
};

class ScriptDriver : public machine::InputDriver {
 public:
  // take_shot writes a screenshot of the machine's screen to a path.
  ScriptDriver(Script script, std::function<void(const std::string&)> take_shot);
  ScriptDriver(const std::vector<ScriptCommand>& commands, std::function<void(const std::string&)> take_shot)
      : ScriptDriver(Script(commands), std::move(take_shot)) {}

  void on_key_wait(machine::Machine& machine) override;
  // The script starts with the program, at machine time 0.
  std::optional<double> next_due_ms() const override { return started_ ? wait_until_ms_ : std::optional<double>(0.0); }
  void run_due(machine::Machine& machine) override;

  // Keystrokes lost because the key buffer was full.
  uint64_t lost_keystrokes() const { return lost_keystrokes_.value(); }

 private:
  // Carries out commands until one must wait: a tap for a key wait (unless at_key_wait
  // lets one tap through), or a wait for its time.
  void run_until_blocked(machine::Machine& machine, bool at_key_wait);
  void press(machine::Machine& machine, std::span<const machine::KeyCode> keys);
  bool finished() const { return !playing_; }

  Script script_;
  std::function<void(const std::string&)> take_shot_;
  Script::Position next_;       // the entry after the one being played
  Script::Entry entry_;         // the entry being played
  bool playing_ = false;        // false: the script is over
  uint64_t done_in_entry_ = 0;  // how many of its repetitions are done
  bool started_ = false;
  std::optional<double> wait_until_ms_;
  std::vector<machine::KeyCode> tapped_;  // released at the next key wait
  EventCount lost_keystrokes_;
};

}  // namespace host::headless

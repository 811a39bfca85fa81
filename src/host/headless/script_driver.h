#pragma once
// Plays a key script on the machine in step with the program, from machine time 0: taps
// wait for the program to wait for a key, waits let machine time pass, the rest act at once.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/key_script.h"
#include "machine/machine.h"

namespace host::headless {

// Thrown when the script is used up and the program waits for a key.
struct ScriptEnded {
  double machine_time_ms = 0;
};

class ScriptDriver : public machine::InputDriver {
 public:
  // take_shot writes a screenshot of the machine's screen to a path.
  ScriptDriver(std::vector<ScriptCommand> commands, std::function<void(const std::string&)> take_shot);

  void on_key_wait(machine::Machine& machine) override;
  // The script starts with the program, at machine time 0.
  std::optional<double> next_due_ms() const override { return started_ ? wait_until_ms_ : std::optional<double>(0.0); }
  void run_due(machine::Machine& machine) override;

  // Keystrokes lost because the key buffer was full.
  int lost_keystrokes() const { return lost_keystrokes_; }

 private:
  // Carries out commands until one must wait: a tap for a key wait (unless at_key_wait
  // lets one tap through), or a wait for its time.
  void run_until_blocked(machine::Machine& machine, bool at_key_wait);
  void press(machine::Machine& machine, const std::vector<machine::KeyCode>& keys);

  std::vector<ScriptCommand> commands_;
  std::function<void(const std::string&)> take_shot_;
  std::size_t next_ = 0;
  bool started_ = false;
  std::optional<double> wait_until_ms_;
  std::vector<machine::KeyCode> tapped_;  // released at the next key wait
  int lost_keystrokes_ = 0;
};

}  // namespace host::headless

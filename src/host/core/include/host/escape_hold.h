#pragma once
// The kiosk mode's ESC: it reaches the machine only when held alone for three seconds, so a
// child's short tap, or a palm on ESC and other keys, never ends the program. Pure logic,
// shared by the window and the web page: the front-end gives it each host key event with
// the time, and asks when the hold is due.
#include <optional>
#include <set>

namespace host {

class EscapeHold {
 public:
  static constexpr double hold_ms = 3000;

  enum class Action { Pass, Swallow };  // what the front-end does with the event

  // A host key went down (or repeats). ESC starts a hold if no other key is held; ESC and
  // its repeats are swallowed. Any other key is passed on, and ends a hold under way.
  Action key_down(int key, bool is_escape, bool repeat, double now_ms);
  // A host key went up. ESC's release is passed on only if its press went into the machine.
  Action key_up(int key, bool is_escape);
  // True once, when a hold has lasted hold_ms: the front-end presses ESC into the machine
  // then (and the machine's ESC stays down until the host's ESC comes up).
  bool take_due(double now_ms);
  // When the hold under way is due, if one is.
  std::optional<double> due_at_ms() const;
  // The front-end lost the keyboard: no key is held any longer, and a hold under way ends.
  void reset();

 private:
  enum class State { Up, Holding, Pressed, Cancelled };
  State state_ = State::Up;
  double started_ms_ = 0;
  std::set<int> others_held_;
};

}  // namespace host

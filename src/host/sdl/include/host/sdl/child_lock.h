#pragma once
// Whether the child-proof mode's lock holds: the desktop's own shortcuts (switching windows,
// closing them, its launcher) held back while the window has the keyboard. How it is had
// depends on the desktop; this follows what the desktop answers and says what the parent
// should know, once for each change. Pure logic: the window gives it what it sees, with the
// time.
#include <optional>
#include <string>

namespace host::sdl {

// How the window asks for the lock.
enum class LockMechanism {
  WaylandInhibitor,  // the keyboard-shortcuts-inhibit protocol, which answers active or inactive
  XGrab,             // an X server of its own: a keyboard grab that succeeds holds
  XWaylandGrab,      // an X keyboard grab on XWayland, which the desktop may quietly ignore
};

class ChildLock {
 public:
  // How long the desktop may take to grant the lock once the window has the keyboard.
  static constexpr double answer_ms = 2000;

  enum class State {
    Waiting,       // asked for, no answer yet
    On,            // held: the desktop's shortcuts come to the window
    Off,           // was held, and the desktop has taken it back
    NotAvailable,  // the desktop did not grant it
  };
  // Why it is not available, for the parent's message.
  enum class Reason { None, NoInhibitor, NoAnswer, GrabRefused, XWaylandUnconfirmed };

  struct Report {
    State state = State::Waiting;
    Reason reason = Reason::None;
    // What the parent reads on the screen and in the title.
    std::string message;
    // The line for standard error: the message, with why where it is not available.
    std::string detail;
  };

  explicit ChildLock(LockMechanism mechanism) : mechanism_(mechanism) {}

  LockMechanism mechanism() const { return mechanism_; }
  State state() const { return state_; }

  // The desktop cannot give the lock at all (it offers no inhibitor).
  void refuse(Reason reason);
  // The window got, or lost, the keyboard.
  void focus_gained(double now_ms);
  void focus_lost();
  // The desktop holds its shortcuts back now: the inhibitor is active, the grab succeeded,
  // or (on XWayland) a shortcut the desktop keeps for itself reached the window.
  void held();
  // The desktop took the lock back (the inhibitor went inactive).
  void released();
  // When update() must next be called, if ever.
  std::optional<double> due_at_ms() const;
  // Takes a passed deadline: no answer within answer_ms of the focus means not available.
  void update(double now_ms);
  // What changed since the last report, once.
  std::optional<Report> take_report();

  // The message for a state, as the parent reads it.
  static std::string message(State state);

 private:
  void set(State state, Reason reason);

  LockMechanism mechanism_;
  State state_ = State::Waiting;
  Reason reason_ = Reason::None;
  std::optional<double> answer_due_ms_;  // the focus came and no answer yet
  bool changed_ = false;
  State reported_state_ = State::Waiting;
};

}  // namespace host::sdl

/*
 * Tracks whether the desktop lets the window hold the keyboard, and words the report of each
 * change. Gaining focus starts a time limit for the desktop's answer; a grant, a refusal or a loss
 * of focus clears it, and update() turns a limit that runs out while waiting into NotAvailable.
 * State changes here go through set(), and take_report() hands each one over once.
 */
#include "host/sdl/child_lock.h"

#include <cmath>

#include "host/keyboard.h"

namespace host::sdl {

namespace {

std::string why(ChildLock::Reason reason) {
  switch (reason) {
    case ChildLock::Reason::NoInhibitor: return "the desktop offers no way to hold back its shortcuts";
    case ChildLock::Reason::NoAnswer: return "the desktop did not agree to hold back its shortcuts within 2 seconds";
    case ChildLock::Reason::GrabRefused: return "another program holds the keyboard";
    case ChildLock::Reason::XWaylandUnconfirmed:
      return "through XWayland the desktop may ignore the window's keyboard grab, as GNOME does unless its "
             "xwayland-allow-grabs setting is on, and none of its shortcuts has reached the window";
    case ChildLock::Reason::None: break;
  }
  return {};
}

}  // namespace

std::string ChildLock::message(State state) {
  switch (state) {
    case State::On: {
      const long seconds = std::lround(host::Keyboard::escape_hold_ms / 1000);
      return "Child lock on: hold ESC for " + std::to_string(seconds) + " seconds to end";
    }
    case State::Off: return "Child lock off: the desktop has taken the keyboard back, its shortcuts work again";
    case State::NotAvailable: return "Child lock not available on this desktop: the desktop's shortcuts still work";
    case State::Waiting: break;
  }
  return "Child lock asked for: waiting for the desktop";
}

void ChildLock::set(State state, Reason reason) {
  state_ = state;
  reason_ = reason;
  // Compared with the last state reported, not the one before: going Off and back On between two
  // reports leaves nothing to tell, nor does a new reason alone.
  changed_ = state_ != reported_state_;
}

void ChildLock::refuse(Reason reason) {
  answer_due_ms_.reset();
  set(State::NotAvailable, reason);
}

void ChildLock::focus_gained(double now_ms) {
  // Only a lock still waiting for its answer, or taken back, waits for one again.
  if (reason_ == Reason::NoInhibitor) return;
  // Each gain of focus counts the full time afresh.
  if (state_ == State::Waiting || state_ == State::Off) answer_due_ms_ = now_ms + answer_ms;
}

void ChildLock::focus_lost() { answer_due_ms_.reset(); }

void ChildLock::held() {
  answer_due_ms_.reset();
  set(State::On, Reason::None);
}

// Ignored unless the lock was held, so a wait keeps its limit and a refusal its reason.
void ChildLock::released() {
  if (state_ == State::On) set(State::Off, Reason::None);
}

std::optional<double> ChildLock::due_at_ms() const { return answer_due_ms_; }

void ChildLock::update(double now_ms) {
  if (!answer_due_ms_ || now_ms < *answer_due_ms_) return;
  // Cleared before the state is looked at, so that due_at_ms() does not go on naming a time
  // already past.
  answer_due_ms_.reset();
  if (state_ == State::On) return;
  if (state_ == State::Off) return;  // was held: taken back, as already said
  const Reason reason = mechanism_ == LockMechanism::XWaylandGrab ? Reason::XWaylandUnconfirmed
                        : mechanism_ == LockMechanism::XGrab      ? Reason::GrabRefused
                                                                  : Reason::NoAnswer;
  set(State::NotAvailable, reason);
}

std::optional<ChildLock::Report> ChildLock::take_report() {
  if (!changed_) return std::nullopt;
  changed_ = false;
  reported_state_ = state_;
  Report report{state_, reason_, message(state_), message(state_)};
  if (const std::string reason = why(reason_); !reason.empty()) {
    // The reason goes in before the first colon: "... on this desktop (another program holds the
    // keyboard): the desktop's ...". A message without a colon would make substr() throw.
    const auto colon = report.detail.find(':');
    report.detail = report.detail.substr(0, colon) + " (" + reason + ")" + report.detail.substr(colon);
  }
  return report;
}

}  // namespace host::sdl

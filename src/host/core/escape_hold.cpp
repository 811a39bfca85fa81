/*
 * Decides from the caller's key events and times when a held ESC counts. key_down starts or
 * cancels a hold, take_due turns a due one into a press, and key_up passes on the release only
 * after that press.
 */
#include "host/escape_hold.h"

namespace host {

EscapeHold::Action EscapeHold::key_down(int key, bool is_escape, bool repeat, double now_ms) {
  if (is_escape) {
    if (!repeat && state_ == State::Up) {
      state_ = others_held_.empty() ? State::Holding : State::Cancelled;
      started_ms_ = now_ms;
    }
    return Action::Swallow;
  }
  others_held_.insert(key);
  // Cancelled lasts until ESC comes up, so releasing the other key does not resume the hold.
  if (state_ == State::Holding) state_ = State::Cancelled;
  return Action::Pass;
}

EscapeHold::Action EscapeHold::key_up(int key, bool is_escape) {
  if (!is_escape) {
    others_held_.erase(key);
    return Action::Pass;
  }
  const bool pressed = state_ == State::Pressed;
  state_ = State::Up;
  return pressed ? Action::Pass : Action::Swallow;
}

bool EscapeHold::take_due(double now_ms) {
  if (state_ != State::Holding || now_ms - started_ms_ < hold_ms) return false;
  state_ = State::Pressed;
  return true;
}

std::optional<double> EscapeHold::due_at_ms() const {
  if (state_ != State::Holding) return std::nullopt;
  return started_ms_ + hold_ms;
}

void EscapeHold::reset() {
  state_ = State::Up;
  others_held_.clear();
}

}  // namespace host

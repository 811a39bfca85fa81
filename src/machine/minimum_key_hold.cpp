/*
 * A press stamps its key's time, an early release turns that stamp into a due time, and
 * release_due lets go of the keys whose due time has come.
 */
#include "machine/minimum_key_hold.h"

namespace machine {

MinimumKeyHold::MinimumKeyHold(double min_hold_ms) : min_hold_ms_(min_hold_ms) { release_due_ms_.fill(-1); }

void MinimumKeyHold::pressed(KeyCode code, double now_ms) {
  if (code >= key_code_count) return;
  pressed_at_ms_[code] = now_ms;
  release_due_ms_[code] = -1;
}

bool MinimumKeyHold::holds_back_release(KeyCode code, double now_ms) {
  const double due = pressed_at_ms_[code] + min_hold_ms_;
  // With a 50 ms hold, a press at 100 delays a release at 120 until 150; one at exactly 150
  // passes.
  if (!(due > now_ms)) return false;
  release_due_ms_[code] = due;
  return true;
}

void MinimumKeyHold::release_due(KeyMatrix& matrix, double now_ms) const {
  for (std::size_t code = 0; code < release_due_ms_.size(); ++code) {
    if (release_due_ms_[code] >= 0 && release_due_ms_[code] <= now_ms) matrix.release(static_cast<KeyCode>(code));
  }
}

void MinimumKeyHold::forget_releases() { release_due_ms_.fill(-1); }

}  // namespace machine

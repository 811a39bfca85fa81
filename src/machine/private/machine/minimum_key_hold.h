#pragma once
// The shortest time a key stays down in the matrix (MachineConfig::min_key_hold_ms): a release
// that comes sooner after its press (a press and release that reach the machine together) is
// held back until the hold is over, so the program, which reads the matrix right after a key's
// character, sees every tap. Not thread-safe: used under the machine's lock.
#include <array>
#include <cstddef>

#include "machine/key_matrix.h"
#include "machine/keys.h"

namespace machine {

class MinimumKeyHold {
 public:
  explicit MinimumKeyHold(double min_hold_ms);

  // Whether releases are ever held back (a hold of 0 holds none).
  bool active() const { return min_hold_ms_ > 0; }
  // The key went down at now_ms: a release held back for it is cancelled.
  void pressed(KeyCode code, double now_ms);
  // A key that is down is released at now_ms: true when its hold is not over yet, and the
  // release is held back until it is.
  bool holds_back_release(KeyCode code, double now_ms);
  // The releases held back whose time has come at now_ms, released in a copy of the matrix
  // (the matrix as a read sees it).
  void release_due(KeyMatrix& matrix, double now_ms) const;
  // Carries them out in the matrix and forgets them, calling released(code, due_ms) for each.
  template <typename Released>
  void apply_due(KeyMatrix& matrix, double now_ms, Released&& released) {
    for (std::size_t code = 0; code < release_due_ms_.size(); ++code) {
      if (release_due_ms_[code] >= 0 && release_due_ms_[code] <= now_ms) {
        matrix.release(static_cast<KeyCode>(code));
        released(static_cast<KeyCode>(code), release_due_ms_[code]);
        release_due_ms_[code] = -1;
      }
    }
  }
  // Every key came up at once: no release is held back any more.
  void forget_releases();

 private:
  double min_hold_ms_ = 0;
  // Per key: when it was last pressed, and when a held-back release is due (negative: none).
  std::array<double, key_code_count> pressed_at_ms_{};
  std::array<double, key_code_count> release_due_ms_{};
};

}  // namespace machine

#pragma once
// The keyboard's key matrix: 16 groups of 8 bits, bit b of group g set while the key
// with code 8 x g + b is down. CAPS and KANA lock: their bits show the lock.
#include <array>
#include <cstdint>

#include "machine/keys.h"

namespace machine {

class KeyMatrix {
 public:
  static constexpr int groups = 16;

  // A press sets the key's bit; for a locking key it toggles the lock instead.
  void press(KeyCode code);
  // A release clears the key's bit; a locking key keeps its lock.
  void release(KeyCode code);
  // Releases every key that is not a lock (as when the keyboard loses its host's focus).
  void release_all();

  bool is_down(KeyCode code) const;
  // The state byte of group 0-15; 0 for a group outside the matrix.
  uint8_t group(int group_index) const;
  ModifierState modifiers() const;

 private:
  std::array<uint8_t, groups> bits_{};
};

}  // namespace machine

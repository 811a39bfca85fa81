/*
 * Keeps one bit per key, up or down, in a byte per group, and derives the modifier state from
 * those bits. Ordinary keys follow press and release, while locking keys change on press alone.
 */
#include "machine/key_matrix.h"

namespace machine {

namespace {
constexpr KeyCode caps = key_code(matrix::K14_CAPS);
constexpr KeyCode kana = key_code(matrix::K14_KANA);

constexpr int group_of(KeyCode code) { return code >> 3; }
constexpr uint8_t bit_of(KeyCode code) { return static_cast<uint8_t>(1u << (code & 7)); }
}  // namespace

void KeyMatrix::press(KeyCode code) {
  if (group_of(code) >= groups) return;
  if (is_locking_key(code)) {
    // The first press sets a lock's bit and the next clears it; release leaves it alone.
    bits_[group_of(code)] ^= bit_of(code);
  } else {
    bits_[group_of(code)] |= bit_of(code);
  }
}

void KeyMatrix::release(KeyCode code) {
  if (group_of(code) >= groups || is_locking_key(code)) return;
  bits_[group_of(code)] &= static_cast<uint8_t>(~bit_of(code));
}

void KeyMatrix::release_all() {
  const bool caps_on = is_down(caps);
  const bool kana_on = is_down(kana);
  bits_.fill(0);
  // The fill has zeroed the bit, so this toggling press turns the lock on again.
  if (caps_on) press(caps);
  if (kana_on) press(kana);
}

bool KeyMatrix::is_down(KeyCode code) const {
  return group_of(code) < groups && (bits_[group_of(code)] & bit_of(code)) != 0;
}

uint8_t KeyMatrix::group(int group_index) const {
  if (group_index < 0 || group_index >= groups) return 0;
  return bits_[group_index];
}

ModifierState KeyMatrix::modifiers() const {
  return ModifierState{is_down(key_code(matrix::K14_SHIFT)), is_down(key_code(matrix::K14_CTRL)), is_down(caps)};
}

}  // namespace machine

#include "machine/key_matrix.h"

namespace machine {

namespace {
constexpr int group_of(KeyCode code) { return code >> 3; }
constexpr uint8_t bit_of(KeyCode code) { return static_cast<uint8_t>(1u << (code & 7)); }
}  // namespace

void KeyMatrix::press(KeyCode code) {
  if (group_of(code) >= groups) return;
  if (is_locking_key(code)) {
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
  const bool caps = is_down(key::caps);
  const bool kana = is_down(key::kana);
  bits_.fill(0);
  if (caps) press(key::caps);
  if (kana) press(key::kana);
}

bool KeyMatrix::is_down(KeyCode code) const {
  return group_of(code) < groups && (bits_[group_of(code)] & bit_of(code)) != 0;
}

uint8_t KeyMatrix::group(int group_index) const {
  if (group_index < 0 || group_index >= groups) return 0;
  return bits_[group_index];
}

ModifierState KeyMatrix::modifiers() const {
  return ModifierState{is_down(key::shift), is_down(key::ctrl), is_down(key::caps)};
}

}  // namespace machine

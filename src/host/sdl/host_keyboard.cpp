#include "host_keyboard.h"

#include <algorithm>

#include "digit_keypad.h"
#include "host/sdl/keyboard_map.h"

namespace host::sdl {

bool HostKeyboard::key_down(SDL_Scancode scancode, SDL_Keycode keycode, bool repeat) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return false;
  if (repeat && held_[scancode]) {
    machine_.repeat_key(*held_[scancode]);
    return true;
  }
  // A first press (or a repeat of a key that went down before the window had the focus).
  auto key = digits_as_keypad_ ? keypad_key_for_main_row_digit(scancode) : std::nullopt;
  if (!key) key = pc98_key(scancode, keycode);
  if (!key) return false;
  held_[scancode] = key;
  if (*key == key_code(machine::matrix::K14_CAPS)) caps_on_ = !caps_on_;
  machine_.press_key(*key);  // a full key buffer loses the keystroke, as on the machine
  return true;
}

void HostKeyboard::key_up(SDL_Scancode scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || !held_[scancode]) return;
  const machine::KeyCode key = *held_[scancode];
  held_[scancode].reset();
  // Both Shift keys are one PC-98 SHIFT: it stays down while either is held.
  if (std::find(held_.begin(), held_.end(), std::optional(key)) == held_.end()) machine_.release_key(key);
}

void HostKeyboard::release_all() {
  held_.fill(std::nullopt);
  machine_.release_all_keys();
}

void HostKeyboard::match_caps_lock(bool host_caps_on) {
  constexpr machine::KeyCode caps = key_code(machine::matrix::K14_CAPS);
  // What this keyboard sent, not the matrix: keys sent while the program runs a pass
  // reach the matrix only at its next wait.
  if (caps_on_ == host_caps_on) return;
  machine_.press_key(caps);  // CAPS locks: a press toggles it
  machine_.release_key(caps);
  caps_on_ = !caps_on_;
}

}  // namespace host::sdl

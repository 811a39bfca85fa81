#pragma once
// The host's keyboard as the PC-98 key matrix: each host key that is held keeps its PC-98
// key down, and each press or desktop repeat delivers the key's bytes.
#include <SDL_keyboard.h>

#include <array>
#include <optional>

#include "machine/machine.h"

namespace host::sdl {

class HostKeyboard {
 public:
  explicit HostKeyboard(machine::Machine& machine) : machine_(machine) {}

  // The main row's digit keys press the keypad's digits instead (--digits-as-keypad).
  void set_digits_as_keypad(bool on) { digits_as_keypad_ = on; }

  // A host key went down, or repeats while held. Returns whether it reached the machine
  // (a PC-98 key was pressed or repeated), so that a key wait should look at the buffer.
  bool key_down(SDL_Scancode scancode, SDL_Keycode keycode, bool repeat);
  // A host key went up: its PC-98 key is released unless another held host key keeps it down.
  void key_up(SDL_Scancode scancode);
  // The window lost the keyboard: every key goes up, so none stays stuck down.
  void release_all();
  // Brings the PC-98 CAPS lock in line with the host's Caps Lock.
  void match_caps_lock(bool host_caps_on);

 private:
  machine::Machine& machine_;
  bool digits_as_keypad_ = false;
  bool caps_on_ = false;  // the PC-98 CAPS lock as this keyboard has set it
  // The PC-98 key each held host key pressed, by scancode.
  std::array<std::optional<machine::KeyCode>, SDL_NUM_SCANCODES> held_{};
};

}  // namespace host::sdl

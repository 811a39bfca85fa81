#include "digit_keypad.h"

#include <array>

namespace host::sdl {

std::optional<machine::KeyCode> keypad_key_for_main_row_digit(SDL_Scancode scancode) {
  // PC-98 key codes of KP1 to KP9, then KP0: the order of SDL's scancodes 1 to 9, 0.
  static constexpr std::array<machine::KeyCode, 10> keypad{
      {0x4A, 0x4B, 0x4C, 0x46, 0x47, 0x48, 0x42, 0x43, 0x44, 0x4E}};
  if (scancode < SDL_SCANCODE_1 || scancode > SDL_SCANCODE_0) return std::nullopt;
  return keypad[scancode - SDL_SCANCODE_1];
}

}  // namespace host::sdl

#pragma once
// --digits-as-keypad: the main row's digit keys stand for the numeric keypad's, for
// keyboards (most laptops') that have no keypad.
#include <SDL_scancode.h>

#include <optional>

#include "machine/keys.h"

namespace host::sdl {

// The PC-98 keypad key for a main-row digit key, by where the key sits whatever its legend
// in the layout (the row's first digit key, 1 on a US keyboard, gives KP1; its tenth, 0,
// gives KP0); none for every other key.
std::optional<machine::KeyCode> keypad_key_for_main_row_digit(SDL_Scancode scancode);

}  // namespace host::sdl

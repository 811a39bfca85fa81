#pragma once
// Which PC-98 key a key of the host's keyboard stands for.
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <optional>

#include "machine/keys.h"

namespace host::sdl {

// The PC-98 key for a host key, from its scancode (where it sits) and keycode (what its
// legend says in the user's layout): letters and main-row digits by legend, the keypad and
// the other keys by position. F11 and F12, and keys the PC-98 has no counterpart for, give none.
std::optional<machine::KeyCode> pc98_key(SDL_Scancode scancode, SDL_Keycode keycode);

}  // namespace host::sdl

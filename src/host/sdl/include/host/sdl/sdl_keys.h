#pragma once
// SDL's key events in the terms of the host core's keyboard model: a scancode by the name of
// its place (KeyboardEvent.code's: SDL_SCANCODE_KP_7 is "Numpad7"), a keycode as the text
// of its legend in the user's layout (SDLK_a is "a").
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <string>
#include <string_view>

namespace host::sdl {

// The place's name; "" for a scancode that has none (SDL_SCANCODE_UNKNOWN, media keys...).
std::string_view place_name(SDL_Scancode scancode);

// The legend's character in UTF-8; "" for a key whose keycode is no character (Shift, F1,
// the keypad's keys with NumLock off).
std::string legend_text(SDL_Keycode keycode);

}  // namespace host::sdl

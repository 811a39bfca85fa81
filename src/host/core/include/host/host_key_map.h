#pragma once
// Which PC-98 key a key of the host's keyboard stands for. Host keys are named by where they
// sit, as the browser's KeyboardEvent.code names them ("KeyA", "Digit1", "Numpad7",
// "ShiftLeft", "IntlRo", "Minus"); the window names SDL's scancodes the same way. What the
// user's layout prints on a key (its legend) is a string of one character, as a browser's
// KeyboardEvent.key gives it ("a", "&", "ß"), or anything else for none ("", "Dead").
#include <optional>
#include <string_view>

#include "machine/keys.h"

namespace host {

// The PC-98 key for a host key: the keypad (NumLock or not), editing, cursor and function
// keys, modifiers and the JIS keys go by place; with digits_as_keypad the main row's digit
// keys press the keypad's, by place; letters, main-row digits and the symbols of the PC-98's
// keyboard by the legend; a main-block key whose legend names no PC-98 key (a Cyrillic
// letter, AZERTY's '&', a US '=', a German 'ß') by place, as the PC-98 key at the same place
// on a JIS keyboard. F11, F12 and keys the PC-98 has no counterpart for give none.
std::optional<machine::KeyCode> pc98_key(std::string_view code, std::string_view legend, bool digits_as_keypad);

// Whether a legend is one Latin letter, a to z in either case.
bool is_latin_letter(std::string_view legend);

}  // namespace host

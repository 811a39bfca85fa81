#include "host/sdl/keyboard_map.h"

#include <array>

namespace host::sdl {

namespace {

using machine::KeyCode;
using namespace machine::matrix;

struct ScancodeKey {
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  KeyCode key = 0;
};

struct LegendKey {
  SDL_Keycode keycode = SDLK_UNKNOWN;
  KeyCode key = 0;
};

// Keys that go by position whatever the layout: the keypad (NumLock or not), editing and
// cursor keys, function keys, modifiers and the keys of a JIS keyboard.
// clang-format off
constexpr std::array<ScancodeKey, 56> positional_keys{{
    {SDL_SCANCODE_ESCAPE, key_code(K0_ESC)},
    {SDL_SCANCODE_BACKSPACE, key_code(K1_BS)},
    {SDL_SCANCODE_TAB, key_code(K1_TAB)},
    {SDL_SCANCODE_RETURN, key_code(K3_RETURN)},
    {SDL_SCANCODE_KP_ENTER, key_code(K3_RETURN)},  // the PC-98 keypad has no Enter of its own
    {SDL_SCANCODE_SPACE, key_code(K6_SPACE)},
    {SDL_SCANCODE_INTERNATIONAL4, key_code(K6_XFER)},  // JIS henkan: XFER
    {SDL_SCANCODE_PAGEDOWN, key_code(K6_ROLLUP)},  // ROLL UP
    {SDL_SCANCODE_PAGEUP, key_code(K6_ROLLDOWN)},  // ROLL DOWN
    {SDL_SCANCODE_INSERT, key_code(K7_INS)},
    {SDL_SCANCODE_DELETE, key_code(K7_DEL)},
    {SDL_SCANCODE_UP, key_code(K7_UP)},
    {SDL_SCANCODE_LEFT, key_code(K7_LEFT)},
    {SDL_SCANCODE_RIGHT, key_code(K7_RIGHT)},
    {SDL_SCANCODE_DOWN, key_code(K7_DOWN)},
    {SDL_SCANCODE_HOME, key_code(K7_HOME)},  // HOME/CLR
    {SDL_SCANCODE_END, key_code(K7_HELP)},  // HELP sits where End does
    {SDL_SCANCODE_KP_MINUS, key_code(K8_KP_MINUS)},
    {SDL_SCANCODE_KP_DIVIDE, key_code(K8_KP_SLASH)},
    {SDL_SCANCODE_KP_7, key_code(K8_KP7)},
    {SDL_SCANCODE_KP_8, key_code(K8_KP8)},
    {SDL_SCANCODE_KP_9, key_code(K8_KP9)},
    {SDL_SCANCODE_KP_MULTIPLY, key_code(K8_KP_ASTERISK)},
    {SDL_SCANCODE_KP_4, key_code(K8_KP4)},
    {SDL_SCANCODE_KP_5, key_code(K8_KP5)},
    {SDL_SCANCODE_KP_6, key_code(K9_KP6)},
    {SDL_SCANCODE_KP_PLUS, key_code(K9_KP_PLUS)},
    {SDL_SCANCODE_KP_1, key_code(K9_KP1)},
    {SDL_SCANCODE_KP_2, key_code(K9_KP2)},
    {SDL_SCANCODE_KP_3, key_code(K9_KP3)},
    {SDL_SCANCODE_KP_EQUALS, key_code(K9_KP_EQUAL)},
    {SDL_SCANCODE_KP_0, key_code(K9_KP0)},
    {SDL_SCANCODE_KP_COMMA, key_code(K9_KP_COMMA)},
    {SDL_SCANCODE_KP_PERIOD, key_code(K10_KP_PERIOD)},
    {SDL_SCANCODE_INTERNATIONAL5, key_code(K10_NFER)},  // JIS muhenkan: NFER
    {SDL_SCANCODE_PAUSE, key_code(K12_STOP)},
    {SDL_SCANCODE_PRINTSCREEN, key_code(K12_COPY)},
    {SDL_SCANCODE_F1, key_code(K12_F1)},
    {SDL_SCANCODE_F2, key_code(K12_F2)},
    {SDL_SCANCODE_F3, key_code(K12_F3)},
    {SDL_SCANCODE_F4, key_code(K12_F4)},
    {SDL_SCANCODE_F5, key_code(K12_F5)},
    {SDL_SCANCODE_F6, key_code(K12_F6)},
    {SDL_SCANCODE_F7, key_code(K13_F7)},
    {SDL_SCANCODE_F8, key_code(K13_F8)},
    {SDL_SCANCODE_F9, key_code(K13_F9)},
    {SDL_SCANCODE_F10, key_code(K13_F10)},
    {SDL_SCANCODE_LSHIFT, key_code(K14_SHIFT)},
    {SDL_SCANCODE_RSHIFT, key_code(K14_SHIFT)},
    {SDL_SCANCODE_CAPSLOCK, key_code(K14_CAPS)},
    {SDL_SCANCODE_INTERNATIONAL2, key_code(K14_KANA)},  // JIS katakana/hiragana: KANA
    {SDL_SCANCODE_LALT, key_code(K14_GRPH)},
    {SDL_SCANCODE_RALT, key_code(K14_GRPH)},
    {SDL_SCANCODE_LCTRL, key_code(K14_CTRL)},
    {SDL_SCANCODE_RCTRL, key_code(K14_CTRL)},
    {SDL_SCANCODE_INTERNATIONAL1, key_code(K6_UNDERSCORE)},  // JIS ro key: _ (it gives '\' in most JIS layouts)
}};
// clang-format on

// The main block's symbol keys by the character on their legend (unshifted), as on the
// PC-98's JIS keyboard. Yen and backslash are one key there.
// clang-format off
constexpr std::array<LegendKey, 12> symbol_legends{{
    {SDLK_MINUS, key_code(K1_MINUS)},
    {SDLK_CARET, key_code(K1_CARET)},
    {SDLK_BACKSLASH, key_code(K1_YEN)},
    {SDLK_AT, key_code(K3_AT)},
    {SDLK_LEFTBRACKET, key_code(K3_LBRACKET)},
    {SDLK_SEMICOLON, key_code(K4_SEMICOLON)},
    {SDLK_COLON, key_code(K4_COLON)},
    {SDLK_RIGHTBRACKET, key_code(K5_RBRACKET)},
    {SDLK_COMMA, key_code(K6_COMMA)},
    {SDLK_PERIOD, key_code(K6_PERIOD)},
    {SDLK_SLASH, key_code(K6_SLASH)},
    {SDLK_UNDERSCORE, key_code(K6_UNDERSCORE)},
}};
// clang-format on

// Main-block keys whose legend names no PC-98 key (a US '=', a German 'ß', an AZERTY '&'):
// the PC-98 key at the same place on a JIS keyboard.
// clang-format off
constexpr std::array<ScancodeKey, 12> main_block_positions{{
    {SDL_SCANCODE_MINUS, key_code(K1_MINUS)},
    {SDL_SCANCODE_EQUALS, key_code(K1_CARET)},
    {SDL_SCANCODE_INTERNATIONAL3, key_code(K1_YEN)},  // JIS yen key
    {SDL_SCANCODE_LEFTBRACKET, key_code(K3_AT)},
    {SDL_SCANCODE_RIGHTBRACKET, key_code(K3_LBRACKET)},
    {SDL_SCANCODE_SEMICOLON, key_code(K4_SEMICOLON)},
    {SDL_SCANCODE_APOSTROPHE, key_code(K4_COLON)},
    {SDL_SCANCODE_BACKSLASH, key_code(K5_RBRACKET)},
    {SDL_SCANCODE_NONUSHASH, key_code(K5_RBRACKET)},
    {SDL_SCANCODE_COMMA, key_code(K6_COMMA)},
    {SDL_SCANCODE_PERIOD, key_code(K6_PERIOD)},
    {SDL_SCANCODE_SLASH, key_code(K6_SLASH)},
}};
// clang-format on

// PC-98 key codes of the letters a to z.
// clang-format off
constexpr std::array<KeyCode, 26> letter_keys{{
    key_code(K3_A), key_code(K5_B), key_code(K5_C), key_code(K3_D), key_code(K2_E), key_code(K4_F), key_code(K4_G),
    key_code(K4_H), key_code(K2_I), key_code(K4_J), key_code(K4_K), key_code(K4_L), key_code(K5_M), key_code(K5_N),
    key_code(K3_O), key_code(K3_P), key_code(K2_Q), key_code(K2_R), key_code(K3_S), key_code(K2_T), key_code(K2_U),
    key_code(K5_V), key_code(K2_W), key_code(K5_X), key_code(K2_Y), key_code(K5_Z),
}};
// clang-format on

// PC-98 key codes of the main-row digits 0 to 9.
// clang-format off
constexpr std::array<KeyCode, 10> digit_keys{{
    key_code(K1_0), key_code(K0_1), key_code(K0_2), key_code(K0_3), key_code(K0_4), key_code(K0_5), key_code(K0_6),
    key_code(K0_7), key_code(K1_8), key_code(K1_9),
}};
// clang-format on

}  // namespace

std::optional<machine::KeyCode> pc98_key(SDL_Scancode scancode, SDL_Keycode keycode) {
  for (const ScancodeKey& entry : positional_keys) {
    if (entry.scancode == scancode) return entry.key;
  }
  if (keycode >= SDLK_a && keycode <= SDLK_z) return letter_keys[keycode - SDLK_a];
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return digit_keys[keycode - SDLK_0];
  for (const LegendKey& entry : symbol_legends) {
    if (entry.keycode == keycode) return entry.key;
  }
  // A layout without Latin letters or digits on these keys: go by position.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return letter_keys[scancode - SDL_SCANCODE_A];
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return digit_keys[scancode - SDL_SCANCODE_1 + 1];
  if (scancode == SDL_SCANCODE_0) return digit_keys[0];
  for (const ScancodeKey& entry : main_block_positions) {
    if (entry.scancode == scancode) return entry.key;
  }
  return std::nullopt;
}

}  // namespace host::sdl

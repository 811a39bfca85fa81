#include "host/sdl/keyboard_map.h"

#include <array>

namespace host::sdl {

namespace {

using machine::KeyCode;

struct ScancodeKey {
  SDL_Scancode scancode;
  KeyCode key;
};

struct LegendKey {
  SDL_Keycode keycode;
  KeyCode key;
};

// Keys that go by position whatever the layout: the keypad (NumLock or not), editing and
// cursor keys, function keys, modifiers and the keys of a JIS keyboard.
constexpr std::array<ScancodeKey, 56> positional_keys{{
    {SDL_SCANCODE_ESCAPE, 0x00},        // ESC
    {SDL_SCANCODE_BACKSPACE, 0x0E},     // BS
    {SDL_SCANCODE_TAB, 0x0F},           // TAB
    {SDL_SCANCODE_RETURN, 0x1C},        // RETURN
    {SDL_SCANCODE_KP_ENTER, 0x1C},      // the PC-98 keypad has no Enter of its own
    {SDL_SCANCODE_SPACE, 0x34},         // SPACE
    {SDL_SCANCODE_INTERNATIONAL4, 0x35},  // JIS henkan: XFER
    {SDL_SCANCODE_PAGEDOWN, 0x36},      // ROLL UP
    {SDL_SCANCODE_PAGEUP, 0x37},        // ROLL DOWN
    {SDL_SCANCODE_INSERT, 0x38},        // INS
    {SDL_SCANCODE_DELETE, 0x39},        // DEL
    {SDL_SCANCODE_UP, 0x3A},
    {SDL_SCANCODE_LEFT, 0x3B},
    {SDL_SCANCODE_RIGHT, 0x3C},
    {SDL_SCANCODE_DOWN, 0x3D},
    {SDL_SCANCODE_HOME, 0x3E},          // HOME/CLR
    {SDL_SCANCODE_END, 0x3F},           // HELP sits where End does
    {SDL_SCANCODE_KP_MINUS, 0x40},
    {SDL_SCANCODE_KP_DIVIDE, 0x41},
    {SDL_SCANCODE_KP_7, 0x42},
    {SDL_SCANCODE_KP_8, 0x43},
    {SDL_SCANCODE_KP_9, 0x44},
    {SDL_SCANCODE_KP_MULTIPLY, 0x45},
    {SDL_SCANCODE_KP_4, 0x46},
    {SDL_SCANCODE_KP_5, 0x47},
    {SDL_SCANCODE_KP_6, 0x48},
    {SDL_SCANCODE_KP_PLUS, 0x49},
    {SDL_SCANCODE_KP_1, 0x4A},
    {SDL_SCANCODE_KP_2, 0x4B},
    {SDL_SCANCODE_KP_3, 0x4C},
    {SDL_SCANCODE_KP_EQUALS, 0x4D},
    {SDL_SCANCODE_KP_0, 0x4E},
    {SDL_SCANCODE_KP_COMMA, 0x4F},
    {SDL_SCANCODE_KP_PERIOD, 0x50},
    {SDL_SCANCODE_INTERNATIONAL5, 0x51},  // JIS muhenkan: NFER
    {SDL_SCANCODE_PAUSE, 0x60},         // STOP
    {SDL_SCANCODE_PRINTSCREEN, 0x61},   // COPY
    {SDL_SCANCODE_F1, 0x62},
    {SDL_SCANCODE_F2, 0x63},
    {SDL_SCANCODE_F3, 0x64},
    {SDL_SCANCODE_F4, 0x65},
    {SDL_SCANCODE_F5, 0x66},
    {SDL_SCANCODE_F6, 0x67},
    {SDL_SCANCODE_F7, 0x68},
    {SDL_SCANCODE_F8, 0x69},
    {SDL_SCANCODE_F9, 0x6A},
    {SDL_SCANCODE_F10, 0x6B},
    {SDL_SCANCODE_LSHIFT, 0x70},        // SHIFT
    {SDL_SCANCODE_RSHIFT, 0x70},
    {SDL_SCANCODE_CAPSLOCK, 0x71},      // CAPS
    {SDL_SCANCODE_INTERNATIONAL2, 0x72},  // JIS katakana/hiragana: KANA
    {SDL_SCANCODE_LALT, 0x73},          // GRPH
    {SDL_SCANCODE_RALT, 0x73},
    {SDL_SCANCODE_LCTRL, 0x74},         // CTRL
    {SDL_SCANCODE_RCTRL, 0x74},
    {SDL_SCANCODE_INTERNATIONAL1, 0x33},  // JIS ro key: _ (it gives '\' in most JIS layouts)
}};

// The main block's symbol keys by the character on their legend (unshifted), as on the
// PC-98's JIS keyboard. Yen and backslash are one key there.
constexpr std::array<LegendKey, 12> symbol_legends{{
    {SDLK_MINUS, 0x0B},
    {SDLK_CARET, 0x0C},
    {SDLK_BACKSLASH, 0x0D},  // YEN
    {SDLK_AT, 0x1A},
    {SDLK_LEFTBRACKET, 0x1B},
    {SDLK_SEMICOLON, 0x26},
    {SDLK_COLON, 0x27},
    {SDLK_RIGHTBRACKET, 0x28},
    {SDLK_COMMA, 0x30},
    {SDLK_PERIOD, 0x31},
    {SDLK_SLASH, 0x32},
    {SDLK_UNDERSCORE, 0x33},
}};

// Main-block keys whose legend names no PC-98 key (a US '=', a German 'ß', an AZERTY '&'):
// the PC-98 key at the same place on a JIS keyboard.
constexpr std::array<ScancodeKey, 12> main_block_positions{{
    {SDL_SCANCODE_MINUS, 0x0B},
    {SDL_SCANCODE_EQUALS, 0x0C},        // ^
    {SDL_SCANCODE_INTERNATIONAL3, 0x0D},  // JIS yen key
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},   // @
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},  // [
    {SDL_SCANCODE_SEMICOLON, 0x26},
    {SDL_SCANCODE_APOSTROPHE, 0x27},    // :
    {SDL_SCANCODE_BACKSLASH, 0x28},     // ]
    {SDL_SCANCODE_NONUSHASH, 0x28},
    {SDL_SCANCODE_COMMA, 0x30},
    {SDL_SCANCODE_PERIOD, 0x31},
    {SDL_SCANCODE_SLASH, 0x32},
}};

// PC-98 key codes of the letters a to z.
constexpr std::array<KeyCode, 26> letter_keys{{
    0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23, 0x24, 0x25, 0x2F,  // a-m
    0x2E, 0x18, 0x19, 0x10, 0x13, 0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29,  // n-z
}};

// PC-98 key codes of the main-row digits 0 to 9.
constexpr std::array<KeyCode, 10> digit_keys{{0x0A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}};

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

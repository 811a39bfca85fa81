#include "host/host_key_map.h"

#include <array>

namespace host {

namespace {

using machine::KeyCode;
using namespace machine::matrix;

struct PlacedKey {
  std::string_view code;
  KeyCode key = 0;
};

struct LegendKey {
  std::string_view legend;
  KeyCode key = 0;
};

// Keys that go by place whatever the layout: the keypad (NumLock or not), editing and
// cursor keys, function keys, modifiers and the keys of a JIS keyboard.
// clang-format off
constexpr PlacedKey placed_keys[] = {
    {"Escape", key_code(K0_ESC)},
    {"Backspace", key_code(K1_BS)},
    {"Tab", key_code(K1_TAB)},
    {"Enter", key_code(K3_RETURN)},
    {"NumpadEnter", key_code(K3_RETURN)},  // the PC-98 keypad has no Enter of its own
    {"Space", key_code(K6_SPACE)},
    {"Convert", key_code(K6_XFER)},        // JIS henkan: XFER
    {"PageDown", key_code(K6_ROLLUP)},     // ROLL UP
    {"PageUp", key_code(K6_ROLLDOWN)},     // ROLL DOWN
    {"Insert", key_code(K7_INS)},
    {"Delete", key_code(K7_DEL)},
    {"ArrowUp", key_code(K7_UP)},
    {"ArrowLeft", key_code(K7_LEFT)},
    {"ArrowRight", key_code(K7_RIGHT)},
    {"ArrowDown", key_code(K7_DOWN)},
    {"Home", key_code(K7_HOME)},           // HOME/CLR
    {"End", key_code(K7_HELP)},            // HELP sits where End does
    {"NumpadSubtract", key_code(K8_KP_MINUS)},
    {"NumpadDivide", key_code(K8_KP_SLASH)},
    {"Numpad7", key_code(K8_KP7)},
    {"Numpad8", key_code(K8_KP8)},
    {"Numpad9", key_code(K8_KP9)},
    {"NumpadMultiply", key_code(K8_KP_ASTERISK)},
    {"Numpad4", key_code(K8_KP4)},
    {"Numpad5", key_code(K8_KP5)},
    {"Numpad6", key_code(K9_KP6)},
    {"NumpadAdd", key_code(K9_KP_PLUS)},
    {"Numpad1", key_code(K9_KP1)},
    {"Numpad2", key_code(K9_KP2)},
    {"Numpad3", key_code(K9_KP3)},
    {"NumpadEqual", key_code(K9_KP_EQUAL)},
    {"Numpad0", key_code(K9_KP0)},
    {"NumpadComma", key_code(K9_KP_COMMA)},
    {"NumpadDecimal", key_code(K10_KP_PERIOD)},
    {"NonConvert", key_code(K10_NFER)},    // JIS muhenkan: NFER
    {"Pause", key_code(K12_STOP)},
    {"PrintScreen", key_code(K12_COPY)},
    {"F1", key_code(K12_F1)},
    {"F2", key_code(K12_F2)},
    {"F3", key_code(K12_F3)},
    {"F4", key_code(K12_F4)},
    {"F5", key_code(K12_F5)},
    {"F6", key_code(K12_F6)},
    {"F7", key_code(K13_F7)},
    {"F8", key_code(K13_F8)},
    {"F9", key_code(K13_F9)},
    {"F10", key_code(K13_F10)},
    {"ShiftLeft", key_code(K14_SHIFT)},
    {"ShiftRight", key_code(K14_SHIFT)},
    {"CapsLock", key_code(K14_CAPS)},
    {"KanaMode", key_code(K14_KANA)},      // JIS katakana/hiragana: KANA
    {"Lang1", key_code(K14_KANA)},         // the kana key of a Mac's JIS keyboard
    {"AltLeft", key_code(K14_GRPH)},
    {"AltRight", key_code(K14_GRPH)},
    {"ControlLeft", key_code(K14_CTRL)},
    {"ControlRight", key_code(K14_CTRL)},
    {"IntlRo", key_code(K6_UNDERSCORE)},   // JIS ro key: _ (it gives '\' in most JIS layouts)
};
// clang-format on

// The main block's symbol keys by the character on their legend, as on the PC-98's JIS
// keyboard. Yen and backslash are one key there.
// clang-format off
constexpr LegendKey symbol_legends[] = {
    {"-", key_code(K1_MINUS)},
    {"^", key_code(K1_CARET)},
    {"\\", key_code(K1_YEN)},
    {"\u00A5", key_code(K1_YEN)},  // the yen sign
    {"@", key_code(K3_AT)},
    {"[", key_code(K3_LBRACKET)},
    {";", key_code(K4_SEMICOLON)},
    {":", key_code(K4_COLON)},
    {"]", key_code(K5_RBRACKET)},
    {",", key_code(K6_COMMA)},
    {".", key_code(K6_PERIOD)},
    {"/", key_code(K6_SLASH)},
    {"_", key_code(K6_UNDERSCORE)},
};
// clang-format on

// Main-block keys whose legend names no PC-98 key: the PC-98 key at the same place on a JIS
// keyboard.
// clang-format off
constexpr PlacedKey main_block_places[] = {
    {"Minus", key_code(K1_MINUS)},
    {"Equal", key_code(K1_CARET)},
    {"IntlYen", key_code(K1_YEN)},  // JIS yen key
    {"BracketLeft", key_code(K3_AT)},
    {"BracketRight", key_code(K3_LBRACKET)},
    {"Semicolon", key_code(K4_SEMICOLON)},
    {"Quote", key_code(K4_COLON)},
    {"Backslash", key_code(K5_RBRACKET)},  // also the ISO keyboard's '#' key
    {"Comma", key_code(K6_COMMA)},
    {"Period", key_code(K6_PERIOD)},
    {"Slash", key_code(K6_SLASH)},
};
// clang-format on

// PC-98 keys of the letters a to z.
// clang-format off
constexpr std::array<KeyCode, 26> letter_keys{{
    key_code(K3_A), key_code(K5_B), key_code(K5_C), key_code(K3_D), key_code(K2_E), key_code(K4_F), key_code(K4_G),
    key_code(K4_H), key_code(K2_I), key_code(K4_J), key_code(K4_K), key_code(K4_L), key_code(K5_M), key_code(K5_N),
    key_code(K3_O), key_code(K3_P), key_code(K2_Q), key_code(K2_R), key_code(K3_S), key_code(K2_T), key_code(K2_U),
    key_code(K5_V), key_code(K2_W), key_code(K5_X), key_code(K2_Y), key_code(K5_Z),
}};
// clang-format on

// PC-98 keys of the main row's digits 0 to 9, and of the keypad's.
// clang-format off
constexpr std::array<KeyCode, 10> digit_keys{{
    key_code(K1_0), key_code(K0_1), key_code(K0_2), key_code(K0_3), key_code(K0_4), key_code(K0_5), key_code(K0_6),
    key_code(K0_7), key_code(K1_8), key_code(K1_9),
}};
constexpr std::array<KeyCode, 10> keypad_digit_keys{{
    key_code(K9_KP0), key_code(K9_KP1), key_code(K9_KP2), key_code(K9_KP3), key_code(K8_KP4), key_code(K8_KP5),
    key_code(K9_KP6), key_code(K8_KP7), key_code(K8_KP8), key_code(K8_KP9),
}};
// clang-format on

// The letter of a code "KeyA" to "KeyZ" (0 for A), or -1.
int letter_place(std::string_view code) {
  if (code.size() != 4 || !code.starts_with("Key") || code[3] < 'A' || code[3] > 'Z') return -1;
  return code[3] - 'A';
}

// The digit of a code "Digit0" to "Digit9", or -1.
int digit_place(std::string_view code) {
  if (code.size() != 6 || !code.starts_with("Digit") || code[5] < '0' || code[5] > '9') return -1;
  return code[5] - '0';
}

std::optional<KeyCode> key_by_legend(std::string_view legend) {
  if (is_latin_letter(legend)) return letter_keys[(legend[0] | 0x20) - 'a'];
  if (legend.size() == 1 && legend[0] >= '0' && legend[0] <= '9') return digit_keys[legend[0] - '0'];
  for (const LegendKey& entry : symbol_legends) {
    if (entry.legend == legend) return entry.key;
  }
  return std::nullopt;
}

}  // namespace

bool is_latin_letter(std::string_view legend) {
  if (legend.size() != 1) return false;
  const char lower = static_cast<char>(legend[0] | 0x20);
  return lower >= 'a' && lower <= 'z';
}

std::optional<KeyCode> pc98_key(std::string_view code, std::string_view legend, bool digits_as_keypad) {
  for (const PlacedKey& entry : placed_keys) {
    if (entry.code == code) return entry.key;
  }
  if (digits_as_keypad && digit_place(code) >= 0) return keypad_digit_keys[digit_place(code)];
  if (auto key = key_by_legend(legend)) return key;
  // A layout without Latin letters or digits on these keys, or a legend the PC-98 lacks: by place.
  if (letter_place(code) >= 0) return letter_keys[letter_place(code)];
  if (digit_place(code) >= 0) return digit_keys[digit_place(code)];
  for (const PlacedKey& entry : main_block_places) {
    if (entry.code == code) return entry.key;
  }
  return std::nullopt;
}

}  // namespace host

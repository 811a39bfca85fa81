/*
 * Names a key in two independent ways: by its place on the keyboard, from SDL's scancode, and by
 * the character on it, from SDL's keycode. The place comes from tables fixed at compile time,
 * letters and digits by index and the rest by search, and does not change with the layout. The
 * character is encoded as UTF-8 by hand. Both functions answer with empty text where they have no
 * name to give, and neither keeps any state, so they can be called in any order and from any
 * thread.
 */
#include "host/sdl/sdl_keys.h"

namespace host::sdl {

namespace {

// One row of the search table. Two scancodes may share a name, as the two Backslash rows do, so a
// name does not always lead back to a single scancode.
struct PlaceName {
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  std::string_view name;
};

// Every place a PC keyboard has, letters and digits aside (they follow the pattern).
// clang-format off
constexpr PlaceName place_names[] = {
    {SDL_SCANCODE_RETURN, "Enter"},            {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},     {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_SPACE, "Space"},             {SDL_SCANCODE_MINUS, "Minus"},
    {SDL_SCANCODE_EQUALS, "Equal"},            {SDL_SCANCODE_LEFTBRACKET, "BracketLeft"},
    {SDL_SCANCODE_RIGHTBRACKET, "BracketRight"}, {SDL_SCANCODE_BACKSLASH, "Backslash"},
    {SDL_SCANCODE_NONUSHASH, "Backslash"},     // the ISO keyboard's '#', named as browsers name it
    {SDL_SCANCODE_SEMICOLON, "Semicolon"},     {SDL_SCANCODE_APOSTROPHE, "Quote"},
    {SDL_SCANCODE_GRAVE, "Backquote"},         {SDL_SCANCODE_COMMA, "Comma"},
    {SDL_SCANCODE_PERIOD, "Period"},           {SDL_SCANCODE_SLASH, "Slash"},
    {SDL_SCANCODE_CAPSLOCK, "CapsLock"},
    {SDL_SCANCODE_F1, "F1"},   {SDL_SCANCODE_F2, "F2"},   {SDL_SCANCODE_F3, "F3"},   {SDL_SCANCODE_F4, "F4"},
    {SDL_SCANCODE_F5, "F5"},   {SDL_SCANCODE_F6, "F6"},   {SDL_SCANCODE_F7, "F7"},   {SDL_SCANCODE_F8, "F8"},
    {SDL_SCANCODE_F9, "F9"},   {SDL_SCANCODE_F10, "F10"}, {SDL_SCANCODE_F11, "F11"}, {SDL_SCANCODE_F12, "F12"},
    {SDL_SCANCODE_PRINTSCREEN, "PrintScreen"}, {SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
    {SDL_SCANCODE_PAUSE, "Pause"},             {SDL_SCANCODE_INSERT, "Insert"},
    {SDL_SCANCODE_HOME, "Home"},               {SDL_SCANCODE_PAGEUP, "PageUp"},
    {SDL_SCANCODE_DELETE, "Delete"},           {SDL_SCANCODE_END, "End"},
    {SDL_SCANCODE_PAGEDOWN, "PageDown"},       {SDL_SCANCODE_RIGHT, "ArrowRight"},
    {SDL_SCANCODE_LEFT, "ArrowLeft"},          {SDL_SCANCODE_DOWN, "ArrowDown"},
    {SDL_SCANCODE_UP, "ArrowUp"},              {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
    {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"},  {SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply"},
    {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"}, {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
    {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
    {SDL_SCANCODE_KP_1, "Numpad1"}, {SDL_SCANCODE_KP_2, "Numpad2"}, {SDL_SCANCODE_KP_3, "Numpad3"},
    {SDL_SCANCODE_KP_4, "Numpad4"}, {SDL_SCANCODE_KP_5, "Numpad5"}, {SDL_SCANCODE_KP_6, "Numpad6"},
    {SDL_SCANCODE_KP_7, "Numpad7"}, {SDL_SCANCODE_KP_8, "Numpad8"}, {SDL_SCANCODE_KP_9, "Numpad9"},
    {SDL_SCANCODE_KP_0, "Numpad0"},
    {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"}, {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
    {SDL_SCANCODE_APPLICATION, "ContextMenu"}, {SDL_SCANCODE_POWER, "Power"},
    {SDL_SCANCODE_KP_EQUALS, "NumpadEqual"},   {SDL_SCANCODE_KP_COMMA, "NumpadComma"},
    {SDL_SCANCODE_F13, "F13"}, {SDL_SCANCODE_F14, "F14"}, {SDL_SCANCODE_F15, "F15"}, {SDL_SCANCODE_F16, "F16"},
    {SDL_SCANCODE_F17, "F17"}, {SDL_SCANCODE_F18, "F18"}, {SDL_SCANCODE_F19, "F19"}, {SDL_SCANCODE_F20, "F20"},
    {SDL_SCANCODE_F21, "F21"}, {SDL_SCANCODE_F22, "F22"}, {SDL_SCANCODE_F23, "F23"}, {SDL_SCANCODE_F24, "F24"},
    {SDL_SCANCODE_HELP, "Help"},               {SDL_SCANCODE_SELECT, "Select"},
    {SDL_SCANCODE_INTERNATIONAL1, "IntlRo"},   // JIS ro
    {SDL_SCANCODE_INTERNATIONAL2, "KanaMode"}, // JIS katakana/hiragana
    {SDL_SCANCODE_INTERNATIONAL3, "IntlYen"},  // JIS yen
    {SDL_SCANCODE_INTERNATIONAL4, "Convert"},  // JIS henkan
    {SDL_SCANCODE_INTERNATIONAL5, "NonConvert"}, // JIS muhenkan
    {SDL_SCANCODE_LANG1, "Lang1"},             {SDL_SCANCODE_LANG2, "Lang2"},
    {SDL_SCANCODE_LANG3, "Lang3"},             {SDL_SCANCODE_LANG4, "Lang4"},
    {SDL_SCANCODE_LANG5, "Lang5"},
    {SDL_SCANCODE_LCTRL, "ControlLeft"},       {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
    {SDL_SCANCODE_LALT, "AltLeft"},            {SDL_SCANCODE_LGUI, "MetaLeft"},
    {SDL_SCANCODE_RCTRL, "ControlRight"},      {SDL_SCANCODE_RSHIFT, "ShiftRight"},
    {SDL_SCANCODE_RALT, "AltRight"},           {SDL_SCANCODE_RGUI, "MetaRight"},
};
// clang-format on

constexpr std::string_view letter_names[] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
                                             "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
                                             "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
// SDL's digit scancodes run 1 to 9, then 0.
constexpr std::string_view digit_names[] = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                                            "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};

}  // namespace

// The view returned points at a string literal, so it stays valid for the whole run and the caller
// has nothing to free. A scancode found in no table gives an empty view.
std::string_view place_name(SDL_Scancode scancode) {
  // SDL numbers the letters' scancodes in a row from A to Z, so the distance from A is the index:
  // C is 2 past A and gives KeyC. letter_names must keep that order.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return letter_names[scancode - SDL_SCANCODE_A];
  // The upper bound is the 0 key because it comes last: it lies 9 past the 1 key and picks Digit0,
  // the tenth name.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) return digit_names[scancode - SDL_SCANCODE_1];
  // No scancode stands in the table twice, so the order of its rows does not affect the answer.
  for (const PlaceName& entry : place_names) {
    if (entry.scancode == scancode) return entry.name;
  }
  return {};
}

// Gives one character as UTF-8, or empty text for a key without a legend, such as F1, whose
// keycode carries the scancode mask. The space bar passes the test and gives a single space.
std::string legend_text(SDL_Keycode keycode) {
  // A keycode without the scancode mask is the legend's Unicode character; control
  // characters (Return, Escape, Tab, Backspace, Delete) are no legend.
  if ((keycode & SDLK_SCANCODE_MASK) != 0 || keycode < 0x20 || keycode == 0x7F || keycode > 0x10FFFF) return {};
  // From here the value lies between 0x20 and 0x10FFFF, which fits the 21 bits that four bytes of
  // UTF-8 can carry.
  const auto c = static_cast<uint32_t>(keycode);
  std::string text;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes, the upper 5 bits and then the lower 6: é (0xE9) becomes C3 A9.
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes, with 4, 6 and 6 bits: the euro sign (0x20AC) becomes E2 82 AC.
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Four bytes, with 3, 6, 6 and 6 bits: 0x1F600 becomes F0 9F 98 80.
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

}  // namespace host::sdl

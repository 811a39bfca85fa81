// The window's keys in the keyboard model's terms: SDL's scancodes named by place, keycodes as
// legend text, and through the model, which PC-98 key each host key is on US, JIS, German,
// French and Russian layouts as SDL reports them.
#if KP_NO_SDL_HEADERS

#include <gtest/gtest.h>

// A skipped test stands in for the real ones, so a run without the headers says that the keys were
// not checked instead of passing silently.
TEST(SdlKeys, NeedSdlHeaders) { GTEST_SKIP() << "SDL2 headers were not found when this test was configured"; }

#else

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "host/host_key_map.h"
#include "host/sdl/sdl_keys.h"

namespace {

using host::sdl::legend_text;
using host::sdl::place_name;

// Takes the route of a key press: the scancode becomes a place name, the keycode becomes legend
// text, and the host key map chooses from the two. Each call through here passes false as the
// map's last argument.
std::optional<machine::KeyCode> pc98_key(SDL_Scancode scancode, SDL_Keycode keycode) {
  return host::pc98_key(place_name(scancode), legend_text(keycode), false);
}

// One host key as SDL reports it and the PC-98 key it must give. The scancode says where the key
// sits and the keycode what the layout puts on it, so one scancode may stand in several rows with
// different keycodes.
struct Case {
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  std::string_view pc98;  // the PC-98 key's script name, "" for none
  // Shown when the row fails; where it is empty, the two numbers alone identify the row.
  std::string_view why;
};

// What the keycode is for each scancode on a US layout.
SDL_Keycode us(SDL_Scancode scancode) {
  // Lists the punctuation keys that the table passes in. Their keycodes are the characters
  // themselves, which cannot be worked out from the scancode.
  switch (scancode) {
    case SDL_SCANCODE_MINUS: return SDLK_MINUS;
    case SDL_SCANCODE_EQUALS: return SDLK_EQUALS;
    case SDL_SCANCODE_LEFTBRACKET: return SDLK_LEFTBRACKET;
    case SDL_SCANCODE_RIGHTBRACKET: return SDLK_RIGHTBRACKET;
    case SDL_SCANCODE_BACKSLASH: return SDLK_BACKSLASH;
    case SDL_SCANCODE_SEMICOLON: return SDLK_SEMICOLON;
    case SDL_SCANCODE_APOSTROPHE: return SDLK_QUOTE;
    case SDL_SCANCODE_GRAVE: return SDLK_BACKQUOTE;
    case SDL_SCANCODE_COMMA: return SDLK_COMMA;
    case SDL_SCANCODE_PERIOD: return SDLK_PERIOD;
    case SDL_SCANCODE_SLASH: return SDLK_SLASH;
    // This sets SDL's scancode bit, which marks a keycode that is no character. Rows for letters
    // and digits therefore write their keycode out: SDL_SCANCODE_A is 4 and would come out here as
    // 0x40000004, not as 'a'.
    default: return SDL_SCANCODE_TO_KEYCODE(scancode);
  }
}

// The same keycode as the real Home key's, so only the scancode can tell the two apart: one must
// give KP7, the other HOME.
constexpr SDL_Keycode numlock_off_home = SDLK_HOME;  // KP_7's keycode with NumLock off
// SDL's keycode for a printing key is its Unicode code point, so this and the characters below can
// be written as plain numbers.
constexpr SDL_Keycode yen_sign = 0xA5;               // the JIS yen key's keycode in some layouts
constexpr SDL_Keycode cyrillic_ef = 0x0444;          // what the A position gives on a Russian layout
// The PC-98 has no key with this legend, so the key's place decides and the row expects MINUS.
constexpr SDL_Keycode eszett = 0xDF;
constexpr SDL_Keycode e_acute = 0xE9;
constexpr SDL_Keycode a_grave = 0xE0;

// Each row is tried on its own, so their order does not matter. Together they fix which of place
// and legend wins. A legend that the PC-98 has usually does: the A position showing Q gives Q. A
// legend it lacks leaves the choice to the place: the same position showing a Cyrillic letter
// gives A. The keypad goes by place throughout. Backslash needs both, as it gives YEN from the yen
// key and UNDERSCORE from the ro key.
const Case cases[] = {
    // Letters follow the legend, wherever the key sits.
    {SDL_SCANCODE_A, SDLK_a, "A", "US A"},
    {SDL_SCANCODE_Q, SDLK_a, "A", "French AZERTY: the key that shows A"},
    {SDL_SCANCODE_A, SDLK_q, "Q", "French AZERTY: Q sits where US A does"},
    {SDL_SCANCODE_Y, SDLK_z, "Z", "German QWERTZ"},
    {SDL_SCANCODE_Z, SDLK_y, "Y", "German QWERTZ"},
    {SDL_SCANCODE_SEMICOLON, SDLK_s, "S", "Dvorak"},
    {SDL_SCANCODE_M, SDLK_m, "M", ""},
    {SDL_SCANCODE_A, cyrillic_ef, "A", "a layout without Latin letters goes by position"},
    // Main-row digits by legend, by position where the legend is not a digit.
    {SDL_SCANCODE_1, SDLK_1, "1", ""},
    {SDL_SCANCODE_0, SDLK_0, "0", ""},
    {SDL_SCANCODE_2, e_acute, "2", "AZERTY digit row unshifted"},
    {SDL_SCANCODE_1, SDLK_AMPERSAND, "1", "AZERTY digit row unshifted"},
    {SDL_SCANCODE_0, a_grave, "0", "AZERTY digit row unshifted"},
    {SDL_SCANCODE_M, SDLK_COMMA, "COMMA", "AZERTY: a symbol by its legend"},
    {SDL_SCANCODE_SEMICOLON, SDLK_m, "M", "AZERTY: M sits where US ';' does"},
    {SDL_SCANCODE_MINUS, SDLK_RIGHTPAREN, "MINUS", "AZERTY ')' sits where JIS '-' does"},
    // The keypad by position, NumLock or not.
    {SDL_SCANCODE_KP_7, SDLK_KP_7, "KP7", ""},
    {SDL_SCANCODE_KP_7, numlock_off_home, "KP7", "NumLock off"},
    {SDL_SCANCODE_KP_0, SDLK_INSERT, "KP0", "NumLock off"},
    {SDL_SCANCODE_KP_5, SDLK_KP_5, "KP5", ""},
    {SDL_SCANCODE_KP_PERIOD, SDLK_DELETE, "KP.", "NumLock off"},
    {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, "KP+", ""},
    {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, "KP-", ""},
    {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, "KP*", ""},
    {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, "KP/", ""},
    {SDL_SCANCODE_KP_EQUALS, SDLK_KP_EQUALS, "KP=", ""},
    {SDL_SCANCODE_KP_COMMA, SDLK_KP_COMMA, "KP,", ""},
    {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, "RETURN", "the PC-98 keypad has no Enter"},
    // Keys of their own.
    {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, "ESC", ""},
    {SDL_SCANCODE_SPACE, SDLK_SPACE, "SPACE", ""},
    {SDL_SCANCODE_RETURN, SDLK_RETURN, "RETURN", ""},
    {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, "BS", ""},
    {SDL_SCANCODE_TAB, SDLK_TAB, "TAB", ""},
    {SDL_SCANCODE_UP, SDLK_UP, "UP", ""},
    {SDL_SCANCODE_DOWN, SDLK_DOWN, "DOWN", ""},
    {SDL_SCANCODE_LEFT, SDLK_LEFT, "LEFT", ""},
    {SDL_SCANCODE_RIGHT, SDLK_RIGHT, "RIGHT", ""},
    {SDL_SCANCODE_F1, SDLK_F1, "F1", ""},
    {SDL_SCANCODE_F5, SDLK_F5, "F5", ""},
    {SDL_SCANCODE_F10, SDLK_F10, "F10", ""},
    {SDL_SCANCODE_INSERT, SDLK_INSERT, "INS", ""},
    {SDL_SCANCODE_DELETE, SDLK_DELETE, "DEL", ""},
    {SDL_SCANCODE_HOME, SDLK_HOME, "HOME", ""},
    {SDL_SCANCODE_END, SDLK_END, "HELP", ""},
    {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, "ROLLDOWN", ""},
    {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, "ROLLUP", ""},
    {SDL_SCANCODE_PAUSE, SDLK_PAUSE, "STOP", ""},
    {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, "COPY", ""},
    // Modifiers.
    {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, "SHIFT", ""},
    {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, "SHIFT", ""},
    {SDL_SCANCODE_LCTRL, SDLK_LCTRL, "CTRL", ""},
    {SDL_SCANCODE_RCTRL, SDLK_RCTRL, "CTRL", ""},
    {SDL_SCANCODE_LALT, SDLK_LALT, "GRPH", ""},
    {SDL_SCANCODE_RALT, SDLK_RALT, "GRPH", ""},
    {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, "CAPS", ""},
    // JIS keyboard, jp layout: legends as on the PC-98.
    {SDL_SCANCODE_MINUS, SDLK_MINUS, "MINUS", "JIS"},
    {SDL_SCANCODE_EQUALS, SDLK_CARET, "CARET", "JIS"},
    {SDL_SCANCODE_INTERNATIONAL3, SDLK_BACKSLASH, "YEN", "JIS yen key giving backslash"},
    {SDL_SCANCODE_INTERNATIONAL3, yen_sign, "YEN", "JIS yen key giving the yen sign"},
    {SDL_SCANCODE_LEFTBRACKET, SDLK_AT, "AT", "JIS"},
    {SDL_SCANCODE_RIGHTBRACKET, SDLK_LEFTBRACKET, "LBRACKET", "JIS"},
    {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, "SEMICOLON", "JIS"},
    {SDL_SCANCODE_APOSTROPHE, SDLK_COLON, "COLON", "JIS"},
    {SDL_SCANCODE_NONUSHASH, SDLK_RIGHTBRACKET, "RBRACKET", "JIS"},
    {SDL_SCANCODE_INTERNATIONAL1, SDLK_BACKSLASH, "UNDERSCORE", "JIS ro key"},
    {SDL_SCANCODE_INTERNATIONAL2, 0, "KANA", "JIS katakana/hiragana"},
    {SDL_SCANCODE_INTERNATIONAL4, 0, "XFER", "JIS henkan"},
    {SDL_SCANCODE_INTERNATIONAL5, 0, "NFER", "JIS muhenkan"},
    // US layout: a legend the PC-98 has, or the JIS key in the same place.
    {SDL_SCANCODE_MINUS, us(SDL_SCANCODE_MINUS), "MINUS", "US"},
    {SDL_SCANCODE_EQUALS, us(SDL_SCANCODE_EQUALS), "CARET", "US '=' sits where JIS '^' does"},
    {SDL_SCANCODE_LEFTBRACKET, us(SDL_SCANCODE_LEFTBRACKET), "LBRACKET", "US"},
    {SDL_SCANCODE_RIGHTBRACKET, us(SDL_SCANCODE_RIGHTBRACKET), "RBRACKET", "US"},
    {SDL_SCANCODE_BACKSLASH, us(SDL_SCANCODE_BACKSLASH), "YEN", "the PC-98's backslash is its yen key"},
    {SDL_SCANCODE_SEMICOLON, us(SDL_SCANCODE_SEMICOLON), "SEMICOLON", "US"},
    {SDL_SCANCODE_APOSTROPHE, us(SDL_SCANCODE_APOSTROPHE), "COLON", "US quote sits where JIS ':' does"},
    {SDL_SCANCODE_COMMA, us(SDL_SCANCODE_COMMA), "COMMA", "US"},
    {SDL_SCANCODE_PERIOD, us(SDL_SCANCODE_PERIOD), "PERIOD", "US"},
    {SDL_SCANCODE_SLASH, us(SDL_SCANCODE_SLASH), "SLASH", "US"},
    {SDL_SCANCODE_MINUS, eszett, "MINUS", "German sharp s"},
    {SDL_SCANCODE_MINUS, SDLK_UNDERSCORE, "UNDERSCORE", "a legend of '_'"},
    // The window's own keys and keys the PC-98 lacks.
    {SDL_SCANCODE_F11, SDLK_F11, "", "F11 toggles full screen"},
    {SDL_SCANCODE_F12, SDLK_F12, "", "F12 takes a screenshot"},
    {SDL_SCANCODE_GRAVE, us(SDL_SCANCODE_GRAVE), "", "US backquote"},
    {SDL_SCANCODE_LGUI, SDLK_LGUI, "", "the desktop's key"},
    {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, "", "the PC-98 has no NumLock"},
    {SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, "", ""},
    {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, "", ""},
    {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, "", ""},
};

// Runs the whole table through pc98_key(). An empty expected name means that the host key must
// give no PC-98 key at all.
TEST(SdlKeys, HostKeysStandForTheirPc98Keys) {
  for (const Case& c : cases) {
    // The trace is attached to any failure until the end of this pass of the loop, since the
    // checks below do not name the row themselves.
    SCOPED_TRACE("scancode " + std::to_string(c.scancode) + ", keycode " + std::to_string(c.keycode) + " " +
                 std::string(c.why));
    const auto key = pc98_key(c.scancode, c.keycode);
    if (c.pc98.empty()) {
      // The message is built only when the check fails, which is just when there is a key to read.
      EXPECT_FALSE(key.has_value()) << "gave " << machine::key_name(*key);
    } else {
      // An ASSERT, because the next line reads the key. It also ends the test, so rows after a
      // missing key are not tried.
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(machine::key_name(*key), c.pc98);
    }
  }
}

// Every letter and digit of a US keyboard reaches its own PC-98 key.
TEST(SdlKeys, EveryLetterAndDigitOfAUsKeyboard) {
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    // SDL numbers the letter scancodes in alphabetical order without gaps: 'c' is 2 past 'a' and
    // gives SDL_SCANCODE_C. The letter itself serves as the keycode, because SDL uses the
    // lower-case character.
    const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a'));
    const auto key = pc98_key(scancode, letter);
    ASSERT_TRUE(key.has_value()) << letter;
    // Script names of letters are capitals: 'c' - 'a' + 'A' is 'C'.
    EXPECT_EQ(machine::key_name(*key), std::string(1, static_cast<char>(letter - 'a' + 'A')));
  }
  // Zero is left to the table above. SDL puts its scancode after that of 9, as on the keyboard, so
  // '0' - '1' = -1 would land on SDL_SCANCODE_Z, the one before SDL_SCANCODE_1.
  for (char digit = '1'; digit <= '9'; ++digit) {
    const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (digit - '1'));
    const auto key = pc98_key(scancode, digit);
    ASSERT_TRUE(key.has_value()) << digit;
    EXPECT_EQ(machine::key_name(*key), std::string(1, digit));
  }
}

// Pins a few names exactly, then walks the scancodes to show that no name stands for two places.
// The host key map is asked by these names, so two places sharing one could not be told apart
// there.
TEST(SdlKeys, PlacesHaveTheBrowsersNamesAndEachNameOnePlace) {
  EXPECT_EQ(place_name(SDL_SCANCODE_A), "KeyA");
  EXPECT_EQ(place_name(SDL_SCANCODE_Z), "KeyZ");
  EXPECT_EQ(place_name(SDL_SCANCODE_1), "Digit1");
  EXPECT_EQ(place_name(SDL_SCANCODE_0), "Digit0");
  EXPECT_EQ(place_name(SDL_SCANCODE_KP_0), "Numpad0");
  EXPECT_EQ(place_name(SDL_SCANCODE_KP_PERIOD), "NumpadDecimal");
  EXPECT_EQ(place_name(SDL_SCANCODE_RALT), "AltRight");
  EXPECT_EQ(place_name(SDL_SCANCODE_INTERNATIONAL1), "IntlRo");
  EXPECT_EQ(place_name(SDL_SCANCODE_UNKNOWN), "");
  // A scancode can be a real key and still have no name here; it gives the same empty answer as an
  // unknown one.
  EXPECT_EQ(place_name(SDL_SCANCODE_AUDIOPLAY), "");
  // Names are what KeyboardEvent.code gives: no two scancodes share one, but for the ISO
  // keyboard's '#', which browsers name as the US backslash at the same place.
  std::set<std::string_view> names;
  // The range includes numbers that SDL assigns to no key, hence the cast and the skip of empty
  // names below.
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    const std::string_view name = place_name(static_cast<SDL_Scancode>(scancode));
    // Many scancodes share the empty name, so it would count as a repeat. The ISO '#' is left out
    // because it shares its name on purpose, and is checked after the loop.
    if (name.empty() || scancode == SDL_SCANCODE_NONUSHASH) continue;
    // insert() reports false in second when an equal name is already in the set; string_views
    // compare by their text, not by where it is stored.
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
  }
  EXPECT_EQ(place_name(SDL_SCANCODE_NONUSHASH), "Backslash");
  // Without a lower bound, a place_name() that gave nearly everything an empty name would pass the
  // loop, as those are skipped.
  EXPECT_GT(names.size(), 120U);
}

// The samples cover each length of UTF-8: 'a' takes one byte, 0xDF two, 0x20AC three and 0x1F600
// four.
TEST(SdlKeys, KeycodesAreTheirLegendsCharacterInUtf8) {
  EXPECT_EQ(legend_text(SDLK_a), "a");
  EXPECT_EQ(legend_text(SDLK_MINUS), "-");
  EXPECT_EQ(legend_text(SDLK_SPACE), " ");
  EXPECT_EQ(legend_text(0xDF), "\u00DF");    // German sharp s
  EXPECT_EQ(legend_text(0xA5), "\u00A5");    // yen sign
  EXPECT_EQ(legend_text(0x0444), "\u0444");  // Cyrillic ef
  EXPECT_EQ(legend_text(0x20AC), "\u20AC");  // euro sign
  EXPECT_EQ(legend_text(0x1F600), "\U0001F600");
  // Keycodes without a legend are of two sorts: control characters such as Return and Delete, and
  // keys that carry SDL's scancode bit, such as F1 and Home. Keypad 7 is among the latter, so its
  // legend cannot pass for the main row's 7 and its place has to decide.
  for (const SDL_Keycode none : {SDLK_UNKNOWN, SDLK_RETURN, SDLK_ESCAPE, SDLK_TAB, SDLK_BACKSPACE, SDLK_DELETE, SDLK_F1,
                                 SDLK_LSHIFT, SDLK_HOME, SDLK_KP_7}) {
    EXPECT_EQ(legend_text(none), "") << none;
  }
}

}  // namespace

#endif

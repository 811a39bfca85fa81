// The keyboard model that the window and the page share: which PC-98 key each host key is on
// US, JIS, German, French and Russian layouts as either front-end reports it, held keys and
// repeats, both Shift keys, a key held by a key and a pointer, the minimum hold, Caps Lock,
// digits-as-keypad, the kiosk's ESC hold, a lost keyboard and a new machine.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/keyboard.h"

namespace {

using host::HostKeyDown;
using host::Keyboard;
using host::KeyboardSettings;
using host::KeyText;

// Records what reaches the machine, one word per event: "down A", "up SHIFT", "repeat KP3", "all up".
class Recorder final : public host::KeyTarget {
 public:
  bool press(machine::KeyCode code) override {
    events.push_back("down " + std::string(machine::key_name(code)));
    return true;
  }
  void release(machine::KeyCode code) override { events.push_back("up " + std::string(machine::key_name(code))); }
  void repeat(machine::KeyCode code) override { events.push_back("repeat " + std::string(machine::key_name(code))); }
  void release_all() override { events.push_back("all up"); }

  // The events since the last call, joined by ", ".
  std::string take() {
    std::string joined;
    for (const std::string& event : events) joined += (joined.empty() ? "" : ", ") + event;
    events.clear();
    return joined;
  }
  std::vector<std::string> events;
};

// A keyboard attached to a recorder.
struct Fixture {
  explicit Fixture(KeyboardSettings settings = {}) : keyboard(settings) { keyboard.attach(&machine); }
  host::KeyOutcome down(std::string_view code, std::string_view key, double at_ms = 0, bool repeat = false) {
    return keyboard.key_down(HostKeyDown{.code = code, .key = key, .repeat = repeat}, at_ms);
  }
  host::KeyOutcome up(std::string_view code, std::string_view key, double at_ms = 1000) {
    return keyboard.key_up(code, key, at_ms);
  }
  Recorder machine;
  Keyboard keyboard;
};

// ---- Layouts, as each front-end reports them.

struct LayoutKey {
  std::string_view layout;
  std::string_view code;
  std::string_view plain;    // what the key gives without Shift: SDL's keycode, and the browser's key
  std::string_view shifted;  // what the browser's key is with Shift held (SDL's keycode stays `plain`)
  std::string_view pc98;     // the PC-98 key, "" for none
};

// clang-format off
constexpr LayoutKey layout_keys[] = {
    {"US", "KeyA", "a", "A", "A"},
    {"US", "KeyM", "m", "M", "M"},
    {"US", "Digit1", "1", "!", "1"},
    {"US", "Digit2", "2", "@", "2"},
    {"US", "Digit0", "0", ")", "0"},
    {"US", "Minus", "-", "_", "MINUS"},               // Shift+Minus is MINUS (shifted: '=') on both
    {"US", "Equal", "=", "+", "CARET"},               // '=' sits where JIS '^' does
    {"US", "BracketLeft", "[", "{", "LBRACKET"},
    {"US", "BracketRight", "]", "}", "RBRACKET"},
    {"US", "Backslash", "\\", "|", "YEN"},            // the PC-98's backslash is its yen key
    {"US", "Semicolon", ";", ":", "SEMICOLON"},
    {"US", "Quote", "'", "\"", "COLON"},              // where JIS ':' is
    {"US", "Comma", ",", "<", "COMMA"},
    {"US", "Period", ".", ">", "PERIOD"},
    {"US", "Slash", "/", "?", "SLASH"},
    {"US", "Backquote", "`", "~", ""},
    {"US", "Space", " ", " ", "SPACE"},
    {"JIS", "Minus", "-", "=", "MINUS"},
    {"JIS", "Equal", "^", "~", "CARET"},
    {"JIS", "IntlYen", "\\", "|", "YEN"},
    {"JIS", "IntlYen", "\u00A5", "|", "YEN"},         // a layout that gives the yen sign
    {"JIS", "BracketLeft", "@", "`", "AT"},
    {"JIS", "BracketRight", "[", "{", "LBRACKET"},
    {"JIS", "Semicolon", ";", "+", "SEMICOLON"},
    {"JIS", "Quote", ":", "*", "COLON"},
    {"JIS", "Backslash", "]", "}", "RBRACKET"},
    {"JIS", "IntlRo", "\\", "_", "UNDERSCORE"},       // ro: by place, whatever it gives
    {"JIS", "Digit2", "2", "\"", "2"},
    {"JIS", "KanaMode", "KanaMode", "KanaMode", "KANA"},
    {"JIS", "Lang1", "KanaMode", "KanaMode", "KANA"},
    {"JIS", "Convert", "Convert", "Convert", "XFER"},
    {"JIS", "NonConvert", "NonConvert", "NonConvert", "NFER"},
    {"German", "KeyZ", "y", "Y", "Y"},
    {"German", "KeyY", "z", "Z", "Z"},
    {"German", "Minus", "\u00DF", "?", "MINUS"},      // sharp s: no PC-98 legend, by place
    {"German", "BracketLeft", "\u00FC", "\u00DC", "AT"},
    {"German", "BracketRight", "+", "*", "LBRACKET"},
    {"German", "Semicolon", "\u00F6", "\u00D6", "SEMICOLON"},
    {"German", "Quote", "\u00E4", "\u00C4", "COLON"},
    {"German", "Backslash", "#", "'", "RBRACKET"},
    {"German", "Slash", "-", "_", "MINUS"},           // its legend '-'
    {"German", "Period", ".", ":", "PERIOD"},
    {"German", "Comma", ",", ";", "COMMA"},
    {"German", "Digit7", "7", "/", "7"},
    {"German", "IntlBackslash", "<", ">", ""},
    {"French", "KeyQ", "a", "A", "A"},
    {"French", "KeyA", "q", "Q", "Q"},
    {"French", "KeyW", "z", "Z", "Z"},
    {"French", "Semicolon", "m", "M", "M"},           // M sits where US ';' does
    {"French", "KeyM", ",", "?", "COMMA"},            // a symbol by its legend
    {"French", "Comma", ";", ".", "SEMICOLON"},
    {"French", "Period", ":", "/", "COLON"},
    {"French", "Slash", "!", "\u00A7", "SLASH"},
    {"French", "Digit1", "&", "1", "1"},              // the digit row gives digits with Shift
    {"French", "Digit2", "\u00E9", "2", "2"},
    {"French", "Digit0", "\u00E0", "0", "0"},
    {"French", "Minus", ")", "\u00B0", "MINUS"},      // ')' sits where JIS '-' does
    {"French", "Quote", "\u00F9", "%", "COLON"},
    {"Russian", "KeyF", "\u0430", "\u0410", "F"},     // no Latin letters: by place
    {"Russian", "KeyA", "\u0444", "\u0424", "A"},
    {"Russian", "Comma", "\u0431", "\u0411", "COMMA"},
    {"Russian", "Digit3", "3", "\u2116", "3"},
};
// clang-format on

// The PC-98 key a press gives, "" for none.
std::string pressed(Fixture& f, std::string_view code, std::string_view key) {
  f.machine.take();
  f.down(code, key, 0);
  std::string events = f.machine.take();
  f.up(code, key);
  f.machine.take();
  return events.starts_with("down ") ? events.substr(5) : events;
}

TEST(HostKeyboardLayouts, TheWindowGivesEachKeysLegendWithOrWithoutShift) {
  for (const LayoutKey& k : layout_keys) {
    SCOPED_TRACE(std::string(k.layout) + " " + std::string(k.code));
    Fixture window({.text = KeyText::Legend});
    EXPECT_EQ(pressed(window, k.code, k.plain), k.pc98);
    window.down("ShiftLeft", "");
    EXPECT_EQ(pressed(window, k.code, k.plain), k.pc98) << "with Shift";
  }
}

TEST(HostKeyboardLayouts, ThePageGivesWhatTheWindowGivesWhateverShiftMadeOfTheKey) {
  for (const LayoutKey& k : layout_keys) {
    SCOPED_TRACE(std::string(k.layout) + " " + std::string(k.code));
    // The key seen without Shift first: its legend is remembered for its place.
    Fixture page({.text = KeyText::Typed});
    EXPECT_EQ(pressed(page, k.code, k.plain), k.pc98);
    page.down("ShiftRight", "Shift");
    EXPECT_EQ(pressed(page, k.code, k.shifted), k.pc98) << "with Shift";
    // Or told of by the browser's layout map before the first press.
    Fixture mapped({.text = KeyText::Typed});
    mapped.keyboard.learn_legend(k.code, k.plain);
    mapped.down("ShiftLeft", "Shift");
    EXPECT_EQ(pressed(mapped, k.code, k.shifted), k.pc98) << "with Shift, from the layout map";
  }
}

TEST(HostKeyboardLayouts, WithShiftAndNoLegendKnownThePageGoesByPlace) {
  // The first key ever pressed, with Shift: what the browser gives is Shift's character, so
  // the key goes by place (as on a JIS keyboard), never by that character.
  const struct {
    std::string_view code, shifted, pc98;
  } cases[] = {
      {"Minus", "_", "MINUS"},          // not UNDERSCORE
      {"Semicolon", ":", "SEMICOLON"},  // not COLON
      {"Digit2", "@", "2"},             // not AT
      {"BracketLeft", "{", "AT"},       // a US '[' after it has been seen once: LBRACKET
      {"KeyM", "?", "M"},               // a French ',' after it has been seen once: COMMA
      {"KeyQ", "A", "A"},               // letters are letters with Shift too
  };
  for (const auto& c : cases) {
    Fixture page({.text = KeyText::Typed});
    page.down("ShiftLeft", "Shift");
    EXPECT_EQ(pressed(page, c.code, c.shifted), c.pc98) << c.code;
  }
}

TEST(HostKeyboardLayouts, AltGraphChangesWhatTheBrowserGivesAsShiftDoesCtrlAndAltDoNot) {
  Fixture page({.text = KeyText::Typed});
  EXPECT_EQ(pressed(page, "KeyQ", "q"), "Q");
  EXPECT_EQ(pressed(page, "Digit2", "2"), "2");
  page.down("AltRight", "AltGraph");  // German AltGr: '@' on Q, a superscript 2 on Digit2
  EXPECT_EQ(pressed(page, "KeyQ", "@"), "Q");
  EXPECT_EQ(pressed(page, "Digit2", "\u00B2"), "2");
  page.up("AltRight", "AltGraph");
  page.down("ControlLeft", "Control");  // Ctrl and a plain Alt leave the key as it is
  page.down("AltLeft", "Alt");
  EXPECT_EQ(pressed(page, "Comma", ","), "COMMA");
}

TEST(HostKeyboardLayouts, PlacesWhateverTheLegendAndKeysThePc98Lacks) {
  const struct {
    std::string_view code, key, pc98;
  } cases[] = {
      {"Numpad7", "7", "KP7"},
      {"Numpad7", "Home", "KP7"},  // NumLock off
      {"Numpad0", "Insert", "KP0"},
      {"NumpadDecimal", "Delete", "KP."},
      {"Numpad5", "Clear", "KP5"},
      {"NumpadAdd", "+", "KP+"},
      {"NumpadSubtract", "-", "KP-"},
      {"NumpadMultiply", "*", "KP*"},
      {"NumpadDivide", "/", "KP/"},
      {"NumpadEqual", "=", "KP="},
      {"NumpadComma", ",", "KP,"},
      {"NumpadEnter", "Enter", "RETURN"},  // no Enter of its own
      {"Escape", "Escape", "ESC"},
      {"Enter", "Enter", "RETURN"},
      {"Backspace", "Backspace", "BS"},
      {"Tab", "Tab", "TAB"},
      {"ArrowUp", "ArrowUp", "UP"},
      {"ArrowDown", "ArrowDown", "DOWN"},
      {"ArrowLeft", "ArrowLeft", "LEFT"},
      {"ArrowRight", "ArrowRight", "RIGHT"},
      {"F1", "F1", "F1"},
      {"F10", "F10", "F10"},
      {"Insert", "Insert", "INS"},
      {"Delete", "Delete", "DEL"},
      {"Home", "Home", "HOME"},
      {"End", "End", "HELP"},
      {"PageUp", "PageUp", "ROLLDOWN"},
      {"PageDown", "PageDown", "ROLLUP"},
      {"Pause", "Pause", "STOP"},
      {"PrintScreen", "PrintScreen", "COPY"},
      {"ShiftLeft", "Shift", "SHIFT"},
      {"ShiftRight", "Shift", "SHIFT"},
      {"ControlLeft", "Control", "CTRL"},
      {"ControlRight", "Control", "CTRL"},
      {"AltLeft", "Alt", "GRPH"},
      {"AltRight", "AltGraph", "GRPH"},
      {"CapsLock", "CapsLock", "CAPS"},
      {"F11", "F11", ""},
      {"F12", "F12", ""},  // the front-ends' own
      {"MetaLeft", "Meta", ""},
      {"NumLock", "NumLock", ""},  // the PC-98 has no NumLock
      {"ScrollLock", "ScrollLock", ""},
      {"ContextMenu", "ContextMenu", ""},
      {"", "Unidentified", ""},
      {"", "a", "A"},  // an unnamed place with a letter on it
  };
  for (const auto& c : cases) {
    for (const KeyText text : {KeyText::Legend, KeyText::Typed}) {
      Fixture f({.text = text});
      EXPECT_EQ(pressed(f, c.code, c.key), c.pc98) << c.code << " " << c.key;
      EXPECT_EQ(f.down(c.code, c.key).machine_key, !c.pc98.empty()) << c.code;
    }
  }
}

TEST(HostKeyboardLayouts, EveryLetterAndDigitOfAUsKeyboard) {
  Fixture f;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string code = std::string("Key") + static_cast<char>(letter - 'a' + 'A');
    EXPECT_EQ(pressed(f, code, std::string(1, letter)), std::string(1, static_cast<char>(letter - 'a' + 'A')));
  }
  for (char digit = '0'; digit <= '9'; ++digit) {
    EXPECT_EQ(pressed(f, std::string("Digit") + digit, std::string(1, digit)), std::string(1, digit));
  }
}

// ---- Held keys, several sources, the minimum hold.

TEST(HostKeyboard, HeldKeysRepeatsAndChords) {
  Fixture f;
  EXPECT_TRUE(f.down("KeyA", "a", 0).reached_machine);
  EXPECT_TRUE(f.down("KeyA", "a", 500, true).reached_machine);
  f.down("KeyA", "a", 530, true);
  f.down("KeyB", "b", 600);
  f.up("KeyA", "a", 700);
  f.down("KeyB", "b", 800, true);
  f.up("KeyB", "b", 900);
  EXPECT_EQ(f.machine.take(), "down A, repeat A, repeat A, down B, up A, repeat B, up B");
  // A repeat of a key that went down before the keyboard was ours is a first press.
  f.down("KeyC", "c", 1000, true);
  EXPECT_EQ(f.machine.take(), "down C");
  // A press whose release never came: pressed again (its bytes again), it stays down; a place
  // that now stands for another key (the layout changed) lets go of the old one.
  f.down("KeyD", "d", 2000);
  f.down("KeyD", "d", 2100);
  f.up("KeyD", "d", 2200);
  EXPECT_EQ(f.machine.take(), "down D, down D, up D");
  f.down("KeyQ", "q", 3000);
  f.down("KeyQ", "a", 3100);
  f.up("KeyQ", "a", 3200);
  EXPECT_EQ(f.machine.take(), "down Q, up Q, down A, up A");
  // Keys up that are not held, or stand for no PC-98 key, do nothing.
  f.up("KeyE", "e");
  f.down("F12", "F12");
  f.up("F12", "F12");
  EXPECT_EQ(f.machine.take(), "");
}

TEST(HostKeyboard, APc98KeyHeldBySeveralSourcesStaysDownUntilTheLastLetsGo) {
  Fixture f;
  // Both Shift keys are one SHIFT.
  f.down("ShiftLeft", "Shift", 0);
  f.down("ShiftRight", "Shift", 100);
  f.up("ShiftLeft", "Shift", 200);
  EXPECT_EQ(f.machine.take(), "down SHIFT, down SHIFT");
  f.up("ShiftRight", "Shift", 300);
  EXPECT_EQ(f.machine.take(), "up SHIFT");
  // A key and a finger on the on-screen legend.
  const auto a = machine::key_by_name("A").value();
  const auto b = machine::key_by_name("B").value();
  f.down("KeyA", "a", 1000);
  EXPECT_TRUE(f.keyboard.pointer_down(7, a, 1100));
  f.up("KeyA", "a", 1200);
  EXPECT_EQ(f.machine.take(), "down A, down A");
  f.keyboard.pointer_up(7, 1300);
  EXPECT_EQ(f.machine.take(), "up A");
  // Two fingers; one slides to another key; a finger already on its key presses nothing more.
  f.keyboard.pointer_down(1, a, 2000);
  f.keyboard.pointer_down(2, a, 2000);
  EXPECT_FALSE(f.keyboard.pointer_down(1, a, 2050));
  f.keyboard.pointer_down(1, b, 2100);
  EXPECT_EQ(f.machine.take(), "down A, down A, down B");
  f.keyboard.pointer_up(2, 2200);
  f.keyboard.pointer_up(1, 2300);
  f.keyboard.pointer_up(1, 2400);  // already up
  EXPECT_EQ(f.machine.take(), "up A, up B");
}

TEST(HostKeyboard, AReleaseSoonerThanTheMinimumHoldAfterItsPressWaitsForIt) {
  Fixture f;
  EXPECT_EQ(f.keyboard.next_due_ms(), std::nullopt);
  f.down("KeyA", "a", 100);
  f.up("KeyA", "a", 105);  // a tap whose press and release came together
  EXPECT_EQ(f.machine.take(), "down A");
  ASSERT_EQ(f.keyboard.next_due_ms(), std::optional<double>(100 + Keyboard::min_hold_ms));
  EXPECT_FALSE(f.keyboard.run_due(129.9));
  EXPECT_EQ(f.machine.take(), "");
  EXPECT_FALSE(f.keyboard.run_due(130));
  EXPECT_EQ(f.machine.take(), "up A");
  EXPECT_EQ(f.keyboard.next_due_ms(), std::nullopt);

  // Held long enough: at once.
  f.down("KeyB", "b", 200);
  f.up("KeyB", "b", 230);
  EXPECT_EQ(f.machine.take(), "down B, up B");

  // Pressed again before the held-back release: it stays down, and counts from the new press.
  f.down("KeyC", "c", 300);
  f.up("KeyC", "c", 310);
  f.down("KeyC", "c", 320);
  EXPECT_EQ(f.keyboard.next_due_ms(), std::nullopt);
  f.up("KeyC", "c", 340);
  EXPECT_EQ(f.keyboard.next_due_ms(), std::optional<double>(350));
  f.keyboard.run_due(400);
  EXPECT_EQ(f.machine.take(), "down C, down C, up C");

  // Several due: the earliest first, each at its own time.
  f.down("KeyD", "d", 500);
  f.down("KeyE", "e", 510);
  f.up("KeyE", "e", 512);
  f.up("KeyD", "d", 515);
  EXPECT_EQ(f.keyboard.next_due_ms(), std::optional<double>(530));
  f.keyboard.run_due(535);
  EXPECT_EQ(f.machine.take(), "down D, down E, up D");
  EXPECT_EQ(f.keyboard.next_due_ms(), std::optional<double>(540));
  f.keyboard.run_due(540);
  EXPECT_EQ(f.machine.take(), "up E");

  // A second source's press counts: the last let-go waits for min_hold_ms after it.
  const auto a = machine::key_by_name("A").value();
  f.down("KeyA", "a", 1000);
  f.keyboard.pointer_down(1, a, 1100);
  f.up("KeyA", "a", 1110);
  f.keyboard.pointer_up(1, 1120);
  EXPECT_EQ(f.keyboard.next_due_ms(), std::optional<double>(1130));
}

TEST(HostKeyboard, LosingTheKeyboardReleasesEverythingAtOnce) {
  Fixture f({.text = KeyText::Legend, .kiosk = true});
  f.down("KeyA", "a", 0);
  f.down("ShiftLeft", "Shift", 0);
  f.down("KeyB", "b", 0);
  f.up("KeyB", "b", 10);  // held back
  f.keyboard.pointer_down(1, machine::key_by_name("C").value(), 0);
  f.down("Escape", "Escape", 20);  // cancelled by the keys held, but no matter
  f.keyboard.release_all();
  EXPECT_EQ(f.machine.take(), "down A, down SHIFT, down B, down C, all up");
  EXPECT_EQ(f.keyboard.next_due_ms(), std::nullopt);
  // Their releases, when they come, and the finger's, do nothing.
  f.up("KeyA", "a");
  f.keyboard.pointer_up(1, 100);
  f.keyboard.run_due(5000);
  EXPECT_EQ(f.machine.take(), "");
  // Nothing is held: ESC alone starts a hold.
  f.down("Escape", "Escape", 6000);
  EXPECT_EQ(f.keyboard.next_due_ms(), std::optional<double>(6000 + Keyboard::escape_hold_ms));
}

TEST(HostKeyboard, KeysHeldWhenAMachineComesNeverReachIt) {
  // The page's keyboard lives longer than each run: the key that starts a run, and Shift held
  // meanwhile, were never pressed in the new machine.
  Recorder first;
  Recorder second;
  Keyboard keyboard({.text = KeyText::Typed});
  keyboard.key_down({.code = "Space", .key = " "}, 0);  // before any machine
  keyboard.attach(&first);
  keyboard.key_down({.code = "Space", .key = " ", .repeat = true}, 500);
  keyboard.key_up("Space", " ", 600);
  keyboard.key_down({.code = "ShiftLeft", .key = "Shift"}, 700);
  keyboard.key_down({.code = "KeyA", .key = "A"}, 800);
  keyboard.key_up("KeyA", "A", 805);  // held back
  keyboard.attach(&second);
  EXPECT_EQ(keyboard.next_due_ms(), std::nullopt);
  keyboard.key_down({.code = "KeyA", .key = "A", .repeat = true}, 900);  // a repeat: a first press here
  keyboard.key_up("ShiftLeft", "Shift", 1000);
  keyboard.key_down({.code = "Minus", .key = "-"}, 1100);  // Shift is up: not held in either machine
  EXPECT_EQ(first.take(), "down SHIFT, down A");
  EXPECT_EQ(second.take(), "down A, down MINUS");
  // With no machine, keys go nowhere.
  keyboard.attach(nullptr);
  EXPECT_FALSE(keyboard.key_down({.code = "KeyB", .key = "b"}, 2000).reached_machine);
  EXPECT_TRUE(keyboard.key_down({.code = "KeyB", .key = "b"}, 2000).machine_key);
  EXPECT_EQ(second.take(), "");
}

// ---- Caps Lock.

TEST(HostKeyboard, TheMachinesCapsLockFollowsTheHosts) {
  Fixture f;
  f.keyboard.match_caps_lock(false, 0);  // a new machine's CAPS is off: nothing to do
  EXPECT_EQ(f.machine.take(), "");
  f.keyboard.match_caps_lock(true, 100);
  f.keyboard.match_caps_lock(true, 110);
  EXPECT_EQ(f.machine.take(), "down CAPS");  // CAPS locks: one press turns it on
  f.keyboard.run_due(130);
  EXPECT_EQ(f.machine.take(), "up CAPS");
  // The CAPS key itself toggles it; an event's own report is not matched on CAPS's own press.
  f.keyboard.key_down({.code = "CapsLock", .key = "CapsLock", .caps_lock = true}, 200);
  f.up("CapsLock", "CapsLock", 300);
  EXPECT_EQ(f.machine.take(), "down CAPS, up CAPS");
  f.keyboard.match_caps_lock(false, 400);
  EXPECT_EQ(f.machine.take(), "");
  // A page's key reports the host's lock: matched before the key goes in, repeats too.
  f.keyboard.key_down({.code = "KeyA", .key = "A", .caps_lock = true}, 500);
  f.keyboard.key_down({.code = "KeyA", .key = "A", .repeat = true, .caps_lock = false}, 600);
  f.up("KeyA", "a", 700);
  f.keyboard.run_due(700);
  EXPECT_EQ(f.machine.take(), "down CAPS, down A, down CAPS, repeat A, up A, up CAPS");
  // Losing the keyboard keeps the lock as it stands.
  f.keyboard.match_caps_lock(true, 800);
  f.keyboard.release_all();
  f.keyboard.match_caps_lock(true, 900);
  EXPECT_EQ(f.machine.take(), "down CAPS, all up");
}

// ---- digits-as-keypad.

TEST(HostKeyboard, DigitsAsKeypadPressTheKeypadsDigitsByPlace) {
  const struct {
    std::string_view code, key, with, without;
  } cases[] = {
      {"Digit1", "1", "KP1", "1"},      {"Digit7", "7", "KP7", "7"},      {"Digit9", "9", "KP9", "9"},
      {"Digit0", "0", "KP0", "0"},      {"Digit7", "\u00E8", "KP7", "7"},  // French: the place's digit
      {"Digit1", "!", "KP1", "1"},      {"Numpad7", "7", "KP7", "KP7"},   {"KeyA", "a", "A", "A"},
      {"Minus", "-", "MINUS", "MINUS"},
  };
  for (const auto& c : cases) {
    for (const KeyText text : {KeyText::Legend, KeyText::Typed}) {
      Fixture with({.text = text, .digits_as_keypad = true});
      Fixture without({.text = text});
      EXPECT_EQ(pressed(with, c.code, c.key), c.with) << c.code << " " << c.key;
      EXPECT_EQ(pressed(without, c.code, c.key), c.without) << c.code << " " << c.key;
    }
  }
}

// ---- The kiosk's ESC.

struct Step {
  enum Kind { Down, Repeat, Up, Tick } kind;
  std::string_view code;  // "Escape" or another key's
  double at_ms;
};

// What reaches the machine for each step, as a string of the Recorder's events.
std::string play(const std::vector<Step>& steps, bool kiosk = true) {
  Fixture f({.text = KeyText::Legend, .kiosk = kiosk});
  for (const Step& step : steps) {
    const std::string_view key = step.code == "Escape" ? "Escape" : "s";
    switch (step.kind) {
      case Step::Down:
      case Step::Repeat: f.down(step.code, key, step.at_ms, step.kind == Step::Repeat); break;
      case Step::Up: f.up(step.code, key, step.at_ms); break;
      case Step::Tick: f.keyboard.run_due(step.at_ms); break;
    }
  }
  return f.machine.take();
}

TEST(HostKeyboard, InTheKioskModeOnlyAnEscHeldAloneForThreeSecondsReachesTheMachine) {
  const char* esc = "Escape";
  const char* s = "KeyS";
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
  } cases[] = {
      {"short tap", {{Step::Down, esc, 0}, {Step::Tick, "", 2999}, {Step::Up, esc, 2999}, {Step::Tick, "", 5000}}, ""},
      {"held alone, with repeats: pressed once, as a first press, repeats not followed",
       {{Step::Down, esc, 0},
        {Step::Repeat, esc, 500},
        {Step::Tick, "", 2999},
        {Step::Tick, "", 3000},
        {Step::Repeat, esc, 3100},
        {Step::Tick, "", 9000},
        {Step::Up, esc, 9000}},
       "down ESC, up ESC"},
      {"another key during the hold",
       {{Step::Down, esc, 0}, {Step::Down, s, 100}, {Step::Up, s, 200}, {Step::Tick, "", 4000}, {Step::Up, esc, 4000}},
       "down S, up S"},
      {"ESC pressed while another key is held",
       {{Step::Down, s, 0}, {Step::Down, esc, 10}, {Step::Up, s, 40}, {Step::Tick, "", 5000}, {Step::Up, esc, 5000}},
       "down S, up S"},
      {"a second hold after a cancelled one",
       {{Step::Down, esc, 0},
        {Step::Down, s, 10},
        {Step::Up, s, 40},
        {Step::Up, esc, 50},
        {Step::Down, esc, 100},
        {Step::Tick, "", 3099},
        {Step::Tick, "", 3100},
        {Step::Up, esc, 3200}},
       "down S, up S, down ESC, up ESC"},
      {"other keys after ESC went in pass as usual",
       {{Step::Down, esc, 0},
        {Step::Tick, "", 3000},
        {Step::Down, s, 3100},
        {Step::Up, s, 3200},
        {Step::Up, esc, 3300}},
       "down ESC, down S, up S, up ESC"},
      {"due once only", {{Step::Down, esc, 0}, {Step::Tick, "", 3000}, {Step::Tick, "", 3001}}, "down ESC"},
      {"a repeat of an ESC held from before starts no hold",
       {{Step::Repeat, esc, 0}, {Step::Tick, "", 5000}, {Step::Up, esc, 5000}},
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(play(c.steps), c.expected) << c.name;
  // Without the mode, ESC is a key like any other.
  EXPECT_EQ(play({{Step::Down, esc, 0}, {Step::Repeat, esc, 500}, {Step::Up, esc, 600}}, false),
            "down ESC, repeat ESC, up ESC");
}

TEST(HostKeyboard, TheKioskHoldIsDueAtThreeSecondsAndKeysTheFrontEndKeepsCancelIt) {
  Fixture f({.text = KeyText::Legend, .kiosk = true});
  const host::KeyOutcome swallowed = f.down("Escape", "Escape", 1000);
  EXPECT_TRUE(swallowed.machine_key);  // the page keeps it from the browser
  EXPECT_FALSE(swallowed.reached_machine);
  EXPECT_EQ(f.keyboard.next_due_ms(), std::optional<double>(4000));
  EXPECT_TRUE(f.keyboard.run_due(4000));
  EXPECT_EQ(f.keyboard.next_due_ms(), std::nullopt);
  f.up("Escape", "Escape", 5000);
  EXPECT_EQ(f.machine.take(), "down ESC, up ESC");

  // The window's Alt+Enter is no PC-98 key, but a key held all the same.
  f.down("AltLeft", "", 6000);
  f.keyboard.key_down({.code = "Enter", .key = "", .kept_by_front_end = true}, 6000);
  f.up("AltLeft", "", 6100);
  f.down("Escape", "Escape", 6200);
  f.keyboard.run_due(10000);
  f.up("Enter", "", 10000);
  EXPECT_EQ(f.machine.take(), "down GRPH, up GRPH");
}

TEST(HostKeyboard, TheEndControlIsEscHeldBackInTheKioskModeAsTheEscKeyIs) {
  // Without the mode: a tap, held for the minimum hold.
  Fixture plain;
  EXPECT_TRUE(plain.keyboard.end_control_down(1000).reached_machine);
  plain.keyboard.end_control_up(1010);
  EXPECT_EQ(plain.keyboard.next_due_ms(), std::optional<double>(1000 + Keyboard::min_hold_ms));
  plain.keyboard.run_due(1030);
  EXPECT_EQ(plain.machine.take(), "down ESC, up ESC");
  EXPECT_EQ(plain.keyboard.escape_hold_progress(1030), std::nullopt);

  // With it: only a hold of three seconds, alone, and the ESC key beside it changes nothing.
  Fixture kiosk({.text = KeyText::Typed, .kiosk = true});
  EXPECT_FALSE(kiosk.keyboard.end_control_down(0).reached_machine);
  kiosk.keyboard.end_control_up(2999);
  kiosk.keyboard.run_due(5000);
  EXPECT_EQ(kiosk.machine.take(), "");
  kiosk.keyboard.end_control_down(6000);
  kiosk.down("Escape", "Escape", 6500);
  kiosk.up("Escape", "Escape", 7000);
  EXPECT_EQ(kiosk.keyboard.next_due_ms(), std::optional<double>(9000));
  EXPECT_TRUE(kiosk.keyboard.run_due(9000));
  kiosk.keyboard.end_control_up(9500);
  EXPECT_EQ(kiosk.machine.take(), "down ESC, up ESC");
}

TEST(HostKeyboard, TheKioskHoldTellsHowFarItHasComeUntilItEnds) {
  Fixture f({.text = KeyText::Legend, .kiosk = true});
  EXPECT_EQ(f.keyboard.escape_hold_progress(0), std::nullopt);
  f.down("Escape", "Escape", 1000);
  EXPECT_EQ(f.keyboard.escape_hold_progress(1000), std::optional<double>(0.0));
  EXPECT_EQ(f.keyboard.escape_hold_progress(2500), std::optional<double>(0.5));
  EXPECT_EQ(f.keyboard.escape_hold_progress(4200), std::optional<double>(1.0));  // due, not yet run
  f.keyboard.run_due(4200);
  EXPECT_EQ(f.keyboard.escape_hold_progress(4300), std::nullopt) << "ESC went in";
  f.up("Escape", "Escape", 4400);
  // Let go early, or cancelled by another key or a finger: gone at once.
  f.down("Escape", "Escape", 5000);
  f.up("Escape", "Escape", 6000);
  EXPECT_EQ(f.keyboard.escape_hold_progress(6000), std::nullopt);
  f.down("Escape", "Escape", 7000);
  f.down("KeyS", "s", 7100);
  EXPECT_EQ(f.keyboard.escape_hold_progress(7200), std::nullopt);
  f.up("KeyS", "s", 7300);
  f.up("Escape", "Escape", 7400);
  f.keyboard.end_control_down(8000);
  EXPECT_EQ(f.keyboard.escape_hold_progress(8750), std::optional<double>(0.25));
  f.keyboard.pointer_down(3, machine::key_by_name("A").value(), 8800);
  EXPECT_EQ(f.keyboard.escape_hold_progress(8900), std::nullopt);
  f.keyboard.run_due(12000);
  f.keyboard.pointer_up(3, 12000);
  f.keyboard.end_control_up(12000);
  // A finger held when the hold would start: it never starts.
  f.keyboard.pointer_down(4, machine::key_by_name("B").value(), 13000);
  f.down("Escape", "Escape", 13100);
  EXPECT_EQ(f.keyboard.escape_hold_progress(13200), std::nullopt);
  f.keyboard.run_due(17000);
  f.keyboard.pointer_up(4, 17000);
  f.up("Escape", "Escape", 17000);
  EXPECT_EQ(f.machine.take(), "down ESC, up ESC, down S, up S, down A, up A, down B, up B");
}

// ---- On a machine.

TEST(HostKeyboard, OnAMachineATapIsSeenByTheMatrixReadAfterItsCharacter) {
  machine::Machine machine(machine::MachineConfig{});
  host::MachineKeys keys(machine);
  Keyboard keyboard({.text = KeyText::Typed});
  keyboard.attach(&keys);
  const auto minus = machine::key_by_name("MINUS").value();
  const auto shift = machine::key_by_name("SHIFT").value();
  keyboard.key_down({.code = "ShiftLeft", .key = "Shift"}, 0);
  keyboard.key_down({.code = "Minus", .key = "_"}, 100);
  keyboard.key_up("Minus", "_", 101);
  EXPECT_TRUE(machine.key_down(minus));
  EXPECT_TRUE(machine.key_down(shift));
  EXPECT_EQ(machine.console_read_byte(), '=');  // the PC-98's Shift+MINUS
  keyboard.run_due(130);
  EXPECT_FALSE(machine.key_down(minus));
  keyboard.key_up("ShiftLeft", "Shift", 140);
  EXPECT_FALSE(machine.key_down(shift));
  EXPECT_TRUE(machine.key_buffer_empty());
}

}  // namespace

// The keyboard: key matrix bits, the bytes each key gives, the 16-entry key buffer, and
// key names as scripts spell them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "machine/key_buffer.h"
#include "machine/key_matrix.h"
#include "machine/keys.h"

namespace {

using machine::KeyCode;

// The lookup result is dereferenced unchecked, so pass only names that the key table knows.
KeyCode code(const char* name) { return *machine::key_by_name(name); }

// Copies exactly the range the view spans, so a key that gives no bytes comes back as "", which is
// what the table below expects for SHIFT or STOP.
std::string bytes_of(const char* name, machine::ModifierState modifiers = {}) {
  const machine::KeyBytes bytes = machine::key_bytes(code(name), modifiers);
  return std::string(bytes.view().begin(), bytes.view().end());
}

TEST(Keyboard, BytesOfEachKindOfKey) {
  // The positional flags are shift, ctrl, caps, in that order.
  const machine::ModifierState shift{true, false, false};
  const machine::ModifierState caps{false, false, true};
  const machine::ModifierState ctrl{false, true, false};
  struct Case {
    const char* key;
    machine::ModifierState modifiers;
    // ESC E and ESC D are written as two adjacent literals because E and D are hex digits: "\x1bE"
    // would be read as one longer escape.
    std::string bytes;
  };
  // clang-format off
  const Case cases[] = {
      {"A", {}, "a"},          {"Z", {}, "z"},         {"Q", shift, "Q"},       {"M", caps, "M"},
      {"C", ctrl, "\x03"},     {"1", {}, "1"},         {"0", {}, "0"},          {"KP0", {}, "0"},
      {"KP9", shift, "9"},     {"KP-", {}, "-"},       {"KP,", {}, ","},        {"KP=", {}, "="},
      {"ESC", {}, "\x1b"},     {"SPACE", {}, " "},     {"RETURN", {}, "\r"},    {"BS", {}, "\b"},
      {"TAB", {}, "\t"},       {"UP", {}, "\x0b"},     {"LEFT", {}, "\b"},      {"RIGHT", {}, "\x0c"},
      {"DOWN", {}, "\n"},      {"F1", {}, "\x1bS"},    {"F5", {}, "\x1bW"},     {"F6", {}, "\x1b" "E"},
      {"F10", {}, "\x1bZ"},    {"INS", {}, "\x1bP"},   {"DEL", {}, "\x1b" "D"}, {"HOME", {}, "\x1a"},
      {"HOME", shift, "\x1e"}, {"YEN", {}, "\x5c"},    {"SHIFT", {}, ""},       {"CTRL", {}, ""},
      {"GRPH", {}, ""},        {"CAPS", {}, ""},       {"KANA", {}, ""},        {"ROLLUP", {}, ""},
      {"HELP", {}, ""},        {"VF1", {}, ""},        {"XFER", {}, ""},        {"STOP", {}, ""},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(bytes_of(c.key, c.modifiers), c.bytes) << c.key;
}

// Code / 8 picks the group and code % 8 the bit: A is 0x1D = 29, so group 3, bit 5, mask 0x20.
TEST(Keyboard, MatrixBitIsEightTimesGroupPlusBit) {
  machine::KeyMatrix matrix;
  for (const auto& key : machine::key_names()) {
    // A locking key stays down after its release, so its bit would upset the zero checks for every
    // key after it.
    if (machine::is_locking_key(key.code)) continue;
    matrix.press(key.code);
    // All 16 groups are read for each key, so a press that also sets a bit elsewhere fails.
    for (int g = 0; g < 16; ++g) {
      EXPECT_EQ(matrix.group(g), g == key.code / 8 ? 1 << (key.code % 8) : 0) << key.name << " group " << g;
    }
    matrix.release(key.code);
  }
  // Group numbers just outside 0 to 15 read as no key down.
  EXPECT_EQ(matrix.group(-1), 0);
  EXPECT_EQ(matrix.group(16), 0);
}

TEST(Keyboard, LocksStayOnUntilPressedAgainAndSurviveReleaseAll) {
  machine::KeyMatrix matrix;
  const KeyCode caps = key_code(machine::matrix::K14_CAPS);
  matrix.press(caps);
  matrix.release(caps);
  // An ordinary key held beside the lock, so that release_all has something to clear while CAPS
  // stays.
  matrix.press(code("A"));
  EXPECT_TRUE(matrix.is_down(caps));
  EXPECT_TRUE(matrix.modifiers().caps);
  matrix.release_all();
  EXPECT_FALSE(matrix.is_down(code("A")));
  EXPECT_TRUE(matrix.is_down(caps));
  matrix.press(caps);
  EXPECT_FALSE(matrix.is_down(caps));
}

// Capacity counts keystrokes, not bytes: 15 A's and one F1 fill the 16 entries with 17 bytes.
TEST(Keyboard, BufferKeepsSixteenKeystrokesAndLosesTheRest) {
  machine::KeyBuffer buffer;
  const auto f1 = machine::key_bytes(code("F1"), {});  // two bytes, one keystroke
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(buffer.push(machine::key_bytes(code("A"), {})));
  EXPECT_TRUE(buffer.push(f1));
  EXPECT_FALSE(buffer.push(machine::key_bytes(code("B"), {})));      // the 17th is lost
  EXPECT_FALSE(buffer.push(machine::key_bytes(code("SHIFT"), {})));  // no bytes, no entry
  std::string read;
  while (auto byte = buffer.pop_byte()) read += static_cast<char>(*byte);
  // No 'B' at the end: a refused push leaves nothing behind.
  EXPECT_EQ(read, std::string(15, 'a') + "\x1bS");
  // Space again once read: a half-read keystroke still holds its entry.
  EXPECT_TRUE(buffer.push(f1));
  // Takes the first of F1's two bytes; its entry stays in use until the second is read.
  EXPECT_EQ(buffer.pop_byte(), 0x1b);
  // The half-read F1 and 15 A's make 16 entries again, so one more A is refused.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(buffer.push(machine::key_bytes(code("A"), {})));
  EXPECT_FALSE(buffer.push(machine::key_bytes(code("A"), {})));
  EXPECT_EQ(buffer.pop_byte(), 'S');
}

// insert().second is false for a duplicate, which catches two keys sharing a name or a code.
TEST(Keyboard, EveryKeyHasAUniqueName) {
  std::set<std::string> names;
  std::set<KeyCode> codes;
  for (const auto& key : machine::key_names()) {
    EXPECT_TRUE(names.insert(std::string(key.name)).second) << key.name;
    EXPECT_TRUE(codes.insert(key.code).second) << key.name;
    EXPECT_EQ(machine::key_name(key.code), key.name);
  }
  // The ranges hold 87 + 12 + 5 = 104 codes.
  EXPECT_EQ(codes.size(), 104u);  // 0x00-0x56, 0x60-0x6B, 0x70-0x74
}

TEST(Keyboard, NamesSitWhereTheKeyboardBiosPutsTheKeys) {
  // The key matrix as the BIOS documents it, group by group from bit 0 ("-": no key).
  const char* const groups[16] = {
      "ESC 1 2 3 4 5 6 7",
      "8 9 0 MINUS CARET YEN BS TAB",
      "Q W E R T Y U I",
      "O P AT LBRACKET RETURN A S D",
      "F G H J K L SEMICOLON COLON",
      "RBRACKET Z X C V B N M",
      "COMMA PERIOD SLASH UNDERSCORE SPACE XFER ROLLUP ROLLDOWN",
      "INS DEL UP LEFT RIGHT DOWN HOME HELP",
      "KP- KP/ KP7 KP8 KP9 KP* KP4 KP5",
      "KP6 KP+ KP1 KP2 KP3 KP= KP0 KP,",
      "KP. NFER VF1 VF2 VF3 VF4 VF5 -",
      "- - - - - - - -",
      "STOP COPY F1 F2 F3 F4 F5 F6",
      "F7 F8 F9 F10 - - - -",
      "SHIFT CAPS KANA GRPH CTRL - - -",
      "- - - - - - - -",
  };
  // Rebuilds each row from key_name and compares it whole, so a misplaced key shows beside its
  // neighbours.
  for (int group = 0; group < 16; ++group) {
    std::string names;
    for (int bit = 0; bit < 8; ++bit) {
      const std::string_view name = machine::key_name(static_cast<KeyCode>(group * 8 + bit));
      if (bit > 0) names += ' ';
      // A code without a key has an empty name: group 10, bit 7 is 0x57 and gives "-".
      names += name.empty() ? std::string_view("-") : name;
    }
    EXPECT_EQ(names, groups[group]) << "group " << group;
  }
}

}  // namespace

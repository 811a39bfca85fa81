// The key table against the rules it was built from: the scale, the legend's layout, the
// labels' Shift-JIS codes, and each glyph's polygons.
#include "practice/key_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/glyph_polygons.h"

namespace {

// The note of scale step s: the first-octave value for s mod 7, doubled per octave above.
uint16_t scale_step_hz(int step) {
  constexpr uint16_t first_octave[7] = {440, 494, 554, 587, 659, 740, 831};
  return static_cast<uint16_t>(first_octave[step % 7] << (step / 7));
}

int expected_step(int16_t code) {
  if (code >= 1 && code <= 9) return code - 1;  // 1 is A4 ... 9 is B5
  if (code == 0) return 9;                      // 0 follows 9
  const int i = code - 'A';
  return i <= 13 ? i : 26 - i;  // up from A to N, down from O to Z
}

// The legend rows as typed on a keyboard, each key four columns after the one before.
struct LegendRow {
  const char* letters;
  int first_column;
  int row;
};
constexpr LegendRow letter_rows[] = {{"QWERTYUIOP", 8, 21}, {"ASDFGHJKL", 9, 22}, {"ZXCVBNM", 10, 23}};

TEST(KeyTable, NotesFollowTheScaleRule) {
  for (const auto& entry : program::key_table) {
    EXPECT_EQ(entry.frequency_hz, scale_step_hz(expected_step(entry.code))) << "code " << entry.code;
    EXPECT_EQ(entry.duration_ms, 100) << "code " << entry.code;
  }
  EXPECT_EQ(scale_step_hz(13), 1662);  // N, the highest note
}

TEST(KeyTable, OrderCodesLabelsAndColours) {
  const std::string digits = "1234567890";
  for (int i = 0; i < 36; ++i) {
    const auto& entry = program::key_table[i];
    const int16_t code = i < 10 ? static_cast<int16_t>(digits[i] - '0') : static_cast<int16_t>('A' + i - 10);
    EXPECT_EQ(entry.code, code) << i;
    // Full-width digits are 0x82 0x4F-0x58, letters 0x82 0x60-0x79.
    const auto second = static_cast<unsigned char>(code < 10 ? 0x4F + code : 0x60 + code - 'A');
    EXPECT_EQ(std::string(entry.label), std::string({'\x82', static_cast<char>(second)})) << i;
    EXPECT_EQ(entry.fill_colour, code < 10 ? 1 : 2) << i;
  }
}

TEST(KeyTable, LegendCellsFormAKeyboard) {
  auto entry_of = [](int16_t code) -> const program::KeyEntry& {
    for (const auto& e : program::key_table) {
      if (e.code == code) return e;
    }
    throw std::out_of_range("no key");
  };
  for (const auto& row : letter_rows) {
    for (int i = 0; row.letters[i] != 0; ++i) {
      const auto& e = entry_of(row.letters[i]);
      EXPECT_EQ(e.legend_column, row.first_column + 4 * i) << row.letters[i];
      EXPECT_EQ(e.legend_row, row.row) << row.letters[i];
    }
  }
  // The keypad: 7 8 9 / 4 5 6 / 1 2 3 / 0, labels touching.
  for (int16_t d = 1; d <= 9; ++d) {
    EXPECT_EQ(entry_of(d).legend_column, 64 + 2 * ((d - 1) % 3)) << d;
    EXPECT_EQ(entry_of(d).legend_row, 23 - (d - 1) / 3) << d;
  }
  EXPECT_EQ(entry_of(0).legend_column, 64);
  EXPECT_EQ(entry_of(0).legend_row, 24);
  // Every label lies inside the keyboard frame (columns 6-71, rows 20-25), no two overlap.
  std::set<std::pair<int, int>> cells;
  for (const auto& e : program::key_table) {
    EXPECT_GE(e.legend_column, 6);
    EXPECT_LE(e.legend_column + 1, 71);
    EXPECT_GE(e.legend_row, 20);
    EXPECT_LE(e.legend_row, 25);
    EXPECT_TRUE(cells.insert({e.legend_column, e.legend_row}).second) << e.code;
    EXPECT_TRUE(cells.insert({e.legend_column + 1, e.legend_row}).second) << e.code;
  }
}

TEST(KeyTable, EachKeyHasItsOwnGlyph) {
  auto polygon_named = [](const std::string& name) -> const program::Polygon* {
    for (const auto& named : program::test::all_glyph_polygons) {
      if (name == named.name) return &named.polygon;
    }
    return nullptr;
  };
  for (const auto& entry : program::key_table) {
    const std::string character(1,
                                entry.code < 10 ? static_cast<char>('0' + entry.code) : static_cast<char>(entry.code));
    ASSERT_GE(entry.polygon_count, 1);
    ASSERT_LE(entry.polygon_count, 3);
    const program::Polygon* outline = polygon_named("outline_" + character);
    ASSERT_NE(outline, nullptr) << character;
    EXPECT_EQ(entry.polygons[0].points, outline->points) << character;
    EXPECT_EQ(entry.polygons[0].count, outline->count) << character;
    // The counters are the character's own, upper before lower.
    std::vector<std::string> counters;
    if (polygon_named("counter_" + character) != nullptr) counters.push_back("counter_" + character);
    if (polygon_named("counter_" + character + "_upper")) {
      counters = {"counter_" + character + "_upper", "counter_" + character + "_lower"};
    }
    ASSERT_EQ(entry.polygon_count, 1 + static_cast<int>(counters.size())) << character;
    for (std::size_t i = 0; i < counters.size(); ++i) {
      EXPECT_EQ(entry.polygons[i + 1].points, polygon_named(counters[i])->points) << character;
    }
  }
}

}  // namespace

// Which key a finger presses: the legend's label under it as the practice screen shows it
// (every label, both halves of each), SPACE off the legend's rows, on the title's ＥＳＣ, on an
// empty cell and off the picture; a screen's own characters rather than any layout; and the
// pointer's position to a text cell at several scales, letterboxes and a 4:3 monitor's rows.
#include "host/pointer_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "machine/keys.h"
#include "machine/text_plane.h"
#include "support/program_run.h"

namespace {

using host::cell_under;
using host::CellPosition;
using host::key_for_cell;
using host::ScreenPlacement;

std::string key_at(const machine::Machine& machine, std::optional<CellPosition> cell) {
  return std::string(machine::key_name(machine.inspect_screen(
      [&](const machine::TextPlane& text, std::span<const uint8_t>) { return key_for_cell(text, cell); })));
}

// Where the practice screen puts each label: its key and the label's left half.
struct Label {
  const char* key;
  int column;
  int row;
};
// clang-format off
constexpr Label legend[] = {
    {"Q", 8, 21}, {"W", 12, 21}, {"E", 16, 21}, {"R", 20, 21}, {"T", 24, 21}, {"Y", 28, 21}, {"U", 32, 21},
    {"I", 36, 21}, {"O", 40, 21}, {"P", 44, 21},
    {"A", 9, 22}, {"S", 13, 22}, {"D", 17, 22}, {"F", 21, 22}, {"G", 25, 22}, {"H", 29, 22}, {"J", 33, 22},
    {"K", 37, 22}, {"L", 41, 22},
    {"Z", 10, 23}, {"X", 14, 23}, {"C", 18, 23}, {"V", 22, 23}, {"B", 26, 23}, {"N", 30, 23}, {"M", 34, 23},
    {"KP7", 64, 21}, {"KP8", 66, 21}, {"KP9", 68, 21},
    {"KP4", 64, 22}, {"KP5", 66, 22}, {"KP6", 68, 22},
    {"KP1", 64, 23}, {"KP2", 66, 23}, {"KP3", 68, 23},
    {"KP0", 64, 24},
};
// clang-format on

TEST(PointerKeys, EachLabelOfThePracticeScreenIsItsKeyOnEitherHalf) {
  const test::ProgramRun run = test::run_keys("SPACE");
  ASSERT_EQ(std::size(legend), 36u);
  for (const Label& label : legend) {
    EXPECT_EQ(key_at(*run.machine, CellPosition{label.column, label.row}), label.key) << label.key << " left half";
    EXPECT_EQ(key_at(*run.machine, CellPosition{label.column + 1, label.row}), label.key) << label.key << " right half";
    // The cells beside the label are the frame's blanks (the keypad's labels touch each other).
    if (label.key[1] == '\0') {
      EXPECT_EQ(key_at(*run.machine, CellPosition{label.column - 1, label.row}), "SPACE") << "left of " << label.key;
      EXPECT_EQ(key_at(*run.machine, CellPosition{label.column + 2, label.row}), "SPACE") << "right of " << label.key;
    }
  }
  // After a key, the highlighted label is still its key.
  const test::ProgramRun after_a = test::run_keys("SPACE A");
  EXPECT_EQ(key_at(*after_a.machine, CellPosition{9, 22}), "A");
  EXPECT_EQ(key_at(*after_a.machine, CellPosition{10, 22}), "A");
}

TEST(PointerKeys, OffTheLabelsATouchIsSpace) {
  const test::ProgramRun practice = test::run_keys("SPACE");
  const struct {
    const char* what;
    std::optional<CellPosition> cell;
  } cases[] = {
      {"the frame's top row", CellPosition{9, 20}},
      {"the frame's bottom row", CellPosition{9, 25}},
      {"an empty cell among the labels", CellPosition{8, 22}},
      {"beside the keypad", CellPosition{66, 24}},
      {"outside the frame", CellPosition{75, 22}},
      {"the glyph area", CellPosition{40, 10}},
      {"the top left corner", CellPosition{1, 1}},
      {"off the picture", std::nullopt},
      {"a cell off the plane", CellPosition{81, 22}},
      {"column 0", CellPosition{0, 22}},
  };
  for (const auto& c : cases) EXPECT_EQ(key_at(*practice.machine, c.cell), "SPACE") << c.what;

  // The title: its ＥＳＣ is a full-width word above the legend's rows.
  const test::ProgramRun title = test::run_keys("");
  const auto esc_cell = title.machine->inspect_screen(
      [](const machine::TextPlane& text, std::span<const uint8_t>) { return text.visible_cell(29, 17); });
  ASSERT_EQ(esc_cell.kind, machine::CellKind::LeftHalf);
  ASSERT_EQ(esc_cell.code, 0x2345) << "Ｅ of ＥＳＣ at column 30, row 18";
  for (int column = 30; column < 36; ++column) {
    EXPECT_EQ(key_at(*title.machine, CellPosition{column, 18}), "SPACE") << "the title's ESC, column " << column;
  }
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(key_at(*title.machine, CellPosition{20, row}), "SPACE") << "the title, row " << row;
  }
}

// A hand-written plane: what counts is the character shown, in the legend's rows.
TEST(PointerKeys, TheScreensOwnCharactersDecide) {
  machine::TextPlane text;
  const auto put_full_width = [&](int column, int row, uint16_t code) {
    text.cell(column - 1, row - 1) = machine::TextCell{.code = code, .kind = machine::CellKind::LeftHalf};
    text.cell(column, row - 1) = machine::TextCell{.code = code, .kind = machine::CellKind::RightHalf};
  };
  text.function_row_visible = false;
  put_full_width(50, 21, 0x235A);  // Ｚ where the program puts none
  put_full_width(2, 24, 0x2339);   // ９
  put_full_width(30, 22, 0x2422);  // あ: no key
  put_full_width(30, 20, 0x2341);  // Ａ above the legend
  put_full_width(30, 25, 0x2341);  // Ａ below it
  text.cell(40, 22) = machine::TextCell{.code = 'A', .kind = machine::CellKind::Single};  // a half-width A
  const struct {
    CellPosition cell;
    const char* key;
  } cases[] = {
      {{50, 21}, "Z"},     {{51, 21}, "Z"},     {{2, 24}, "KP9"},    {{3, 24}, "KP9"},    {{30, 22}, "SPACE"},
      {{31, 22}, "SPACE"}, {{30, 20}, "SPACE"}, {{30, 25}, "SPACE"}, {{41, 23}, "SPACE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machine::key_name(key_for_cell(text, c.cell)), c.key) << c.cell.column << ", " << c.cell.row;
  }
}

TEST(PointerKeys, APointsCellThroughThePicturesPlaceAndScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    ScreenPlacement placement;
    double x;
    double y;
    std::optional<CellPosition> cell;
  } cases[] = {
      {"once: the first pixel", {0, 0, 640, 400}, 0, 0, CellPosition{1, 1}},
      {"once: the last pixel", {0, 0, 640, 400}, 639.99, 399.99, CellPosition{80, 25}},
      {"once: past the right edge", {0, 0, 640, 400}, 640, 10, std::nullopt},
      {"once: past the bottom", {0, 0, 640, 400}, 10, 400, std::nullopt},
      {"once: left of it", {0, 0, 640, 400}, -0.01, 10, std::nullopt},
      {"twice: A's left half", {0, 0, 1280, 800}, 128, 672, CellPosition{9, 22}},
      {"twice: A's right half, its last pixel", {0, 0, 1280, 800}, 159, 703, CellPosition{10, 22}},
      {"twice: just right of A", {0, 0, 1280, 800}, 160, 703, CellPosition{11, 22}},
      {"twice: just below A", {0, 0, 1280, 800}, 159, 704, CellPosition{10, 23}},
      // Full screen on 1280 x 1024: bars of 112 above and below.
      {"letterboxed: A", {0, 112, 1280, 800}, 140, 112 + 690, CellPosition{9, 22}},
      {"letterboxed: the bar above", {0, 112, 1280, 800}, 140, 111.5, std::nullopt},
      {"letterboxed: the bar below", {0, 112, 1280, 800}, 140, 912, std::nullopt},
      // Side bars: 1920 x 1080 shows it twice at 320, 140.
      {"side bars: KP7", {320, 140, 1280, 800}, 320 + 1030, 140 + 655, CellPosition{65, 21}},
      {"side bars: the bar left", {320, 140, 1280, 800}, 319, 500, std::nullopt},
      // A 4:3 monitor's rows: 400 lines on 960 pixels, each 2.4 tall; cell rows 38.4.
      {"4:3: the last pixel of row 21", {0, 0, 1280, 960}, 140, 806.3, CellPosition{9, 21}},
      {"4:3: the first of row 22", {0, 0, 1280, 960}, 140, 806.5, CellPosition{9, 22}},
      {"4:3: row 25", {0, 0, 1280, 960}, 140, 959.9, CellPosition{9, 25}},
      // Shrunk to a fraction (a phone's page): 390 x 243.75 CSS pixels at 0, 300.
      {"shrunk: A", {0, 300, 390, 243.75}, 40, 300 + 206, CellPosition{9, 22}},
      {"shrunk: left of A", {0, 300, 390, 243.75}, 38.9, 300 + 206, CellPosition{8, 22}},
      {"nowhere: no picture", {0, 0, 0, 0}, 0, 0, std::nullopt},
      {"nowhere: no position", {0, 0, 640, 400}, nan, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cell_under(c.placement, c.x, c.y), c.cell) << c.what;
  }
}

TEST(PointerKeys, OnTheMachineAPointerPressesTheLabelUnderIt) {
  const test::ProgramRun run = test::run_keys("SPACE");
  const ScreenPlacement twice{0, 112, 1280, 800};
  EXPECT_EQ(machine::key_name(host::key_under_pointer(*run.machine, twice, 140, 112 + 690)), "A");
  EXPECT_EQ(machine::key_name(host::key_under_pointer(*run.machine, twice, 1030, 112 + 655)), "KP7");
  EXPECT_EQ(machine::key_name(host::key_under_pointer(*run.machine, twice, 640, 112 + 200)), "SPACE");
  EXPECT_EQ(machine::key_name(host::key_under_pointer(*run.machine, twice, 640, 50)), "SPACE");
}

}  // namespace

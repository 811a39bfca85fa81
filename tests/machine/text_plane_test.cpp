/*
 * Checks a text plane's starting state, its clear, and visible_cell, which lays the function key
 * labels over the bottom row of stored cells while function_row_visible is set. The tests write
 * through cell and read back through visible_cell to tell the overlay from what is stored beneath
 * it. Expected labels come from one table of 1-based columns, so lookups subtract one to get the
 * plane's 0-based columns.
 */
#include "machine/text_plane.h"

#include <gtest/gtest.h>

#include <string_view>

namespace machine {
namespace {

constexpr int function_row = TextPlane::rows - 1;

struct LabelCase {
  std::string_view label;
  int column = 0;  // 1-based column of the label's first cell
};

// Within a group, labels start seven columns apart: six cells and a one-cell gap. The first group
// covers columns 5 to 38, the second 43 to 76.
constexpr LabelCase function_key_labels[] = {
    {"C1", 5},    {"CU", 12},  {"CA", 19},  {"S1", 26},  {"SU", 33},
    {"VOID", 43}, {"NWL", 50}, {"INS", 57}, {"REP", 64}, {"^Z", 71},
};

TEST(TextPlane, StartsBlankWithCursorHomeAndFunctionRowShown) {
  const TextPlane plane;
  for (int row = 0; row < TextPlane::rows; ++row) {
    for (int column = 0; column < TextPlane::columns; ++column) {
      ASSERT_EQ(plane.cell(column, row), TextCell{}) << column << "," << row;
    }
  }
  EXPECT_EQ(plane.cursor_column, 0);
  EXPECT_EQ(plane.cursor_row, 0);
  EXPECT_TRUE(plane.cursor_visible);
  EXPECT_TRUE(plane.function_row_visible);
}

TEST(TextPlane, ClearBlanksEveryCellInTheNormalAttribute) {
  TextPlane plane;
  const TextAttribute odd{.colour = TextColour::Green, .reverse = true, .blink = true};
  // A new plane is already blank, so it is filled first; otherwise a clear that did nothing would
  // pass.
  for (int row = 0; row < TextPlane::rows; ++row) {
    for (int column = 0; column < TextPlane::columns; ++column) plane.cell(column, row) = {'#', CellKind::Single, odd};
  }
  plane.clear();
  for (int row = 0; row < TextPlane::rows; ++row) {
    for (int column = 0; column < TextPlane::columns; ++column) {
      ASSERT_EQ(plane.cell(column, row), TextCell{}) << column << "," << row;
    }
  }
}

TEST(TextPlane, FunctionRowShowsEachLabelInSixReverseCells) {
  const TextPlane plane;
  for (const LabelCase& label : function_key_labels) {
    SCOPED_TRACE(label.label);
    for (int offset = 0; offset < 6; ++offset) {
      const TextCell cell = plane.visible_cell(label.column - 1 + offset, function_row);
      // Short labels are padded with spaces: CU gives 'C', 'U', then four blanks that must still
      // be reversed.
      const uint16_t expected = offset < static_cast<int>(label.label.size())
                                    ? static_cast<uint8_t>(label.label[static_cast<std::size_t>(offset)])
                                    : uint16_t{' '};
      EXPECT_EQ(cell.code, expected) << "offset " << offset;
      EXPECT_EQ(cell.kind, CellKind::Single);
      EXPECT_TRUE(cell.attribute.reverse) << "offset " << offset;
      EXPECT_EQ(cell.attribute.colour, TextColour::White);
    }
  }
}

TEST(TextPlane, FunctionRowIsBlankOutsideTheLabels) {
  const TextPlane plane;
  // Counting over the whole row catches a label wider than six cells, which the per-label test
  // cannot see.
  int reverse_cells = 0;
  for (int column = 0; column < TextPlane::columns; ++column) {
    const TextCell cell = plane.visible_cell(column, function_row);
    if (cell.attribute.reverse) {
      ++reverse_cells;
    } else {
      EXPECT_EQ(cell, TextCell{}) << "column " << column + 1;
    }
  }
  EXPECT_EQ(reverse_cells, 60);  // ten labels of six cells
  // The gaps: before f1, between the two groups, after f10.
  for (const int column : {1, 4, 11, 39, 42, 77, 80}) {
    EXPECT_FALSE(plane.visible_cell(column - 1, function_row).attribute.reverse) << "column " << column;
  }
}

TEST(TextPlane, VisibleCellShowsThePlaneWhereTheFunctionRowIsNot) {
  TextPlane plane;
  const TextCell marker{'M', CellKind::Single, {.colour = TextColour::Red}};
  // Column 4 is 1-based column 5, the first cell of the C1 label.
  plane.cell(4, function_row) = marker;
  plane.cell(4, function_row - 1) = marker;

  EXPECT_NE(plane.visible_cell(4, function_row), marker);  // covered by the label of f1
  EXPECT_EQ(plane.visible_cell(4, function_row - 1), marker);

  // Hiding the row must bring back the marker stored earlier, without writing it again.
  plane.function_row_visible = false;
  for (int column = 0; column < TextPlane::columns; ++column) {
    EXPECT_EQ(plane.visible_cell(column, function_row), plane.cell(column, function_row)) << column;
  }
  EXPECT_EQ(plane.visible_cell(4, function_row), marker);
}

}  // namespace
}  // namespace machine

/*
 * Walks a text plane cell by cell, or looks at its cursor, and either aborts with a reason or
 * answers yes or no. The expect_ functions end in fail, so a broken rule stops the process at
 * once; the other two leave the decision to the caller. No function changes a plane or keeps state
 * between calls.
 */
#include "text_plane_checks.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

using machine::CellKind;
using machine::TextCell;
using machine::TextPlane;

constexpr int columns = TextPlane::columns;
constexpr int rows = TextPlane::rows;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console_driver_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

void expect_cursor_inside(const TextPlane& plane) {
  if (plane.cursor_column < 0 || plane.cursor_column >= columns || plane.cursor_row < 0 || plane.cursor_row >= rows) {
    fail("cursor outside the plane");
  }
}

// Looks from both sides, because a right half whose left half was overwritten is found only by
// looking back. A pair in columns 10 and 11 with one code passes both branches.
void expect_whole_characters(const TextPlane& plane) {
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const TextCell& cell = plane.cell(column, row);
      if (cell.kind == CellKind::LeftHalf) {
        // Has to come before the read of column + 1: a left half in column 79 has no cell after
        // it.
        if (column + 1 >= columns) fail("left half in the last column");
        const TextCell& right = plane.cell(column + 1, row);
        if (right.kind != CellKind::RightHalf || right.code != cell.code) fail("left half without its right half");
      } else if (cell.kind == CellKind::RightHalf) {
        if (column == 0) fail("right half in the first column");
        const TextCell& left = plane.cell(column - 1, row);
        if (left.kind != CellKind::LeftHalf || left.code != cell.code) fail("right half without its left half");
      }
    }
  }
}

bool same_plane(const TextPlane& a, const TextPlane& b) {
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (!(a.cell(column, row) == b.cell(column, row))) return false;
    }
  }
  return a.cursor_column == b.cursor_column && a.cursor_row == b.cursor_row && a.cursor_visible == b.cursor_visible &&
         a.function_row_visible == b.function_row_visible;
}

bool all_blank(const TextPlane& plane) {
  // The default cell is the blank; the cursor and the visibility flags play no part.
  const TextCell blank{};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (!(plane.cell(column, row) == blank)) return false;
    }
  }
  return true;
}

}  // namespace fuzz

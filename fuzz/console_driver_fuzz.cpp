// Fuzzes the console driver with any byte stream written in any split.
//
// Input: byte 0 gives the number of split points (0-15), the next that many bytes the
// length of each chunk before the rest; what remains is the stream. The same stream is
// also written in one call. After every chunk the cursor must be inside the 80 x 25 plane
// and every double-byte character must have both halves; both planes must end the same;
// and a following ESC [ 2 J must leave every cell blank in the normal attribute.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "machine/console_driver.h"
#include "machine/text_plane.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console_driver_fuzz: %s\n", what);
  std::abort();
}

void check_cursor(const machine::TextPlane& plane) {
  if (plane.cursor_column < 0 || plane.cursor_column >= machine::TextPlane::columns || plane.cursor_row < 0 ||
      plane.cursor_row >= machine::TextPlane::rows) {
    fail("cursor outside the plane");
  }
}

// A left half is always followed by its right half with the same code, and the reverse.
void check_halves(const machine::TextPlane& plane) {
  using machine::CellKind;
  constexpr int columns = machine::TextPlane::columns;
  for (int row = 0; row < machine::TextPlane::rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const machine::TextCell& cell = plane.cell(column, row);
      if (cell.kind == CellKind::LeftHalf) {
        if (column + 1 >= columns) fail("left half in the last column");
        const machine::TextCell& right = plane.cell(column + 1, row);
        if (right.kind != CellKind::RightHalf || right.code != cell.code) fail("left half without its right half");
      } else if (cell.kind == CellKind::RightHalf) {
        if (column == 0) fail("right half in the first column");
        const machine::TextCell& left = plane.cell(column - 1, row);
        if (left.kind != CellKind::LeftHalf || left.code != cell.code) fail("right half without its left half");
      }
    }
  }
}

bool same_plane(const machine::TextPlane& a, const machine::TextPlane& b) {
  for (int row = 0; row < machine::TextPlane::rows; ++row) {
    for (int column = 0; column < machine::TextPlane::columns; ++column) {
      if (!(a.cell(column, row) == b.cell(column, row))) return false;
    }
  }
  return a.cursor_column == b.cursor_column && a.cursor_row == b.cursor_row &&
         a.cursor_visible == b.cursor_visible && a.function_row_visible == b.function_row_visible;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> input(data, size);
  if (input.empty()) return 0;
  const std::size_t split_count = input[0] % 16;
  if (input.size() < 1 + split_count) return 0;
  const std::span<const uint8_t> chunk_lengths = input.subspan(1, split_count);
  const std::span<const uint8_t> stream = input.subspan(1 + split_count);

  machine::TextPlane split_plane;
  machine::ConsoleDriver split_driver(split_plane);
  std::size_t at = 0;
  for (const uint8_t length : chunk_lengths) {
    const std::size_t n = std::min<std::size_t>(length, stream.size() - at);
    split_driver.write(stream.subspan(at, n));
    at += n;
    check_cursor(split_plane);
    check_halves(split_plane);
  }
  split_driver.write(stream.subspan(at));
  check_cursor(split_plane);
  check_halves(split_plane);

  machine::TextPlane whole_plane;
  machine::ConsoleDriver whole_driver(whole_plane);
  whole_driver.write(stream);
  if (!same_plane(split_plane, whole_plane)) fail("the split stream left a different plane from the whole one");
  if (!(split_driver.attribute() == whole_driver.attribute())) fail("the split stream left a different attribute");

  split_driver.write(std::string_view("\033[2J"));
  check_cursor(split_plane);
  machine::TextPlane cleared;
  cleared.clear();
  for (int row = 0; row < machine::TextPlane::rows; ++row) {
    for (int column = 0; column < machine::TextPlane::columns; ++column) {
      if (!(split_plane.cell(column, row) == cleared.cell(column, row))) fail("ESC [ 2 J left a cell that is not blank");
    }
  }
  return 0;
}

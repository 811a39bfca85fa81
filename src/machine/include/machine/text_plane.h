#pragma once
// The PC-9801 text plane: 80 x 25 character cells with attributes, the cursor and the
// function-key row. Only the console driver changes it; the screen composer reads it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace machine {

// Text colours by the machine's own numbering, G * 4 + R * 2 + B.
enum class TextColour : uint8_t {
  Black = 0,
  Blue = 1,
  Red = 2,
  Magenta = 3,
  Green = 4,
  Cyan = 5,
  Yellow = 6,
  White = 7
};

struct TextAttribute {
  TextColour colour = TextColour::White;
  bool reverse = false;
  bool blink = false;
  bool underline = false;
  bool secret = false;
  bool vertical_line = false;
  bool operator==(const TextAttribute&) const = default;
};

// What a cell holds: a single-byte character, or one half of a double-byte one.
enum class CellKind : uint8_t { Single, LeftHalf, RightHalf };

struct TextCell {
  // Single: the byte (ASCII / JIS X 0201). Halves: the JIS X 0208 code, (row + 0x20) << 8 | (cell + 0x20).
  uint16_t code = 0x20;
  CellKind kind = CellKind::Single;
  TextAttribute attribute{};
  bool operator==(const TextCell&) const = default;
};

class TextPlane {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 25;

  TextPlane();

  // Cell at a 0-based column and row; both must be in range.
  const TextCell& cell(int column, int row) const { return cells_[row * columns + column]; }
  TextCell& cell(int column, int row) { return cells_[row * columns + column]; }

  // The cell as the monitor shows it: row 24 shows the function-key labels while that row is shown.
  TextCell visible_cell(int column, int row) const;

  // Blanks every cell in the normal attribute.
  void clear();

  // Cursor, 0-based; always inside the plane.
  int cursor_column = 0;
  int cursor_row = 0;
  bool cursor_visible = true;
  // The function-key row is shown when DOS starts.
  bool function_row_visible = true;

 private:
  std::array<TextCell, std::size_t{columns} * rows> cells_{};
};

}  // namespace machine

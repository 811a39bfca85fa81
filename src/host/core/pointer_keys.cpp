/*
 * Turns a pointer position into the key whose label is shown beneath it. The position is scaled to
 * machine pixels, then to a character cell, and the character there is looked up in a table of key
 * codes. Whatever doesn't lead to a full-width letter or digit in the legend's rows gives the
 * space key.
 */
#include "host/pointer_keys.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "machine/key_matrix_names.h"

namespace host {

namespace {

using machine::KeyCode;
using machine::matrix::key_code;
namespace matrix = machine::matrix;

// The rows of the on-screen keyboard's legend, as gotoxy counts them: the one thing this
// knows of the program's layout. What each label is comes from the screen.
struct RowRange {
  int first = 0;
  int last = 0;
};
// Counted from 1 with both ends included, so four rows match.
constexpr RowRange legend_rows{21, 24};

constexpr int cell_width_px = 8;
constexpr int cell_height_px = 16;

// Full-width characters by their JIS X 0208 code: ０ to ９ and Ａ to Ｚ.
constexpr uint16_t full_width_zero = 0x2330;
constexpr uint16_t full_width_a = 0x2341;

// Indexed by the digit, so the order must stay 0 to 9.
constexpr std::array<KeyCode, 10> keypad_keys{
    key_code(matrix::K9_KP0), key_code(matrix::K9_KP1), key_code(matrix::K9_KP2), key_code(matrix::K9_KP3),
    key_code(matrix::K8_KP4), key_code(matrix::K8_KP5), key_code(matrix::K9_KP6), key_code(matrix::K8_KP7),
    key_code(matrix::K8_KP8), key_code(matrix::K8_KP9),
};
// Indexed by the distance from Ａ, so the order must stay alphabetical.
constexpr std::array<KeyCode, 26> letter_keys{
    key_code(matrix::K3_A), key_code(matrix::K5_B), key_code(matrix::K5_C), key_code(matrix::K3_D),
    key_code(matrix::K2_E), key_code(matrix::K4_F), key_code(matrix::K4_G), key_code(matrix::K4_H),
    key_code(matrix::K2_I), key_code(matrix::K4_J), key_code(matrix::K4_K), key_code(matrix::K4_L),
    key_code(matrix::K5_M), key_code(matrix::K5_N), key_code(matrix::K3_O), key_code(matrix::K3_P),
    key_code(matrix::K2_Q), key_code(matrix::K2_R), key_code(matrix::K3_S), key_code(matrix::K2_T),
    key_code(matrix::K2_U), key_code(matrix::K5_V), key_code(matrix::K2_W), key_code(matrix::K5_X),
    key_code(matrix::K2_Y), key_code(matrix::K5_Z),
};
constexpr KeyCode space = key_code(matrix::K6_SPACE);

}  // namespace

std::optional<CellPosition> cell_under(const ScreenPlacement& placement, double x, double y) {
  // Negated comparisons turn away a NaN size along with zero and negative ones, before the
  // divisions.
  if (!(placement.width > 0) || !(placement.height > 0)) return std::nullopt;
  const double screen_x = std::floor((x - placement.left) * machine::Machine::screen_width / placement.width);
  const double screen_y = std::floor((y - placement.top) * machine::Machine::screen_height / placement.height);
  // Tested before the casts below, since converting a NaN or a value outside int's range is
  // undefined.
  if (!(screen_x >= 0 && screen_x < machine::Machine::screen_width && screen_y >= 0 &&
        screen_y < machine::Machine::screen_height)) {
    return std::nullopt;  // NaN positions too
  }
  // Screen pixel (8, 335) gives column 8 / 8 + 1 = 2 and row 335 / 16 + 1 = 21, the legend's first
  // row.
  return CellPosition{static_cast<int>(screen_x) / cell_width_px + 1, static_cast<int>(screen_y) / cell_height_px + 1};
}

KeyCode key_for_cell(const machine::TextPlane& text, std::optional<CellPosition> cell) {
  if (!cell || cell->row < legend_rows.first || cell->row > legend_rows.last || cell->column < 1 ||
      cell->column > machine::TextPlane::columns) {
    return space;
  }
  // Cells count from 1 here but from 0 in the text plane.
  const machine::TextCell& shown = text.visible_cell(cell->column - 1, cell->row - 1);
  if (shown.kind == machine::CellKind::Single) return space;
  // Code 0x2343 is 2 past Ａ, so it gives letter_keys[2], the C key.
  if (shown.code >= full_width_a && shown.code < full_width_a + letter_keys.size()) {
    return letter_keys[shown.code - full_width_a];
  }
  if (shown.code >= full_width_zero && shown.code < full_width_zero + keypad_keys.size()) {
    return keypad_keys[shown.code - full_width_zero];
  }
  return space;
}

KeyCode key_under_pointer(const machine::Machine& machine, const ScreenPlacement& placement, double x, double y) {
  const std::optional<CellPosition> cell = cell_under(placement, x, y);
  // The cell is worked out beforehand, so just the lookup runs while the screen is being
  // inspected.
  return machine.inspect_screen(
      [&](const machine::TextPlane& text, std::span<const uint8_t>) { return key_for_cell(text, cell); });
}

}  // namespace host

#include "machine/text_plane.h"

#include <string_view>

namespace machine {
namespace {

// The labels of f1-f10 on the function-key row and the 0-based column each starts in.
struct FunctionKeyLabel {
  std::string_view text;
  int column = 0;
};

constexpr int label_width_cells = 6;

constexpr std::array<FunctionKeyLabel, 10> function_key_labels{{
    {"C1", 4},
    {"CU", 11},
    {"CA", 18},
    {"S1", 25},
    {"SU", 32},
    {"VOID", 42},
    {"NWL", 49},
    {"INS", 56},
    {"REP", 63},
    {"^Z", 70},
}};

// A cell of the function-key row: the labels in reverse video, padded with blanks to six
// cells; everything else blank in the normal attribute.
constexpr TextCell function_row_cell(int column) {
  for (const FunctionKeyLabel& label : function_key_labels) {
    const int offset = column - label.column;
    if (offset >= 0 && offset < label_width_cells) {
      TextCell cell{};
      cell.attribute.reverse = true;
      if (offset < static_cast<int>(label.text.size())) {
        cell.code = static_cast<uint8_t>(label.text[static_cast<std::size_t>(offset)]);
      }
      return cell;
    }
  }
  return TextCell{};
}

constexpr std::array<TextCell, TextPlane::columns> make_function_row() {
  std::array<TextCell, TextPlane::columns> row{};
  for (int column = 0; column < TextPlane::columns; ++column) {
    row[static_cast<std::size_t>(column)] = function_row_cell(column);
  }
  return row;
}

constexpr std::array<TextCell, TextPlane::columns> function_row = make_function_row();

}  // namespace

TextPlane::TextPlane() { clear(); }

TextCell TextPlane::visible_cell(int column, int row) const {
  if (function_row_visible && row == rows - 1) return function_row[static_cast<std::size_t>(column)];
  return cell(column, row);
}

void TextPlane::clear() { cells_.fill(TextCell{}); }

}  // namespace machine

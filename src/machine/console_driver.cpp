/*
 * Turns a byte stream of text, control codes and escape sequences into changes to a TextPlane: its
 * cells, cursor and visibility flags. Each byte goes to the handler for the current state, and
 * that state outlives the call, so a sequence or double-byte character may be split between
 * writes. Printable bytes end in put_single or put_double, which share a deferred wrap: filling
 * the last column leaves the cursor there, and the next character moves to a new line first.
 * Escape sequences gather their parameters and then act in dispatch_csi. Cell writes and erasures
 * keep double-byte halves paired by blanking a half that loses its partner.
 */
#include "machine/console_driver.h"

#include <algorithm>
#include <cstddef>

namespace machine {
namespace {

constexpr uint8_t esc = 0x1B;
// Zero-based, like the plane's cursor; move_cursor and ESC [ H take positions counted from 1.
constexpr int last_column = TextPlane::columns - 1;
constexpr int last_row = TextPlane::rows - 1;

// Colours of ESC [ 3x m and ESC [ 4x m by x: black, red, green, yellow, blue, magenta,
// cyan, white. The machine numbers them G * 4 + R * 2 + B instead.
constexpr std::array<TextColour, 8> sgr_colours{{
    TextColour::Black,
    TextColour::Red,
    TextColour::Green,
    TextColour::Yellow,
    TextColour::Blue,
    TextColour::Magenta,
    TextColour::Cyan,
    TextColour::White,
}};

constexpr bool in_range(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

constexpr bool is_lead_byte(uint8_t byte) { return in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xEF); }

// 0x7F is left out, which is why shift_jis_to_jis subtracts a different offset on either side of
// it.
constexpr bool is_trail_byte(uint8_t byte) { return in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFC); }

// Shift-JIS lead and trail to the JIS X 0208 code (row + 0x20) << 8 | (cell + 0x20).
constexpr uint16_t shift_jis_to_jis(uint8_t lead, uint8_t trail) {
  // Each lead byte covers two JIS rows, and the two offsets join the lead ranges without a gap:
  // 0x9F gives 0x5E and 0xE0 gives 0x60, less 1 for the odd row, 0x5F.
  int high = (lead - (lead <= 0x9F ? 0x70 : 0xB0)) * 2;
  int low = 0;
  if (trail < 0x9F) {
    high -= 1;
    // Closes the gap at 0x7F: trail 0x7E gives 0x5F and 0x80 gives 0x60.
    low = trail - (trail >= 0x80 ? 0x20 : 0x1F);
  } else {
    // Trails from 0x9F up belong to the even row. For 0x82 0xA0, high is 0x12 * 2 = 0x24 and low
    // is 0xA0 - 0x7E = 0x22, so the code is 0x2422.
    low = trail - 0x7E;
  }
  return static_cast<uint16_t>(high << 8 | low);
}

// The three checks cover an odd row, an even row and the first lead byte of the upper range.
static_assert(shift_jis_to_jis(0x81, 0x40) == 0x2121);
static_assert(shift_jis_to_jis(0x82, 0xA0) == 0x2422);
static_assert(shift_jis_to_jis(0xE0, 0x40) == 0x5F21);

// What is left of a double-byte character when its other half is overwritten.
void blank_half(TextCell& cell) {
  // The attribute is not touched, so the blank keeps the colour and reverse of the character it
  // was half of.
  cell.code = 0x20;
  cell.kind = CellKind::Single;
}

}  // namespace

void ConsoleDriver::write(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    switch (state_) {
      case State::Ground: ground(byte); break;
      case State::Escape: escape(byte); break;
      case State::Csi: csi(byte); break;
      case State::ShiftJisTrail: shift_jis_trail(byte); break;
    }
  }
}

void ConsoleDriver::write(std::string_view text) {
  write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void ConsoleDriver::move_cursor(int column, int row) {
  // A position outside the plane is ignored as a whole, whereas ESC [ H clamps it to the edge.
  if (column < 1 || column > TextPlane::columns || row < 1 || row > TextPlane::rows) return;
  plane_.cursor_column = column - 1;
  plane_.cursor_row = row - 1;
  pending_wrap_ = false;
}

void ConsoleDriver::ground(uint8_t byte) {
  if (byte == esc) {
    state_ = State::Escape;
  } else if (byte < 0x20) {
    control(byte);
  } else if (byte <= 0x7E || in_range(byte, 0xA1, 0xDF)) {
    // 0xA1 to 0xDF are the single-byte katakana of Shift-JIS and take one cell like ASCII.
    put_single(byte);
  } else if (is_lead_byte(byte)) {
    lead_byte_ = byte;
    state_ = State::ShiftJisTrail;
  }
  // DEL, 0x80, 0xA0 and 0xF0-0xFF are no character of the console: dropped.
}

void ConsoleDriver::escape(uint8_t byte) {
  if (byte == '[') {
    start_csi();
    state_ = State::Csi;
    return;
  }
  // Set before ground() runs, because that call may choose the next state itself: a second ESC
  // starts a new escape.
  state_ = State::Ground;
  // ESC and a printable byte is a sequence this console does not know; anything else
  // ends the escape and is handled as it stands.
  if (!in_range(byte, 0x20, 0x7E)) ground(byte);
}

void ConsoleDriver::start_csi() {
  parameters_.fill(0);
  parameter_count_ = 0;
  private_marker_ = 0;
  sequence_malformed_ = false;
}

void ConsoleDriver::csi(uint8_t byte) {
  if (in_range(byte, '0', '9')) {
    // The first digit or semicolon opens the first parameter, so a count of 0 means that none was
    // given.
    if (parameter_count_ == 0) parameter_count_ = 1;
    if (parameter_count_ <= max_parameters) {
      int& value = parameters_[parameter_count_ - 1];
      // Capped at each digit, so a long run of digits stays at the maximum instead of growing.
      value = std::min(value * 10 + (byte - '0'), max_parameter_value);
    }
  } else if (byte == ';') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    // The count stops at one past max_parameters. That marks the overflow, and the digit branch
    // then stores nothing beyond the array.
    if (parameter_count_ <= max_parameters) {
      ++parameter_count_;
    }
    if (parameter_count_ > max_parameters) sequence_malformed_ = true;
  } else if (in_range(byte, '<', '?')) {
    // A private marker counts only once and before any parameter.
    if (parameter_count_ == 0 && private_marker_ == 0) {
      private_marker_ = byte;
    } else {
      sequence_malformed_ = true;
    }
  } else if (in_range(byte, 0x20, 0x3A)) {
    // Intermediate bytes and ':' sub-parameters: no sequence of this console has them.
    sequence_malformed_ = true;
  } else if (in_range(byte, 0x40, 0x7E)) {
    state_ = State::Ground;
    // A malformed sequence is still read up to its final byte, so its remains are not printed as
    // text.
    if (!sequence_malformed_) dispatch_csi(byte);
  } else {
    // A control byte, DEL or a byte above 0x7F cuts the sequence short.
    state_ = State::Ground;
    // The byte still has its own effect: an ESC here begins a new sequence, a line feed moves the
    // cursor.
    ground(byte);
  }
}

int ConsoleDriver::parameter(std::size_t index) const {
  return index < parameter_count_ && index < max_parameters ? parameters_[index] : 0;
}

// A missing or zero parameter counts as 1, so ESC [ A and ESC [ 0 A both move up one row.
int ConsoleDriver::count_parameter(std::size_t index) const { return std::max(parameter(index), 1); }

void ConsoleDriver::dispatch_csi(uint8_t final_byte) {
  if (private_marker_ == '>') {
    if (final_byte == 'h') set_mode(true);
    if (final_byte == 'l') set_mode(false);
    return;
  }
  if (private_marker_ != 0) return;

  int& column = plane_.cursor_column;
  int& row = plane_.cursor_row;
  switch (final_byte) {
    case 'H':
    case 'f':
      // The row comes first: ESC [ 5 ; 10 H sets row 4 and column 9. With no parameters the cursor
      // goes to 0, 0.
      row = std::min(count_parameter(0), TextPlane::rows) - 1;
      column = std::min(count_parameter(1), TextPlane::columns) - 1;
      pending_wrap_ = false;
      break;
    case 'A':
      row = std::max(row - count_parameter(0), 0);
      pending_wrap_ = false;
      break;
    case 'B':
      row = std::min(row + count_parameter(0), last_row);
      pending_wrap_ = false;
      break;
    case 'C':
      column = std::min(column + count_parameter(0), last_column);
      pending_wrap_ = false;
      break;
    case 'D':
      column = std::max(column - count_parameter(0), 0);
      pending_wrap_ = false;
      break;
    case 'J': erase_in_display(parameter(0)); break;
    case 'K': erase_in_line(parameter(0)); break;
    case 'm': select_attribute(); break;
    case 's':
      saved_column_ = column;
      saved_row_ = row;
      break;
    case 'u':
      column = saved_column_;
      row = saved_row_;
      pending_wrap_ = false;
      break;
    default: break;
  }
}

void ConsoleDriver::select_attribute() {
  // Every ESC [ ... m starts again from the normal attribute; ESC [ m is ESC [ 0 m.
  TextAttribute selected{};
  // At least one pass, where parameter(0) yields 0 for an empty list.
  const std::size_t count = std::max<std::size_t>(parameter_count_, 1);
  for (std::size_t index = 0; index < count; ++index) {
    const int value = parameter(index);
    if (value == 0) {
      selected = TextAttribute{};
    } else if (value == 2) {
      selected.vertical_line = true;
    } else if (value == 4) {
      selected.underline = true;
    } else if (value == 5) {
      selected.blink = true;
    } else if (value == 7) {
      selected.reverse = true;
    } else if (value == 8) {
      selected.secret = true;
    } else if (value >= 30 && value <= 37) {
      selected.colour = sgr_colours[static_cast<std::size_t>(value - 30)];
    } else if (value >= 40 && value <= 47) {
      // A background is shown as the same single colour with reverse on, so in ESC [ 31 ; 44 m the
      // later blue replaces the red.
      selected.colour = sgr_colours[static_cast<std::size_t>(value - 40)];
      selected.reverse = true;
    }
    // Other values (1 highlight among them) change nothing on this display.
  }
  attribute_ = selected;
}

void ConsoleDriver::set_mode(bool set) {
  // ESC [ > 1 h hides the function-key row, ESC [ > 5 h the cursor; l shows them.
  const std::size_t count = std::max<std::size_t>(parameter_count_, 1);
  for (std::size_t index = 0; index < count; ++index) {
    const int value = parameter(index);
    // This also moves bottom_row(), and with it the row at which line feeds scroll.
    if (value == 1) plane_.function_row_visible = !set;
    if (value == 5) plane_.cursor_visible = !set;
  }
}

void ConsoleDriver::erase_in_display(int mode) {
  const int row = plane_.cursor_row;
  // Modes 0 and 1 include the cursor's own cell and leave the cursor and a pending wrap as they
  // are; mode 2 also sends the cursor home.
  if (mode == 0) {
    blank_columns(row, plane_.cursor_column, last_column);
    for (int below = row + 1; below <= last_row; ++below) blank_columns(below, 0, last_column);
  } else if (mode == 1) {
    for (int above = 0; above < row; ++above) blank_columns(above, 0, last_column);
    blank_columns(row, 0, plane_.cursor_column);
  } else if (mode == 2) {
    plane_.clear();
    plane_.cursor_column = 0;
    plane_.cursor_row = 0;
    pending_wrap_ = false;
  }
}

void ConsoleDriver::erase_in_line(int mode) {
  const int row = plane_.cursor_row;
  if (mode == 0) blank_columns(row, plane_.cursor_column, last_column);
  if (mode == 1) blank_columns(row, 0, plane_.cursor_column);
  if (mode == 2) blank_columns(row, 0, last_column);
}

void ConsoleDriver::shift_jis_trail(uint8_t byte) {
  // Reset first, since ground() may start an escape or another double-byte character from the
  // rejected byte.
  state_ = State::Ground;
  if (is_trail_byte(byte)) {
    put_double(shift_jis_to_jis(lead_byte_, byte));
  } else {
    ground(byte);  // the lead byte is dropped
  }
}

void ConsoleDriver::control(uint8_t byte) {
  int& column = plane_.cursor_column;
  int& row = plane_.cursor_row;
  switch (byte) {
    case '\n':  // DOS sends a line feed to the console as carriage return and line feed
      // Dropping the pending wrap makes a line feed after a full row advance one row, not two.
      pending_wrap_ = false;
      new_line();
      break;
    case '\r':
      pending_wrap_ = false;
      column = 0;
      break;
    case 0x08:
      pending_wrap_ = false;
      column = std::max(column - 1, 0);
      break;
    case '\t':
      pending_wrap_ = false;
      // Tab stops are every 8 columns: column 3 goes to 8, and column 8 to 16.
      column = std::min((column / 8 + 1) * 8, last_column);
      break;
    case 0x0B:
      pending_wrap_ = false;
      row = std::max(row - 1, 0);
      break;
    case 0x0C:
      pending_wrap_ = false;
      column = std::min(column + 1, last_column);
      break;
    case 0x1E:
      pending_wrap_ = false;
      column = 0;
      row = 0;
      break;
    case 0x1A: erase_in_display(2); break;
    default: break;  // the beep (0x07) and every other control byte show nothing
  }
}

void ConsoleDriver::put_single(uint8_t code) {
  resolve_pending_wrap();
  const int column = plane_.cursor_column;
  const int row = plane_.cursor_row;
  // Must come before the cell is overwritten, as it reads the old kind to find the partner.
  detach_halves(column, row);
  plane_.cell(column, row) = TextCell{code, CellKind::Single, attribute_};
  if (column == last_column) {
    // Wrapping waits for the next character, so filling the bottom row's last cell does not scroll
    // at once.
    pending_wrap_ = true;
  } else {
    plane_.cursor_column = column + 1;
  }
}

void ConsoleDriver::put_double(uint16_t jis_code) {
  resolve_pending_wrap();
  // The skipped last cell keeps what it held.
  if (plane_.cursor_column == last_column) new_line();  // no room for both halves
  const int column = plane_.cursor_column;
  const int row = plane_.cursor_row;
  detach_halves(column, row);
  // The new character may cover the left half of an old one at column + 1, whose right half at
  // column + 2 is then blanked.
  detach_halves(column + 1, row);
  plane_.cell(column, row) = TextCell{jis_code, CellKind::LeftHalf, attribute_};
  plane_.cell(column + 1, row) = TextCell{jis_code, CellKind::RightHalf, attribute_};
  if (column + 1 == last_column) {
    plane_.cursor_column = last_column;
    pending_wrap_ = true;
  } else {
    plane_.cursor_column = column + 2;
  }
}

void ConsoleDriver::resolve_pending_wrap() {
  if (!pending_wrap_) return;
  pending_wrap_ = false;
  new_line();
}

void ConsoleDriver::new_line() {
  plane_.cursor_column = 0;
  line_feed();
}

void ConsoleDriver::line_feed() {
  // Below the scrolling rows (row 25 while the function-key row is shown) the cursor stays.
  if (plane_.cursor_row == bottom_row()) {
    scroll_up();
  } else if (plane_.cursor_row < last_row) {
    ++plane_.cursor_row;
  }
}

void ConsoleDriver::scroll_up() {
  const int bottom = bottom_row();
  TextCell* const top = &plane_.cell(0, 0);
  constexpr std::ptrdiff_t columns = TextPlane::columns;
  // Moves rows 1 to bottom up by one, treating the cells as one contiguous block in row order. The
  // ranges overlap, which std::copy allows because the destination starts before the source.
  std::copy(top + columns, top + (bottom + 1) * columns, top);
  // Stops after the bottom row, so a visible function-key row below it is not changed.
  std::fill(top + bottom * columns, top + (bottom + 1) * columns, TextCell{});
}

void ConsoleDriver::blank_columns(int row, int first_column, int last_column_blanked) {
  for (int column = first_column; column <= last_column_blanked; ++column) plane_.cell(column, row) = TextCell{};
  // A range may cut a character at either edge. Blanking from column 5 a character in columns 4
  // and 5 leaves its left half in column 4, which becomes a space.
  if (first_column > 0 && plane_.cell(first_column - 1, row).kind == CellKind::LeftHalf) {
    blank_half(plane_.cell(first_column - 1, row));
  }
  if (last_column_blanked < last_column && plane_.cell(last_column_blanked + 1, row).kind == CellKind::RightHalf) {
    blank_half(plane_.cell(last_column_blanked + 1, row));
  }
}

// Blanks the other half of whatever character the cell holds, but leaves the cell itself for the
// caller to overwrite. A single-width cell needs nothing.
void ConsoleDriver::detach_halves(int column, int row) {
  const CellKind kind = plane_.cell(column, row).kind;
  if (kind == CellKind::LeftHalf && column < last_column) blank_half(plane_.cell(column + 1, row));
  if (kind == CellKind::RightHalf && column > 0) blank_half(plane_.cell(column - 1, row));
}

int ConsoleDriver::bottom_row() const { return plane_.function_row_visible ? last_row - 1 : last_row; }

}  // namespace machine

#include "host/screen_tracker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "machine/machine.h"
#include "machine/palette.h"

namespace host {

namespace {

constexpr auto palette = machine::graphics_palette_rgb();
constexpr int width = ScreenTracker::width;
constexpr int height = ScreenTracker::height;
constexpr int cell_width = width / machine::TextPlane::columns;
constexpr int cell_height = height / machine::TextPlane::rows;
// The graphics are compared in pieces of a text cell's width.
constexpr int piece = 8;
constexpr std::size_t screen_pixels = std::size_t{width} * height;

}  // namespace

ScreenTracker::ChangedParts::ChangedParts() {
  rects_.reserve(max_rects);
  clear();
}

void ScreenTracker::ChangedParts::clear() {
  first_.fill(width);
  end_.fill(0);
  any_ = false;
}

void ScreenTracker::ChangedParts::add(int first_row, int end_row, int first_column, int end_column) {
  first_row = std::max(first_row, 0);
  end_row = std::min(end_row, height);
  first_column = std::max(first_column, 0);
  end_column = std::min(end_column, width);
  if (first_row >= end_row || first_column >= end_column) return;
  for (int y = first_row; y < end_row; ++y) {
    first_[y] = std::min(first_[y], static_cast<int16_t>(first_column));
    end_[y] = std::max(end_[y], static_cast<int16_t>(end_column));
  }
  any_ = true;
}

// Consecutive rows share a rectangle while that costs fewer pixels than a rectangle of their
// own (counted as pixels_per_rect more); past max_rects the last one takes in the rest.
std::span<const machine::ScreenRect> ScreenTracker::ChangedParts::rects() {
  rects_.clear();
  if (!any_) return rects_;
  for (int y = 0; y < height; ++y) {
    if (first_[y] >= end_[y]) continue;
    const int first = first_[y];
    const int end = end_[y];
    if (!rects_.empty()) {
      machine::ScreenRect& last = rects_.back();
      const int joined_first = std::min(last.first_column, first);
      const int joined_end = std::max(last.end_column, end);
      const long joined = static_cast<long>(y + 1 - last.first_row) * (joined_end - joined_first);
      const long apart = static_cast<long>(last.end_row - last.first_row) * (last.end_column - last.first_column) +
                         (end - first) + pixels_per_rect;
      if ((last.end_row == y && joined <= apart) || rects_.size() == max_rects) {
        last = machine::ScreenRect{last.first_row, y + 1, joined_first, joined_end};
        continue;
      }
    }
    rects_.push_back(machine::ScreenRect{y, y + 1, first, end});
  }
  return rects_;
}

ScreenTracker::ScreenTracker() : last_graphics_(screen_pixels), pixels_(screen_pixels), row_(width) {
  last_text_.function_row_visible = false;  // its cells hold what the monitor shows, function row and all
}

bool ScreenTracker::present_due(const machine::Machine& machine) const {
  if (!composed_valid_ || machine.screen_generation() != shown_generation_) return true;
  return shown_blinks_ && machine::blink_phase(machine.now_ms()) != shown_phase_;
}

void ScreenTracker::add_cells(int row, int first_column, int end_column) {
  const machine::ScreenRect cells{row * cell_height, (row + 1) * cell_height, std::max(0, first_column) * cell_width,
                                  std::min(machine::TextPlane::columns, end_column) * cell_width};
  writes_.push_back(cells);
  changed_.add(cells.first_row, cells.end_row, cells.first_column, cells.end_column);
}

void ScreenTracker::compare(const machine::TextPlane& text, std::span<const uint8_t> graphics,
                            machine::ScreenRect drawn, bool all) {
  const uint8_t* plane = graphics.data();
  uint8_t* copy = last_graphics_.data();
  if (all) {
    std::memcpy(copy, plane, last_graphics_.size());
  } else {
    // Only the part drawn on since the last present can differ from the copy. Each run of
    // changed pieces of a row is copied, composed and written, and the row's span is sent.
    const int first_piece = drawn.first_column / piece;
    const int end_piece = (drawn.end_column + piece - 1) / piece;
    for (int y = drawn.first_row; y < drawn.end_row; ++y) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * width;
      const uint8_t* now = plane + at;
      uint8_t* before = copy + at;
      int run = -1;  // where the open run of changed pieces began
      for (int p = first_piece; p <= end_piece; ++p) {
        const std::ptrdiff_t x = static_cast<std::ptrdiff_t>(p) * piece;
        const bool differs = p < end_piece && std::memcmp(now + x, before + x, piece) != 0;
        if (differs && run < 0) run = p;
        if (differs || run < 0) continue;
        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(run) * piece;
        std::memcpy(before + from, now + from, static_cast<std::size_t>(x - from));
        writes_.push_back(machine::ScreenRect{y, y + 1, run * piece, p * piece});
        changed_.add(y, y + 1, run * piece, p * piece);
        run = -1;
      }
    }
  }
  shown_blinks_ = machine::follows_blink_phase(text);
  for (int row = 0; row < machine::TextPlane::rows; ++row) {
    int run = -1;  // where the open run of changed cells began
    bool plain = !text.cursor_visible || text.cursor_row != row;
    // Only the last row can show something other than its cells (the function-key row).
    const bool cells_shown = !text.function_row_visible || row != machine::TextPlane::rows - 1;
    for (int column = 0; column < machine::TextPlane::columns; ++column) {
      const machine::TextCell cell = cells_shown ? text.cell(column, row) : text.visible_cell(column, row);
      plain = plain && cell.kind == machine::CellKind::Single && cell.code == 0x20 && !cell.attribute.reverse &&
              !cell.attribute.underline && !cell.attribute.vertical_line;
      machine::TextCell& last = last_text_.cell(column, row);
      if (!(cell == last)) {
        last = cell;
        if (run < 0) run = column;
      } else if (run >= 0) {
        add_cells(row, run, column);
        run = -1;
      }
    }
    if (run >= 0) add_cells(row, run, machine::TextPlane::columns);
    text_row_plain_[static_cast<std::size_t>(row)] = plain;
  }
  if (text.cursor_visible != last_text_.cursor_visible || text.cursor_row != last_text_.cursor_row ||
      text.cursor_column != last_text_.cursor_column) {
    if (last_text_.cursor_visible) add_cursor(last_text_.cursor_column, last_text_.cursor_row);
    if (text.cursor_visible) add_cursor(text.cursor_column, text.cursor_row);
    last_text_.cursor_visible = text.cursor_visible;
    last_text_.cursor_row = text.cursor_row;
    last_text_.cursor_column = text.cursor_column;
  }
}

ScreenTracker::Changes ScreenTracker::present(machine::Machine& machine) {
  shown_generation_ = machine.screen_generation();
  const double now_ms = machine.now_ms();
  const int64_t phase = machine::blink_phase(now_ms);
  const bool all = !composed_valid_;
  const bool blinked_before = shown_blinks_;
  changed_.clear();
  writes_.clear();
  // Under the machine's lock only the planes are compared with the copies, and what differs
  // copied; the copies are composed after the lock is let go. The box is taken before the
  // copy: what is drawn after it is in the next one.
  const machine::ScreenRect drawn = machine.take_graphics_drawn();
  machine.inspect_screen(
      [&](const machine::TextPlane& text, std::span<const uint8_t> graphics) { compare(text, graphics, drawn, all); });
  // A new blink phase changes the blinking cells and the cursor only.
  if (phase != shown_phase_ && (shown_blinks_ || blinked_before) && !all) {
    for (int row = 0; row < machine::TextPlane::rows; ++row) {
      for (int column = 0; column < machine::TextPlane::columns; ++column) {
        const machine::TextAttribute& attribute = last_text_.cell(column, row).attribute;
        if (attribute.blink && !attribute.secret) add_cells(row, column, column + 1);
      }
    }
    if (last_text_.cursor_visible) add_cursor(last_text_.cursor_column, last_text_.cursor_row);
  }
  if (all) {
    writes_.clear();
    writes_.push_back(machine::ScreenRect{0, height, 0, width});
    changed_.add(0, height, 0, width);
  }
  shown_phase_ = phase;
  composed_valid_ = true;
  // A row that text has just come to is composed whole: while it showed the graphics alone,
  // its row of pixels_ was not kept.
  for (int row = 0; row < machine::TextPlane::rows; ++row) {
    const auto at = static_cast<std::size_t>(row);
    if (!all && !text_row_plain_[at] && text_row_was_plain_[at]) {
      machine::compose_screen_rect(last_text_, last_graphics_, now_ms, pixels_,
                                   machine::ScreenRect{row * cell_height, (row + 1) * cell_height, 0, width});
    }
  }
  text_row_was_plain_ = text_row_plain_;
  for (const machine::ScreenRect& rect : writes_) {
    const bool plain =
        rect.end_row - rect.first_row == 1 && text_row_plain_[static_cast<std::size_t>(rect.first_row / cell_height)];
    if (!plain) machine::compose_screen_rect(last_text_, last_graphics_, now_ms, pixels_, rect);
  }
  return Changes{writes_, changed_.rects(), all};
}

const uint32_t* ScreenTracker::row(int y, int first_column, int end_column) {
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * width;
  if (!text_row_plain_[static_cast<std::size_t>(y / cell_height)]) return pixels_.data() + at;
  const uint8_t* in = last_graphics_.data() + at;
  for (int x = first_column; x < end_column; ++x) row_[static_cast<std::size_t>(x)] = palette[in[x] & 15];
  return row_.data();
}

}  // namespace host

/*
 * Composes the 640 x 400 picture: graphics pixels go through the palette first, then text cells
 * are drawn over them, and pixels a cell leaves unlit keep the graphics. The compose functions all
 * end in compose_screen_rect, which clips its half-open rectangle to the screen and touches
 * nothing outside it. Blinking and the cursor depend on machine time, so follows_blink_phase tells
 * whether an unchanged text plane still needs redrawing as time passes.
 */
#include "machine/screen.h"

#include <algorithm>
#include <array>

#include "font.h"
#include "machine/graphics_plane.h"
#include "machine/palette.h"

namespace machine {

namespace {

constexpr int cell_width = 8;
constexpr int cell_height = 16;
constexpr auto palette = graphics_palette_rgb();

// The 8 pixels of one glyph row of a cell, bit 7 leftmost.
uint8_t glyph_row(const TextCell& cell, int y) {
  switch (cell.kind) {
    case CellKind::Single: return font::half_width_glyph(static_cast<uint8_t>(cell.code))[y];
    case CellKind::LeftHalf:
    case CellKind::RightHalf: {
      const uint16_t* glyph = font::full_width_glyph(cell.code);
      if (glyph == nullptr) return 0;
      // A full-width row is 16 bits: the high byte is the left half, the low byte the right. Each
      // half looks the glyph up by its own cell's code.
      return static_cast<uint8_t>(cell.kind == CellKind::LeftHalf ? glyph[y] >> 8 : glyph[y] & 0xFF);
    }
  }
  return 0;
}

}  // namespace

bool follows_blink_phase(const TextPlane& text) {
  if (text.cursor_visible) return true;
  for (int row = 0; row < TextPlane::rows; ++row) {
    for (int column = 0; column < TextPlane::columns; ++column) {
      const TextAttribute attribute = text.visible_cell(column, row).attribute;
      // A secret cell's glyph is blank in every phase, so its blinking changes nothing.
      if (attribute.blink && !attribute.secret) return true;
    }
  }
  return false;
}

void compose_screen(const TextPlane& text, std::span<const uint8_t> graphics, double machine_time_ms,
                    std::span<uint32_t> out) {
  compose_screen_rows(text, graphics, machine_time_ms, out, 0, GraphicsPlane::height);
}

void compose_screen_rows(const TextPlane& text, std::span<const uint8_t> graphics, double machine_time_ms,
                         std::span<uint32_t> out, int first_row, int end_row) {
  compose_screen_rect(text, graphics, machine_time_ms, out, ScreenRect{first_row, end_row, 0, GraphicsPlane::width});
}

void compose_screen_rect(const TextPlane& text, std::span<const uint8_t> graphics, double machine_time_ms,
                         std::span<uint32_t> out, ScreenRect rect) {
  constexpr std::size_t screen_pixels = std::size_t{GraphicsPlane::width} * GraphicsPlane::height;
  // Both buffers must hold the whole screen even for a small rectangle, since they are indexed by
  // screen position.
  if (out.size() < screen_pixels || graphics.size() < screen_pixels) return;
  const int first_row = std::max(rect.first_row, 0);
  const int end_row = std::min(rect.end_row, GraphicsPlane::height);
  const int first_column = std::max(rect.first_column, 0);
  const int end_column = std::min(rect.end_column, GraphicsPlane::width);
  if (first_row >= end_row || first_column >= end_column) return;

  for (int y = first_row; y < end_row; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * GraphicsPlane::width;
    const uint8_t* in = graphics.data() + at;
    uint32_t* target = out.data() + at;
    for (int x = first_column; x < end_column; ++x) target[x] = palette[in[x] & 15];
  }

  const int64_t phase = blink_phase(machine_time_ms);
  // Blinking glyphs vanish for one phase in four, while the cursor alternates every phase.
  const bool blink_hidden = phase % 4 == 3;
  const bool cursor_lit = text.cursor_visible && phase % 2 == 0;

  for (int row = first_row / cell_height; row < TextPlane::rows && row * cell_height < end_row; ++row) {
    const int first_y = std::max(0, first_row - row * cell_height);
    const int end_y = std::min(cell_height, end_row - row * cell_height);
    for (int column = first_column / cell_width; column * cell_width < end_column; ++column) {
      const TextCell cell = text.visible_cell(column, row);
      const TextAttribute& attribute = cell.attribute;
      // On a double-byte character the cursor covers both halves, whichever one it stands on.
      const bool cursor_here =
          cursor_lit && row == text.cursor_row &&
          (column == text.cursor_column || (cell.kind == CellKind::RightHalf && column == text.cursor_column + 1) ||
           (cell.kind == CellKind::LeftHalf && column + 1 == text.cursor_column));
      const bool blank_glyph = attribute.secret || (attribute.blink && blink_hidden);
      // A blank cell with reverse, a line or the cursor still lights pixels, so it can't be
      // skipped.
      const bool plain_blank = !attribute.reverse && !attribute.underline && !attribute.vertical_line && !cursor_here &&
                               (blank_glyph || (cell.kind == CellKind::Single && cell.code == 0x20));
      if (plain_blank) continue;  // nothing drawn: the graphics show through

      const uint32_t colour = text_rgb(attribute.colour);
      for (int y = first_y; y < end_y; ++y) {
        uint8_t bits = blank_glyph ? 0 : glyph_row(cell, y);
        // The order matters: lines are added before the inversions, so reverse turns them dark
        // too, and the cursor on a reversed cell inverts it back to normal.
        if (attribute.underline && y == cell_height - 1) bits = 0xFF;
        if (attribute.vertical_line) bits |= 0x80;
        if (attribute.reverse) bits = static_cast<uint8_t>(~bits);
        if (cursor_here) bits = static_cast<uint8_t>(~bits);
        if (bits == 0) continue;
        const std::size_t line = static_cast<std::size_t>(row) * cell_height + y;
        uint32_t* target = out.data() + line * GraphicsPlane::width + static_cast<std::size_t>(column) * cell_width;
        // The cell's pixels inside the rectangle's columns.
        const int first_x = std::max(0, first_column - column * cell_width);
        const int end_x = std::min(cell_width, end_column - column * cell_width);
        for (int x = first_x; x < end_x; ++x) {
          // Bit 7 is the cell's leftmost pixel, so 0x81 lights x 0 and 7.
          if (bits & (0x80 >> x)) target[x] = colour;
        }
      }
    }
  }
}

}  // namespace machine

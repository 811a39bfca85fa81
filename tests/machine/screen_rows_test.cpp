// Composing part of the screen: the rows (or the rectangle) asked for come out exactly as a
// whole compose makes them, at every blink phase, and no other pixel is written. Which screens
// follow the phase.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "machine/graphics_plane.h"
#include "machine/screen.h"
#include "machine/text_plane.h"

namespace machine {
namespace {

constexpr int width = GraphicsPlane::width;
constexpr int height = GraphicsPlane::height;
constexpr uint32_t untouched = 0xDEADBEEF;

// Graphics in several colours and text with every attribute, a double-byte character and
// the cursor, so that each part of the composer shows in some rows.
void fill_planes(TextPlane& text, GraphicsPlane& graphics) {
  graphics.clear(1);
  for (int i = 0; i < 40; ++i) {
    graphics.line(Vertex{i * 16, 0}, Vertex{639 - i * 7, 399}, static_cast<uint8_t>(i % 16));
  }
  const Vertex triangle[] = {{100, 30}, {500, 200}, {50, 390}, {100, 30}};
  graphics.fill_polygon(triangle, 4, 7);
  for (int row = 0; row < TextPlane::rows; ++row) {
    for (int column = 0; column < TextPlane::columns; ++column) {
      TextCell& cell = text.cell(column, row);
      cell.code = static_cast<uint16_t>(0x21 + (row * 7 + column) % 90);
      cell.attribute.colour = static_cast<TextColour>((row + column) % 8);
      cell.attribute.reverse = column % 11 == 3;
      cell.attribute.blink = column % 5 == 1;
      cell.attribute.underline = row % 3 == 1 && column % 2 == 0;
      cell.attribute.secret = column % 13 == 7;
      cell.attribute.vertical_line = column % 9 == 4;
      if (column % 6 == 5) cell.code = 0x20;
    }
  }
  text.cell(40, 10) = TextCell{0x3021, CellKind::LeftHalf, {}};
  text.cell(41, 10) = TextCell{0x3021, CellKind::RightHalf, {}};
  text.cursor_visible = true;
  text.cursor_column = 41;
  text.cursor_row = 10;
}

TEST(ScreenRows, ComposeExactlyTheRowsAskedFor) {
  TextPlane text;
  GraphicsPlane graphics;
  fill_planes(text, graphics);
  struct Range {
    int first_row;
    int end_row;
  };
  // Whole screen, single rows, ranges inside one text row and across text rows, the edges,
  // empty and reversed ranges, and ranges reaching past the screen (clipped to it).
  const Range ranges[] = {{0, height}, {0, 1},     {15, 17}, {16, 32},   {7, 9},     {159, 177}, {399, 400},
                          {100, 100},  {200, 150}, {-5, 3},  {390, 450}, {383, 400}, {1, 399}};
  // Every blink phase: the cursor lit and dark, blinking text shown and hidden.
  const double times_ms[] = {0.0, blink_phase_ms * 1.5, blink_phase_ms * 2.5, blink_phase_ms * 3.5};
  for (const double time_ms : times_ms) {
    std::vector<uint32_t> whole(width * height);
    compose_screen(text, graphics.pixels(), time_ms, whole);
    for (const Range& range : ranges) {
      SCOPED_TRACE(::testing::Message() << "rows " << range.first_row << ".." << range.end_row << " at " << time_ms
                                        << " ms");
      std::vector<uint32_t> part(width * height, untouched);
      compose_screen_rows(text, graphics.pixels(), time_ms, part, range.first_row, range.end_row);
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        const bool asked = y >= range.first_row && y < range.end_row;
        for (int x = 0; x < width; ++x) {
          const uint32_t expected = asked ? whole[y * width + x] : untouched;
          if (part[y * width + x] != expected && wrong++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << part[y * width + x] << " instead of "
                          << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Composed band by band in the window's order, the rows make the same screen as one compose.
TEST(ScreenRows, BandsMakeTheWholeScreen) {
  TextPlane text;
  GraphicsPlane graphics;
  fill_planes(text, graphics);
  std::vector<uint32_t> whole(width * height);
  compose_screen(text, graphics.pixels(), blink_phase_ms * 3.5, whole);
  std::vector<uint32_t> bands(width * height, untouched);
  for (int first = 0; first < height; first += 37) {
    compose_screen_rows(text, graphics.pixels(), blink_phase_ms * 3.5, bands, first, first + 37);
  }
  EXPECT_TRUE(bands == whole);
}

// A screen said not to follow the blink phase composes the same at all four phases; one said
// to follow it (here always with something to show) composes differently at some phase.
TEST(ScreenBlink, FollowsThePhaseExactlyWhenThePictureChangesWithIt) {
  struct Case {
    const char* name;
    void (*set_up)(TextPlane&);
    bool follows;
  };
  const Case cases[] = {
      {"plain letters", [](TextPlane&) {}, false},
      {"the cursor shown", [](TextPlane& t) { t.cursor_visible = true; }, true},
      {"a blinking letter", [](TextPlane& t) { t.cell(3, 5).attribute.blink = true; }, true},
      {"a blinking secret letter",
       [](TextPlane& t) {
         t.cell(3, 5).attribute.blink = true;
         t.cell(3, 5).attribute.secret = true;
       },
       false},
      {"a blinking letter under the function-key labels",
       [](TextPlane& t) {
         t.function_row_visible = true;
         t.cell(3, TextPlane::rows - 1).attribute.blink = true;
       },
       false},
      {"a blinking letter on the last row with the labels hidden",
       [](TextPlane& t) {
         t.function_row_visible = false;
         t.cell(3, TextPlane::rows - 1).attribute.blink = true;
       },
       true},
  };
  GraphicsPlane graphics;
  graphics.clear(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextPlane text;
    text.cursor_visible = false;
    text.cursor_column = 3;
    text.cursor_row = 5;
    for (int row = 0; row < TextPlane::rows; ++row) {
      for (int column = 0; column < TextPlane::columns; ++column) {
        text.cell(column, row).code = static_cast<uint16_t>('A' + (row + column) % 26);
      }
    }
    c.set_up(text);
    EXPECT_EQ(follows_blink_phase(text), c.follows);
    std::vector<uint32_t> first(width * height);
    compose_screen(text, graphics.pixels(), 0.0, first);
    bool changes = false;
    for (int phase = 1; phase < 4; ++phase) {
      std::vector<uint32_t> later(width * height);
      compose_screen(text, graphics.pixels(), blink_phase_ms * (phase + 0.5), later);
      changes = changes || later != first;
    }
    EXPECT_EQ(changes, c.follows);
  }
}

TEST(ScreenRows, ComposeExactlyTheRectangleAskedFor) {
  TextPlane text;
  GraphicsPlane graphics;
  fill_planes(text, graphics);
  const std::span<const uint8_t> indices(graphics.data(), std::size_t{width} * height);
  // Whole screen; columns on and off the text cells' 8-pixel edges (through the double-byte
  // character and the cursor at row 10); single pixels; the edges; empty and reversed
  // rectangles; rectangles reaching past the screen (clipped to it).
  const ScreenRect rects[] = {{0, height, 0, width}, {160, 176, 323, 333}, {160, 176, 320, 336}, {161, 162, 329, 330},
                              {0, 400, 7, 9},        {390, 450, 630, 700}, {-5, 3, -9, 2},       {15, 33, 1, 639},
                              {100, 100, 0, 640},    {0, 400, 300, 300},   {50, 40, 10, 20},     {399, 400, 639, 640}};
  const double times_ms[] = {0.0, blink_phase_ms * 1.5, blink_phase_ms * 2.5, blink_phase_ms * 3.5};
  for (const double time_ms : times_ms) {
    std::vector<uint32_t> whole(width * height);
    compose_screen(text, graphics.pixels(), time_ms, whole);
    for (const ScreenRect& rect : rects) {
      SCOPED_TRACE(::testing::Message() << "rows " << rect.first_row << ".." << rect.end_row << " columns "
                                        << rect.first_column << ".." << rect.end_column << " at " << time_ms << " ms");
      std::vector<uint32_t> part(width * height, untouched);
      compose_screen_rect(text, indices, time_ms, part, rect);
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const bool asked = y >= rect.first_row && y < rect.end_row && x >= rect.first_column && x < rect.end_column;
          const uint32_t expected = asked ? whole[y * width + x] : untouched;
          if (part[y * width + x] != expected && wrong++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << part[y * width + x] << " instead of "
                          << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
}  // namespace machine

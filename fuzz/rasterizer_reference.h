#pragma once
// The reference that rasterizer_fuzz checks the graphics plane against: the line and fill rules
// written out directly, one exact division per pixel or crossing, plus the checks of a drawn plane.
//
// This file is built without the fuzzer's coverage instrumentation: its branches say nothing
// about the code under test, and tracing them would cost more than the drawing itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/graphics_plane.h"

namespace fuzz {

constexpr int plane_width = machine::GraphicsPlane::width;
constexpr int plane_height = machine::GraphicsPlane::height;

// The expected pixels, and the band of rows that drawing may have changed since the last reset.
class ReferencePlane {
 public:
  ReferencePlane();

  // The line rule, evaluated afresh at each major coordinate on the screen: from the end with
  // the smaller major coordinate, the minor offset after k steps is minor_extent * k / major_extent
  // rounded to nearest, halves away from that end.
  void line(machine::Vertex a, machine::Vertex b, uint8_t colour);

  // Even-odd fill of the closed list: on each row, the edges that cross it (upper end included,
  // lower end not) each give the first pixel at or right of the crossing; pixels are filled from
  // the first such column to the second, the third to the fourth, and so on. Then the border
  // through consecutive vertices.
  void polygon(std::span<const machine::Vertex> vertices, uint8_t fill_colour, uint8_t border_colour);

  const uint8_t* data() const { return pixels_.data(); }
  uint8_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * plane_width + x]; }

  // Rows from first_row up to end_row may differ from the background; the rest do not.
  int first_row() const { return first_row_; }
  int end_row() const { return end_row_; }

  // Back to the background everywhere, in time proportional to the band drawn on.
  void reset(uint8_t background);

 private:
  void set(int64_t x, int64_t y, uint8_t colour);
  void touch_rows(int64_t first, int64_t end);

  std::array<uint8_t, static_cast<std::size_t>(plane_width) * plane_height> pixels_{};
  int first_row_ = plane_height;
  int end_row_ = 0;
};

// Whether every byte is the value.
bool filled_with(std::span<const uint8_t> bytes, uint8_t value);

// Aborts with the first pixel where the plane and the reference differ, anywhere on the plane.
// Both started from the background everywhere, so only the reference's band of rows is
// compared pixel by pixel; the rows outside it are only checked to hold the background.
void expect_same(const machine::GraphicsPlane& plane, const ReferencePlane& expected, uint8_t background,
                 const char* what);

// Puts the background back over the reference's band of rows of a plane that expect_same
// accepted, which leaves it all background as clear() would, in time proportional to the band.
void restore_background(machine::GraphicsPlane& plane, const ReferencePlane& expected, uint8_t background);

}  // namespace fuzz

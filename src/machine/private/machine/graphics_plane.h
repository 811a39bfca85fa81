#pragma once
// The PC-9801 graphics plane: 640 x 400 pixels, each a colour index 0-15, and the
// rasterizer that draws lines and filled polygons on it with clipping to the screen.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/vertex.h"

namespace machine {

class GraphicsPlane {
 public:
  static constexpr int width = 640;
  static constexpr int height = 400;

  uint8_t pixel(int x, int y) const { return pixels_[y * width + x]; }
  const uint8_t* data() const { return pixels_.data(); }
  // Every pixel, row by row: what the screen composer takes.
  std::span<const uint8_t> pixels() const { return pixels_; }

  // Every pixel to the colour.
  void clear(uint8_t colour);

  // Draws the segment with both ends lit. The pixels lit on screen are exactly those
  // that the same segment drawn without clipping would light there, for any 32-bit ends.
  // Rule: the axis with the larger extent (x on a tie) steps one pixel at a time from the
  // end with the smaller coordinate on it; the other coordinate is the exact value rounded
  // to nearest, halves rounded away from that end. So A to B and B to A light the same pixels.
  void line(Vertex from, Vertex to, uint8_t colour);

  // Fills the polygon's interior (even-odd rule) in fill_colour, then draws its border
  // through the vertices in border_colour. The vertex list is taken as given, normally
  // closed (last equal to first). Fewer than 2 vertices draws nothing; any coordinates are safe.
  // A pixel is filled when its point lies inside, or on a left or top edge; the fill takes the
  // list as closed, the border joins only consecutive vertices.
  void fill_polygon(std::span<const Vertex> vertices, uint8_t fill_colour, uint8_t border_colour);

 private:
  void set_pixel(int x, int y, uint8_t colour) { pixels_[y * width + x] = colour; }
  std::array<uint8_t, std::size_t{width} * height> pixels_{};
};

}  // namespace machine

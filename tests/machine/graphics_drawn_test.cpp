// The box the machine keeps around what was drawn: every pixel that a clear, line or polygon
// changes lies inside it, it grows over several calls, and taking it starts a new, empty one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/machine.h"
#include "machine/machine_state.h"

namespace machine {
namespace {

constexpr int width = GraphicsPlane::width;
constexpr int height = GraphicsPlane::height;

// Copies the pixels out through inspect, so the picture taken before a draw stays as it was while
// the machine goes on drawing. Pixel (x, y) is at y * width + x.
std::vector<uint8_t> plane_of(const Machine& m) {
  std::vector<uint8_t> pixels(std::size_t{width} * height);
  inspect(m, [&](const TextPlane&, const GraphicsPlane& graphics, const auto&) {
    std::memcpy(pixels.data(), graphics.data(), pixels.size());
  });
  return pixels;
}

TEST(GraphicsDrawn, EveryChangedPixelIsInsideTheBox) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> draw;
    ScreenRect expected;  // the box, exactly
  };
  // The boxes are half-open, rows before columns: rows 30 to 390 and columns 50 to 500 of this
  // triangle give {30, 391, 50, 501}.
  const std::vector<Vertex> triangle = {{100, 30}, {500, 200}, {50, 390}, {100, 30}};
  const std::vector<Vertex> far_off = {{-70000, -5}, {70000, 10}, {5, 2'000'000'000}, {-70000, -5}};
  const std::vector<Vertex> outside = {{700, 10}, {900, 10}, {800, 300}, {700, 10}};
  const Case cases[] = {
      {"clear", [](Machine& m) { m.graphics_clear(3); }, {0, height, 0, width}},
      {"line right to left",
       [](Machine& m) {
         m.graphics_line({300, 20}, {12, 250}, 7);
       },
       {20, 251, 12, 301}},
      {"line through the corner",
       [](Machine& m) {
         m.graphics_line({-50, -50}, {10, 10}, 5);
       },
       {0, 11, 0, 11}},
      {"line off the screen",
       [](Machine& m) {
         m.graphics_line({-50, 500}, {900, 450}, 5);
       },
       {}},
      {"polygon", [&](Machine& m) { m.graphics_fill_polygon(triangle, 4, 7); }, {30, 391, 50, 501}},
      {"polygon far off, clipped", [&](Machine& m) { m.graphics_fill_polygon(far_off, 2, 9); }, {0, height, 0, width}},
      {"polygon off the screen", [&](Machine& m) { m.graphics_fill_polygon(outside, 2, 9); }, {}},
      {"two lines",
       [](Machine& m) {
         // Both lines use the colour the plane was cleared to, so no pixel changes its value, yet
         // the box must still grow to hold both: rows 10 to 399 and columns 10 to 630.
         m.graphics_line({10, 10}, {20, 30}, 1);
         m.graphics_line({600, 390}, {630, 399}, 1);
       },
       {10, 400, 10, 631}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m{MachineConfig{}};
    // The clear puts the whole screen in the box. Taking that box before the case draws leaves an
    // empty one, so the next box holds only what the case drew.
    m.graphics_clear(1);
    (void)m.take_graphics_drawn();
    const std::vector<uint8_t> before = plane_of(m);
    c.draw(m);
    const ScreenRect box = m.take_graphics_drawn();
    EXPECT_EQ(box, c.expected);
    const std::vector<uint8_t> after = plane_of(m);
    int outside_box = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool inside = y >= box.first_row && y < box.end_row && x >= box.first_column && x < box.end_column;
        // With an empty box no pixel counts as inside, so the off-screen cases also check that the
        // plane was left unchanged.
        if (!inside && before[y * width + x] != after[y * width + x]) ++outside_box;
      }
    }
    EXPECT_EQ(outside_box, 0);
    EXPECT_EQ(m.take_graphics_drawn(), ScreenRect{}) << "taken, the box starts empty";
  }
}

}  // namespace
}  // namespace machine

#pragma once
// A point on the graphics plane, as the drawing calls take it: x to the right, y down, any
// 32-bit values (drawing clips to the plane).
#include <cstdint>

namespace machine {

struct Vertex {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Vertex&) const = default;
};

}  // namespace machine

#include "machine/graphics_plane.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace machine {
namespace {

// Products of two 32-bit coordinate differences with a factor of two need more than 64 bits.
__extension__ using Int128 = __int128;

// Floor of a / b for b > 0.
constexpr Int128 floor_div(Int128 a, Int128 b) {
  const Int128 quotient = a / b;
  return (a % b < 0) ? quotient - 1 : quotient;
}

// Ceiling of a / b for a >= 0, b > 0.
constexpr int64_t ceil_div(Int128 a, Int128 b) { return static_cast<int64_t>((a + b - 1) / b); }

// Along a line that steps `major` pixels on its major axis and `minor` (>= 0, <= major) on the
// other, the minor offset after k steps is m(k) = floor((2 * minor * k + major) / (2 * major)).
// Returns the first k with m(k) >= target, or major + 1 when no step reaches it.
int64_t first_step_reaching(int64_t target, int64_t major, int64_t minor) {
  if (target <= 0) return 0;
  if (target > minor) return major + 1;
  // m(k) >= t  <=>  2 * minor * k >= major * (2t - 1).
  return ceil_div(Int128{major} * (2 * Int128{target} - 1), 2 * Int128{minor});
}

// One polygon edge as the scanline fill walks it, top to bottom: the exact crossing with the
// current row is x_floor + x_fraction / dy, with 0 <= x_fraction < dy.
struct Edge {
  int32_t first_row = 0;  // first row on screen that the edge crosses
  int32_t end_row = 0;    // one past the last such row
  int64_t x_floor = 0;
  int64_t x_fraction = 0;
  int64_t step_floor = 0;     // floor(dx / dy)
  int64_t step_fraction = 0;  // dx - step_floor * dy
  int64_t dy = 0;
  int32_t fill_from = 0;  // first pixel column at or right of the crossing, clamped to 0..640

  void update_fill_from() {
    const int64_t x = x_floor + (x_fraction > 0 ? 1 : 0);
    fill_from = static_cast<int32_t>(std::clamp<int64_t>(x, 0, GraphicsPlane::width));
  }
  void step() {
    x_floor += step_floor;
    x_fraction += step_fraction;
    if (x_fraction >= dy) {
      x_fraction -= dy;
      ++x_floor;
    }
    update_fill_from();
  }
};

// Sets up the edge a-b for the rows of the screen it crosses; false when it crosses none.
// Rows are taken half-open, from the upper end's row to just above the lower end's.
bool make_edge(Vertex a, Vertex b, Edge& edge) {
  if (a.y == b.y) return false;
  if (a.y > b.y) std::swap(a, b);
  const int64_t first_row = std::max<int64_t>(a.y, 0);
  const int64_t end_row = std::min<int64_t>(b.y, GraphicsPlane::height);
  if (first_row >= end_row) return false;
  const int64_t dx = int64_t{b.x} - a.x;
  const int64_t dy = int64_t{b.y} - a.y;
  edge.first_row = static_cast<int32_t>(first_row);
  edge.end_row = static_cast<int32_t>(end_row);
  edge.dy = dy;
  edge.step_floor = static_cast<int64_t>(floor_div(dx, dy));
  edge.step_fraction = dx - edge.step_floor * dy;
  const Int128 numerator = Int128{a.x} * dy + Int128{dx} * (first_row - a.y);
  const Int128 x_floor = floor_div(numerator, dy);
  edge.x_floor = static_cast<int64_t>(x_floor);
  edge.x_fraction = static_cast<int64_t>(numerator - x_floor * dy);
  edge.update_fill_from();
  return true;
}

// Polygons up to this many vertices are filled without touching the heap.
constexpr std::size_t inline_edges = 256;

}  // namespace

void GraphicsPlane::clear(uint8_t colour) { pixels_.fill(colour); }

void GraphicsPlane::line(Vertex from, Vertex to, uint8_t colour) {
  const int64_t dx = int64_t{to.x} - from.x;
  const int64_t dy = int64_t{to.y} - from.y;
  if (dx == 0 && dy == 0) {
    if (from.x >= 0 && from.x < width && from.y >= 0 && from.y < height) set_pixel(from.x, from.y, colour);
    return;
  }
  // Work in (major, minor) coordinates, starting from the end with the smaller major coordinate.
  const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  int64_t major_start = x_major ? from.x : from.y;
  int64_t minor_start = x_major ? from.y : from.x;
  int64_t major_delta = x_major ? dx : dy;
  int64_t minor_delta = x_major ? dy : dx;
  if (major_delta < 0) {
    major_start += major_delta;
    minor_start += minor_delta;
    major_delta = -major_delta;
    minor_delta = -minor_delta;
  }
  const int64_t minor_sign = minor_delta < 0 ? -1 : 1;
  const int64_t minor_extent = minor_delta * minor_sign;
  const int64_t major_size = x_major ? width : height;
  const int64_t minor_size = x_major ? height : width;

  // Steps whose major coordinate is on screen.
  int64_t first = std::max<int64_t>(0, -major_start);
  int64_t last = std::min<int64_t>(major_delta, major_size - 1 - major_start);
  // Steps whose minor coordinate is on screen: the offset m(k) is monotonic in k.
  const int64_t offset_low = minor_sign > 0 ? -minor_start : minor_start - (minor_size - 1);
  const int64_t offset_high = minor_sign > 0 ? minor_size - 1 - minor_start : minor_start;
  first = std::max(first, first_step_reaching(offset_low, major_delta, minor_extent));
  last = std::min(last, first_step_reaching(offset_high + 1, major_delta, minor_extent) - 1);
  if (first > last) return;

  // Bresenham from step `first`: remainder = (2 * minor * k + major) mod (2 * major).
  const int64_t remainder_step = 2 * minor_extent;
  const int64_t remainder_wrap = 2 * major_delta;
  const Int128 numerator = Int128{remainder_step} * first + major_delta;
  const auto offset = static_cast<int64_t>(numerator / remainder_wrap);
  auto remainder = static_cast<int64_t>(numerator % remainder_wrap);
  const int64_t major_at = major_start + first;
  const int64_t minor_at = minor_start + minor_sign * offset;
  const int64_t x = x_major ? major_at : minor_at;
  const int64_t y = x_major ? minor_at : major_at;
  const std::ptrdiff_t major_stride = x_major ? 1 : width;
  const std::ptrdiff_t minor_stride = static_cast<std::ptrdiff_t>(minor_sign) * (x_major ? width : 1);
  auto index = static_cast<std::ptrdiff_t>(y * width + x);
  for (int64_t k = first; k <= last; ++k) {
    pixels_[static_cast<std::size_t>(index)] = colour;
    index += major_stride;
    remainder += remainder_step;
    if (remainder >= remainder_wrap) {
      remainder -= remainder_wrap;
      index += minor_stride;
    }
  }
}

void GraphicsPlane::fill_polygon(std::span<const Vertex> vertices, uint8_t fill_colour, uint8_t border_colour) {
  const std::size_t count = vertices.size();
  if (count < 2) return;

  if (count >= 3) {
    std::array<Edge, inline_edges> edge_store{};
    std::array<int32_t, inline_edges> order_store{};
    std::array<int32_t, inline_edges> active_store{};
    std::vector<Edge> edge_heap;
    std::vector<int32_t> order_heap;
    std::vector<int32_t> active_heap;
    std::span<Edge> edges{edge_store};
    std::span<int32_t> order{order_store};
    std::span<int32_t> active{active_store};
    if (count > inline_edges) {
      edge_heap.resize(count);
      order_heap.resize(count);
      active_heap.resize(count);
      edges = edge_heap;
      order = order_heap;
      active = active_heap;
    }

    // The list is taken as closed: the last vertex joins the first.
    std::size_t edge_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (make_edge(vertices[i], vertices[(i + 1) % count], edges[edge_count])) ++edge_count;
    }
    // Edges in order of their first row.
    for (std::size_t i = 0; i < edge_count; ++i) {
      const auto edge = static_cast<int32_t>(i);
      std::size_t j = i;
      for (; j > 0 && edges[order[j - 1]].first_row > edges[edge].first_row; --j) order[j] = order[j - 1];
      order[j] = edge;
    }

    std::size_t next = 0;
    std::size_t active_count = 0;
    int32_t row = edge_count > 0 ? edges[order[0]].first_row : height;
    while (row < height && (next < edge_count || active_count > 0)) {
      if (active_count == 0) row = edges[order[next]].first_row;
      // Drop the edges that end above this row, take in those that start on it.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < active_count; ++i) {
        if (edges[active[i]].end_row > row) active[kept++] = active[i];
      }
      active_count = kept;
      for (; next < edge_count && edges[order[next]].first_row == row; ++next) active[active_count++] = order[next];
      // Keep the active edges sorted by crossing; from row to row the order seldom changes.
      for (std::size_t i = 1; i < active_count; ++i) {
        const int32_t edge = active[i];
        std::size_t j = i;
        for (; j > 0 && edges[active[j - 1]].fill_from > edges[edge].fill_from; --j) active[j] = active[j - 1];
        active[j] = edge;
      }
      uint8_t* const row_pixels = pixels_.data() + static_cast<std::ptrdiff_t>(row) * width;
      for (std::size_t i = 0; i + 1 < active_count; i += 2) {
        const int32_t from = edges[active[i]].fill_from;
        const int32_t to = edges[active[i + 1]].fill_from;
        if (to > from) std::memset(row_pixels + from, fill_colour, static_cast<std::size_t>(to - from));
      }
      for (std::size_t i = 0; i < active_count; ++i) edges[active[i]].step();
      ++row;
    }
  }

  for (std::size_t i = 0; i + 1 < count; ++i) line(vertices[i], vertices[i + 1], border_colour);
}

}  // namespace machine

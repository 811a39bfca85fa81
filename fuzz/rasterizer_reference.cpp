/*
 * Draws lines and filled polygons the slow, exact way in 128-bit integers, then compares a
 * graphics plane with the result. The reference keeps its own pixels and a half-open range of rows
 * that drawing has touched; reset, comparison and restoring all work from that range, so their
 * cost follows what was drawn. A round is reset, draw on both planes, expect_same, then
 * restore_background, and the range must survive until that last step. A mismatch prints the first
 * differing pixel and aborts the process.
 */
#include "rasterizer_reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzz {
namespace {

using machine::Vertex;

// Coordinate differences of 32-bit vertices reach almost 2^32, so a doubled product of two of them
// overflows 64 bits. __extension__ keeps pedantic builds quiet about the non-standard type.
__extension__ using Int128 = __int128;

bool fits_int64(Int128 value) {
  return value >= std::numeric_limits<int64_t>::min() && value <= std::numeric_limits<int64_t>::max();
}

// Floor of a / b for a >= 0, b > 0: in 64 bits when the numbers fit, as most do.
int64_t floor_div_nonnegative(Int128 a, Int128 b) {
  if (a <= std::numeric_limits<int64_t>::max() && b <= std::numeric_limits<int64_t>::max()) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) / static_cast<uint64_t>(b));
  }
  return static_cast<int64_t>(a / b);
}

// Ceiling of a / b for b > 0.
Int128 ceil_div(Int128 a, Int128 b) {
  // Division truncates toward zero, which already is the ceiling for a negative quotient, so only
  // a positive remainder adds one: 7 / 2 gives 3 remainder 1, hence 4, while -7 / 2 gives -3
  // remainder -1 and stays -3.
  if (fits_int64(a) && fits_int64(b)) {
    const auto a64 = static_cast<int64_t>(a);
    const auto b64 = static_cast<int64_t>(b);
    const int64_t quotient = a64 / b64;
    return (a64 % b64 > 0) ? quotient + 1 : quotient;
  }
  const Int128 quotient = a / b;
  return (a % b > 0) ? quotient + 1 : quotient;
}

}  // namespace

ReferencePlane::ReferencePlane() = default;

// Widens the range to cover [first, end). The empty range is first_row_ = plane_height with
// end_row_ = 0, so the first call after a reset sets both ends by plain min and max.
void ReferencePlane::touch_rows(int64_t first, int64_t end) {
  first_row_ = static_cast<int>(std::min<int64_t>(first_row_, first));
  end_row_ = static_cast<int>(std::max<int64_t>(end_row_, end));
}

// Clips here, while the coordinates are still 64 bits wide, so a far-off point cannot wrap onto
// the screen. Points off the screen leave the row range alone.
void ReferencePlane::set(int64_t x, int64_t y, uint8_t colour) {
  if (x < 0 || x >= plane_width || y < 0 || y >= plane_height) return;
  pixels_[static_cast<std::size_t>(y * plane_width + x)] = colour;
  touch_rows(y, y + 1);
}

// Rows outside the touched range are not written, so successive resets must use the same
// background for the whole plane to hold it.
void ReferencePlane::reset(uint8_t background) {
  if (first_row_ < end_row_) {
    std::memset(pixels_.data() + static_cast<std::size_t>(first_row_) * plane_width, background,
                static_cast<std::size_t>(end_row_ - first_row_) * plane_width);
  }
  first_row_ = plane_height;
  end_row_ = 0;
}

void ReferencePlane::line(Vertex a, Vertex b, uint8_t colour) {
  const int64_t dx = int64_t{b.x} - a.x;
  const int64_t dy = int64_t{b.y} - a.y;
  // A single point has no major extent, and the division below would be by zero.
  if (dx == 0 && dy == 0) {
    set(a.x, a.y, colour);
    return;
  }
  // Steps along the longer axis, x on a tie, giving one pixel for each step.
  const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  int64_t start_major = x_major ? a.x : a.y;
  int64_t start_minor = x_major ? a.y : a.x;
  int64_t end_major = x_major ? b.x : b.y;
  int64_t end_minor = x_major ? b.y : b.x;
  // Walking toward the larger major coordinate makes both directions light the same pixels, halves
  // included. From (0,0) to (2,1) the middle pixel is (1,1); walked from (2,1) without the swap it
  // would be (1,0).
  if (start_major > end_major) {
    std::swap(start_major, end_major);
    std::swap(start_minor, end_minor);
  }
  const int64_t major_extent = end_major - start_major;
  const int64_t minor_delta = end_minor - start_minor;
  const int64_t minor_sign = minor_delta < 0 ? -1 : 1;
  const Int128 minor_extent = minor_delta < 0 ? -Int128{minor_delta} : Int128{minor_delta};
  const int64_t major_size = x_major ? plane_width : plane_height;
  // Only the major coordinates on the screen: the work is proportional to the pixels lit.
  const int64_t first = std::max<int64_t>(start_major, 0);
  const int64_t last = std::min<int64_t>(end_major, major_size - 1);
  for (int64_t major = first; major <= last; ++major) {
    const Int128 k = major - start_major;
    // Rounds minor_extent * k / major_extent to nearest, halves away from start_minor. For (0,0)
    // to (4,2), k = 1 gives (4 + 4) / 8 = 1 and k = 3 gives (12 + 4) / 8 = 2.
    const int64_t offset = floor_div_nonnegative(2 * minor_extent * k + major_extent, 2 * Int128{major_extent});
    const int64_t minor = start_minor + minor_sign * offset;
    if (x_major) {
      set(major, minor, colour);
    } else {
      set(minor, major, colour);
    }
  }
}

// Fills by the even-odd rule between sorted crossings of the closed outline, then draws the border
// on top.
void ReferencePlane::polygon(std::span<const Vertex> vertices, uint8_t fill_colour, uint8_t border_colour) {
  const std::size_t count = vertices.size();
  if (count < 2) return;

  // Crossings bucketed by row, each edge visiting only the rows of the screen it crosses, so
  // the work is proportional to the crossings. The buffers keep their size from input to input.
  static std::vector<int64_t> crossings;
  static std::array<std::size_t, plane_height + 1> row_start;
  static std::array<std::size_t, plane_height> row_fill;
  row_start.fill(0);
  // The lower end is excluded, so a vertex shared by two edges running on downward counts once and
  // each row gets an even number of crossings.
  const auto rows_of = [](Vertex upper, Vertex lower, int64_t& first, int64_t& end) {
    first = std::max<int64_t>(upper.y, 0);
    end = std::min<int64_t>(lower.y, plane_height);
  };
  for (std::size_t i = 0; i < count; ++i) {
    Vertex upper = vertices[i];
    Vertex lower = vertices[(i + 1) % count];
    if (upper.y == lower.y) continue;
    if (upper.y > lower.y) std::swap(upper, lower);
    int64_t first = 0;
    int64_t end = 0;
    rows_of(upper, lower, first, end);
    // Counts sit one slot late so that the running sum turns them into starts: counts 2, 4, 2
    // become 0, 2, 6, 8.
    for (int64_t y = first; y < end; ++y) ++row_start[static_cast<std::size_t>(y) + 1];
  }
  for (std::size_t y = 0; y < plane_height; ++y) {
    row_start[y + 1] += row_start[y];
    row_fill[y] = row_start[y];
  }
  if (crossings.size() < row_start[plane_height]) crossings.resize(row_start[plane_height]);

  for (std::size_t i = 0; i < count; ++i) {
    Vertex upper = vertices[i];
    Vertex lower = vertices[(i + 1) % count];
    if (upper.y == lower.y) continue;
    if (upper.y > lower.y) std::swap(upper, lower);
    int64_t first = 0;
    int64_t end = 0;
    // Must yield the same rows as the counting pass, or crossings would spill into a neighbouring
    // row's slots.
    rows_of(upper, lower, first, end);
    const Int128 dy = int64_t{lower.y} - upper.y;
    const Int128 dx = int64_t{lower.x} - upper.x;
    for (int64_t y = first; y < end; ++y) {
      // The edge's x at row y over the common denominator dy, rounded up to the first pixel at or
      // right of it. From (0,0) to (3,2), row 1 gives ceil(3 / 2) = 2.
      const Int128 column = ceil_div(Int128{upper.x} * dy + dx * (Int128{y} - upper.y), dy);
      // Clamping keeps off-screen crossings, so the pairing holds; a span wholly off one side
      // collapses to nothing.
      crossings[row_fill[static_cast<std::size_t>(y)]++] =
          static_cast<int64_t>(std::clamp<Int128>(column, 0, plane_width));
    }
  }
  for (std::size_t y = 0; y < plane_height; ++y) {
    const auto begin = crossings.begin() + static_cast<std::ptrdiff_t>(row_start[y]);
    const auto end = crossings.begin() + static_cast<std::ptrdiff_t>(row_start[y + 1]);
    if (end - begin < 2) continue;
    std::sort(begin, end);
    uint8_t* const row = pixels_.data() + y * plane_width;
    // Each pair fills from the left column up to, but not including, the right one.
    for (auto at = begin; at + 1 < end; at += 2) {
      if (*at < *(at + 1)) std::fill(row + *at, row + *(at + 1), fill_colour);
    }
    touch_rows(static_cast<int64_t>(y), static_cast<int64_t>(y) + 1);
  }
  // The edge from the last vertex back to the first bounds the fill but gets no border.
  for (std::size_t i = 0; i + 1 < count; ++i) line(vertices[i], vertices[i + 1], border_colour);
}

bool filled_with(std::span<const uint8_t> bytes, uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t byte) { return byte == value; });
}

namespace {

constexpr std::size_t row_bytes = plane_width;

uint64_t word_at(const uint8_t* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether the rows hold only the value. Plain loops rather than memcmp: the sanitizer's memcmp
// checks the shadow of both whole ranges first, which cost more than the comparison.
bool rows_hold(const uint8_t* rows, std::size_t row_count, uint8_t value) {
  // The multiplication repeats the byte in all eight positions, so 0x5A becomes
  // 0x5A5A5A5A5A5A5A5A.
  const uint64_t pattern = 0x0101010101010101ULL * value;
  const std::size_t words = row_count * row_bytes / sizeof(uint64_t);
  uint64_t difference = 0;
  for (std::size_t i = 0; i < words; ++i) difference |= word_at(rows + i * sizeof(uint64_t)) ^ pattern;
  return difference == 0;
}

bool rows_equal(const uint8_t* a, const uint8_t* b, std::size_t row_count) {
  const std::size_t words = row_count * row_bytes / sizeof(uint64_t);
  uint64_t difference = 0;
  for (std::size_t i = 0; i < words; ++i) {
    difference |= word_at(a + i * sizeof(uint64_t)) ^ word_at(b + i * sizeof(uint64_t));
  }
  return difference == 0;
}

static_assert(row_bytes % sizeof(uint64_t) == 0, "rows are whole words");

}  // namespace

void expect_same(const machine::GraphicsPlane& plane, const ReferencePlane& expected, uint8_t background,
                 const char* what) {
  // With nothing drawn, first_row is plane_height and end_row is 0; the minimum makes both 0, and
  // the last check then covers the whole plane.
  const int first = std::min(expected.first_row(), expected.end_row());
  const int end = expected.end_row();
  const uint8_t* const pixels = plane.data();
  const auto row = [pixels](int y) { return pixels + static_cast<std::size_t>(y) * row_bytes; };
  const bool same = rows_hold(row(0), static_cast<std::size_t>(first), background) &&
                    rows_equal(row(first), expected.data() + static_cast<std::size_t>(first) * row_bytes,
                               static_cast<std::size_t>(end - first)) &&
                    rows_hold(row(end), static_cast<std::size_t>(plane_height - end), background);
  if (same) return;
  for (int y = 0; y < plane_height; ++y) {
    for (int x = 0; x < plane_width; ++x) {
      if (plane.pixel(x, y) != expected.pixel(x, y)) {
        std::fprintf(stderr, "rasterizer_fuzz: %s: pixel (%d, %d) is %d, the reference has %d\n", what, x, y,
                     plane.pixel(x, y), expected.pixel(x, y));
        std::abort();
      }
    }
  }
  // Reached when the pixels agree but the rows outside the range do not hold the given background,
  // so it still aborts.
  std::fprintf(stderr, "rasterizer_fuzz: %s: the planes differ\n", what);
  std::abort();
}

// Restores only the reference's rows, so it relies on expect_same having found background
// everywhere else.
void restore_background(machine::GraphicsPlane& plane, const ReferencePlane& expected, uint8_t background) {
  if (expected.first_row() >= expected.end_row()) return;
  // The plane's own bytes, which clear() would set; the object is not const.
  auto* const pixels = const_cast<uint8_t*>(plane.data());
  std::memset(pixels + static_cast<std::size_t>(expected.first_row()) * row_bytes, background,
              static_cast<std::size_t>(expected.end_row() - expected.first_row()) * row_bytes);
}

}  // namespace fuzz

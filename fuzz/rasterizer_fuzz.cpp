// Fuzzes the graphics plane's line and fill_polygon with any arguments, comparing every
// pixel with a reference written from the documented rules.
//
// Input: byte 0 chooses the operation (bit 0: polygon, else line) and the coordinate range
// (bits 1-2: 0 near the screen, 1 or 3 the whole signed 16-bit range that the graphics
// library passes, 2 the whole signed 32-bit range that the plane accepts); bytes 1 and 2
// are the colours; a polygon's vertex count (2 to 1024, the library's limit) follows as two
// bytes; then the coordinates, x before y, little-endian.
//
// The plane sits between guard blocks (and AddressSanitizer watches the heap around it), so
// a write off the pixel array is caught; the reference draws only on the screen by
// construction, so every pixel differing from it is a fault.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "machine/graphics_plane.h"

namespace {

using machine::GraphicsPlane;
using machine::Vertex;

__extension__ using Int128 = __int128;

constexpr int width = GraphicsPlane::width;
constexpr int height = GraphicsPlane::height;
constexpr int max_vertices = 1024;
constexpr uint8_t guard_byte = 0x5A;
constexpr uint8_t background = 0;

struct GuardedPlane {
  std::array<uint8_t, 4096> before{};
  GraphicsPlane plane;
  std::array<uint8_t, 4096> after{};
};

using Pixels = std::array<uint8_t, static_cast<std::size_t>(width) * height>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "rasterizer_fuzz: %s\n", what);
  std::abort();
}

void check_guards(const GuardedPlane& guarded) {
  const auto intact = [](const auto& guard) {
    return std::all_of(guard.begin(), guard.end(), [](uint8_t byte) { return byte == guard_byte; });
  };
  if (!intact(guarded.before) || !intact(guarded.after)) fail("a write outside the plane hit a guard block");
}

void compare(const GraphicsPlane& plane, const Pixels& expected, const char* what) {
  if (std::memcmp(plane.data(), expected.data(), expected.size()) == 0) return;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t want = expected[static_cast<std::size_t>(y) * width + x];
      if (plane.pixel(x, y) != want) {
        std::fprintf(stderr, "rasterizer_fuzz: %s: pixel (%d, %d) is %d, the reference has %d\n", what, x, y,
                     plane.pixel(x, y), want);
        std::abort();
      }
    }
  }
  fail("the planes differ");
}

// Reads the input front to back; past its end every read gives 0.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  std::size_t left() const { return data_.size() - at_; }
  uint8_t byte() { return at_ < data_.size() ? data_[at_++] : 0; }
  uint16_t u16() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | static_cast<uint32_t>(u16()) << 16;
  }

 private:
  std::span<const uint8_t> data_;
  std::size_t at_ = 0;
};

enum class Range { NearScreen, Int16, Int32 };

std::size_t coordinate_bytes(Range range) { return range == Range::Int32 ? 4 : 2; }

int32_t coordinate(Reader& in, Range range) {
  switch (range) {
    case Range::NearScreen:
      return static_cast<int32_t>(in.u16() % 768) - 64;  // -64 to 703
    case Range::Int16:
      return static_cast<int16_t>(in.u16());
    case Range::Int32:
      return static_cast<int32_t>(in.u32());
  }
  return 0;
}

void set(Pixels& pixels, int64_t x, int64_t y, uint8_t colour) {
  if (x >= 0 && x < width && y >= 0 && y < height) pixels[static_cast<std::size_t>(y * width + x)] = colour;
}

// The line rule, evaluated afresh at each major coordinate on the screen: from the end with
// the smaller major coordinate, the minor offset after k steps is minor_extent * k / major_extent
// rounded to nearest, halves away from that end.
void reference_line(Pixels& pixels, Vertex a, Vertex b, uint8_t colour) {
  const int64_t dx = int64_t{b.x} - a.x;
  const int64_t dy = int64_t{b.y} - a.y;
  if (dx == 0 && dy == 0) {
    set(pixels, a.x, a.y, colour);
    return;
  }
  const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  int64_t start_major = x_major ? a.x : a.y;
  int64_t start_minor = x_major ? a.y : a.x;
  int64_t end_major = x_major ? b.x : b.y;
  int64_t end_minor = x_major ? b.y : b.x;
  if (start_major > end_major) {
    std::swap(start_major, end_major);
    std::swap(start_minor, end_minor);
  }
  const int64_t major_extent = end_major - start_major;
  const int64_t minor_delta = end_minor - start_minor;
  const int64_t minor_sign = minor_delta < 0 ? -1 : 1;
  const Int128 minor_extent = minor_delta < 0 ? -Int128{minor_delta} : Int128{minor_delta};
  const int64_t major_size = x_major ? width : height;
  const int64_t first = std::max<int64_t>(start_major, 0);
  const int64_t last = std::min<int64_t>(end_major, major_size - 1);
  for (int64_t major = first; major <= last; ++major) {
    const Int128 k = major - start_major;
    const auto offset = static_cast<int64_t>((2 * minor_extent * k + major_extent) / (2 * Int128{major_extent}));
    const int64_t minor = start_minor + minor_sign * offset;
    if (x_major) {
      set(pixels, major, minor, colour);
    } else {
      set(pixels, minor, major, colour);
    }
  }
}

// Ceiling of a / b for b > 0.
Int128 ceil_div(Int128 a, Int128 b) {
  const Int128 quotient = a / b;
  return (a % b > 0) ? quotient + 1 : quotient;
}

// Even-odd fill of the closed list: on each row, the edges that cross it (upper end
// included, lower end not) each give the first pixel at or right of the crossing; pixels
// are filled from the first such column to the second, the third to the fourth, and so on.
// Then the border through consecutive vertices.
void reference_polygon(Pixels& pixels, std::span<const Vertex> vertices, uint8_t fill_colour, uint8_t border_colour) {
  const std::size_t count = vertices.size();
  if (count < 2) return;
  std::vector<int64_t> crossings;
  crossings.reserve(count);
  for (int y = 0; y < height; ++y) {
    crossings.clear();
    for (std::size_t i = 0; i < count; ++i) {
      Vertex upper = vertices[i];
      Vertex lower = vertices[(i + 1) % count];
      if (upper.y == lower.y) continue;
      if (upper.y > lower.y) std::swap(upper, lower);
      if (y < upper.y || y >= lower.y) continue;
      const Int128 dy = int64_t{lower.y} - upper.y;
      const Int128 dx = int64_t{lower.x} - upper.x;
      const Int128 column = ceil_div(Int128{upper.x} * dy + dx * (Int128{y} - upper.y), dy);
      crossings.push_back(static_cast<int64_t>(std::clamp<Int128>(column, 0, width)));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      for (int64_t x = crossings[i]; x < crossings[i + 1]; ++x) set(pixels, x, y, fill_colour);
    }
  }
  for (std::size_t i = 0; i + 1 < count; ++i) reference_line(pixels, vertices[i], vertices[i + 1], border_colour);
}

GuardedPlane& guarded_plane() {
  static GuardedPlane* const guarded = [] {
    auto* made = new GuardedPlane;
    made->before.fill(guard_byte);
    made->after.fill(guard_byte);
    return made;
  }();
  return *guarded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Reader in({data, size});
  const uint8_t flags = in.byte();
  const bool polygon = (flags & 1) != 0;
  const int range_bits = (flags >> 1) & 3;
  const Range range = range_bits == 0 ? Range::NearScreen : range_bits == 2 ? Range::Int32 : Range::Int16;
  // Colours other than the background, so every lit pixel shows.
  const auto colour_of = [](uint8_t byte) { return byte == background ? uint8_t{1} : byte; };
  const uint8_t first_colour = colour_of(in.byte());
  const uint8_t second_colour = colour_of(in.byte());

  GuardedPlane& guarded = guarded_plane();
  static Pixels expected;
  expected.fill(background);

  if (!polygon) {
    const Vertex a{coordinate(in, range), coordinate(in, range)};
    const Vertex b{coordinate(in, range), coordinate(in, range)};
    reference_line(expected, a, b, first_colour);
    guarded.plane.clear(background);
    guarded.plane.line(a, b, first_colour);
    check_guards(guarded);
    compare(guarded.plane, expected, "line");
    guarded.plane.clear(background);
    guarded.plane.line(b, a, first_colour);
    check_guards(guarded);
    compare(guarded.plane, expected, "line drawn the other way");
    return 0;
  }

  const std::size_t wanted = 2 + in.u16() % (max_vertices - 1);
  const std::size_t available = in.left() / (2 * coordinate_bytes(range));
  const std::size_t count = std::min(wanted, available);
  if (count < 2) return 0;
  static std::vector<Vertex> vertices;
  vertices.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t x = coordinate(in, range);
    vertices.push_back({x, coordinate(in, range)});
  }
  reference_polygon(expected, vertices, first_colour, second_colour);
  guarded.plane.clear(background);
  guarded.plane.fill_polygon(vertices, first_colour, second_colour);
  check_guards(guarded);
  compare(guarded.plane, expected, "fill_polygon");
  return 0;
}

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
// construction, so every pixel differing from it, anywhere on the plane, is a fault.
//
// Each input costs time in proportion to what it draws: the reference (rasterizer_reference.cpp)
// visits only the rows and columns a call can touch, and is reset only where it drew; the plane
// under test is compared with it pixel by pixel only on the rows the reference drew on, checked
// to hold the background everywhere else, and given the background back only on those rows.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "machine/graphics_plane.h"
#include "rasterizer_reference.h"

namespace {

using machine::GraphicsPlane;
using machine::Vertex;

constexpr int max_vertices = 1024;
constexpr uint8_t guard_byte = 0x5A;
constexpr uint8_t background = 0;

struct GuardedPlane {
  std::array<uint8_t, 4096> before{};
  GraphicsPlane plane;
  std::array<uint8_t, 4096> after{};
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "rasterizer_fuzz: %s\n", what);
  std::abort();
}

void check_guards(const GuardedPlane& guarded) {
  if (!fuzz::filled_with(guarded.before, guard_byte) || !fuzz::filled_with(guarded.after, guard_byte)) {
    fail("a write outside the plane hit a guard block");
  }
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
    case Range::NearScreen: return static_cast<int32_t>(in.u16() % 768) - 64;  // -64 to 703
    case Range::Int16: return static_cast<int16_t>(in.u16());
    case Range::Int32: return static_cast<int32_t>(in.u32());
  }
  return 0;
}

GuardedPlane& guarded_plane() {
  static GuardedPlane* const guarded = [] {
    auto* made = new GuardedPlane;
    made->before.fill(guard_byte);
    made->after.fill(guard_byte);
    made->plane.clear(background);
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
  static fuzz::ReferencePlane* const expected = new fuzz::ReferencePlane;

  // The plane is all background here: it started so, and each call below is followed by a
  // check that it matches the reference and by putting the background back over the reference's
  // rows, the only ones that may differ from it.
  if (!polygon) {
    const Vertex a{coordinate(in, range), coordinate(in, range)};
    const Vertex b{coordinate(in, range), coordinate(in, range)};
    expected->reset(background);
    expected->line(a, b, first_colour);
    guarded.plane.line(a, b, first_colour);
    check_guards(guarded);
    fuzz::expect_same(guarded.plane, *expected, background, "line");
    fuzz::restore_background(guarded.plane, *expected, background);
    guarded.plane.line(b, a, first_colour);
    check_guards(guarded);
    fuzz::expect_same(guarded.plane, *expected, background, "line drawn the other way");
    fuzz::restore_background(guarded.plane, *expected, background);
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
  expected->reset(background);
  expected->polygon(vertices, first_colour, second_colour);
  guarded.plane.fill_polygon(vertices, first_colour, second_colour);
  check_guards(guarded);
  fuzz::expect_same(guarded.plane, *expected, background, "fill_polygon");
  fuzz::restore_background(guarded.plane, *expected, background);
  return 0;
}

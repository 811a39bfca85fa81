/*
 * Checks line drawing, polygon filling and clearing on the pixel plane, mostly against slow models
 * that work out each pixel in exact integer arithmetic. A test draws on one guarded plane, lets
 * reference_line or reference_fill build the expected picture on another, and compares the two
 * pixel by pixel. The fill model draws its border with the plane's own line method, so fill
 * comparisons rely on the line tests to show that lines are right. Some tests use hand-written
 * pixel lists, counts or coordinates instead, which keeps them independent of the models.
 */
#include "machine/graphics_plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using machine::GraphicsPlane;
using machine::Vertex;

// Products in both models can pass the range of int64_t: a span of 2^32 - 1 times a step count
// just above 2^31 is more than 2^63. The __extension__ prefix keeps pedantic builds from warning
// about the non-standard type.
__extension__ using Int128 = __int128;

constexpr int32_t int32_min = std::numeric_limits<int32_t>::min();
constexpr int32_t int32_max = std::numeric_limits<int32_t>::max();
// No test draws in this value, so a stray write of a drawn colour always changes a guard byte.
constexpr uint8_t guard_byte = 0xA5;
// Must differ from the line, fill and border colours used on a plane that starts with it, or
// missing pixels would look the same as drawn ones.
constexpr uint8_t background = 9;

// A plane between two guard blocks, so that a write just off the pixel array shows.
struct GuardedPlane {
  // Members are laid out in the order they are declared, so the two guards must stay on either
  // side of the plane. Each is longer than twelve rows of 640 pixels, so a write up to twelve rows
  // off still lands in a guard.
  std::array<uint8_t, 8192> before{};
  GraphicsPlane plane;
  std::array<uint8_t, 8192> after{};

  // Actual and expected planes start with the same background, so pixels that neither side draws
  // compare equal.
  GuardedPlane() {
    before.fill(guard_byte);
    after.fill(guard_byte);
    plane.clear(background);
  }
  bool guards_intact() const {
    const auto intact = [](const auto& guard) {
      return std::all_of(guard.begin(), guard.end(), [](uint8_t byte) { return byte == guard_byte; });
    };
    return intact(before) && intact(after);
  }
};

::testing::AssertionResult same_pixels(const GraphicsPlane& actual, const GraphicsPlane& expected) {
  // Counts all the differences but describes only the first in row order, which keeps a failure to
  // one message even when thousands of pixels are wrong.
  int differing = 0;
  std::string first;
  for (int y = 0; y < GraphicsPlane::height; ++y) {
    for (int x = 0; x < GraphicsPlane::width; ++x) {
      if (actual.pixel(x, y) == expected.pixel(x, y)) continue;
      if (differing++ == 0) {
        first.append("(").append(std::to_string(x)).append(", ").append(std::to_string(y));
        first.append("): got ").append(std::to_string(actual.pixel(x, y)));
        first.append(", want ").append(std::to_string(expected.pixel(x, y)));
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, first at " << first;
}

int count_pixels(const GraphicsPlane& plane, uint8_t colour) {
  return static_cast<int>(
      std::count(plane.data(), plane.data() + GraphicsPlane::width * GraphicsPlane::height, colour));
}

// ---- Reference line ----

// The on-screen pixels of the segment, walked step by step without any clipping of the minor
// axis: the major axis (x on a tie) steps from the end with the smaller major coordinate, and
// the minor offset after k steps is minor * k / major rounded to nearest, halves away from zero.
// Only steps whose major coordinate is on screen are walked; the others cannot be on screen.
std::vector<Vertex> reference_line(Vertex a, Vertex b) {
  // Widened before subtracting, because int32_max - int32_min is 2^32 - 1 and does not fit in 32
  // bits.
  int64_t dx = int64_t{b.x} - a.x;
  int64_t dy = int64_t{b.y} - a.y;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  // Starting from the smaller major coordinate makes the result the same for both drawing
  // directions. After the swap the major difference is not negative, while the minor one keeps its
  // sign: (2, 0) to (0, 1) becomes (0, 1) to (2, 0) with dx = 2 and dy = -1.
  if ((x_major ? dx : dy) < 0) {
    std::swap(a, b);
    dx = -dx;
    dy = -dy;
  }
  const int64_t major_start = x_major ? a.x : a.y;
  const int64_t minor_start = x_major ? a.y : a.x;
  const int64_t major = x_major ? dx : dy;
  const int64_t minor = x_major ? dy : dx;
  const int64_t major_size = x_major ? GraphicsPlane::width : GraphicsPlane::height;
  const int64_t minor_size = x_major ? GraphicsPlane::height : GraphicsPlane::width;
  std::vector<Vertex> pixels;
  // The step range is cut to the screen: a start at -50 gives a first step of 50. A start past the
  // far edge leaves the range empty, as a single point at x = 640 gives first = 0 and last = -1.
  const int64_t first = std::max<int64_t>(0, -major_start);
  const int64_t last = std::min<int64_t>(major, major_size - 1 - major_start);
  for (int64_t k = first; k <= last; ++k) {
    int64_t offset = 0;
    // A single point has major 0 and only step 0. Its offset stays 0, which avoids a division by
    // zero.
    if (major > 0) {
      const Int128 exact = Int128{minor} * k;  // offset = exact / major
      Int128 rounded = exact / major;          // toward zero
      // The remainder has the sign of the product, so its size is what gets compared with half of
      // major. For minor -1, major 2 and k 1, the quotient is 0 and the remainder -1; twice 1
      // reaches 2, so the offset becomes -1.
      const Int128 rest = exact % major;
      if (2 * (rest < 0 ? -rest : rest) >= major) rounded += (exact < 0 ? -1 : 1);
      offset = static_cast<int64_t>(rounded);
    }
    const int64_t minor_at = minor_start + offset;
    // Skips the step instead of ending the walk, because a line that starts above or beside the
    // screen may enter it later.
    if (minor_at < 0 || minor_at >= minor_size) continue;
    const auto major_at = static_cast<int32_t>(major_start + k);
    const auto minor_pixel = static_cast<int32_t>(minor_at);
    pixels.push_back(x_major ? Vertex{major_at, minor_pixel} : Vertex{minor_pixel, major_at});
  }
  return pixels;
}

// A line from a pixel to itself sets just that pixel, so an expected picture can be built through
// the plane's public methods. The order of the list does not matter, since one call uses one
// colour.
void paint(GraphicsPlane& plane, const std::vector<Vertex>& pixels, uint8_t colour) {
  for (const Vertex& pixel : pixels) plane.line(pixel, pixel, colour);
}

// Draws a -> b and b -> a on fresh guarded planes and compares each with the reference.
void expect_line_matches_reference(Vertex a, Vertex b) {
  SCOPED_TRACE("line (" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") - (" + std::to_string(b.x) + ", " +
               std::to_string(b.y) + ")");
  auto expected = std::make_unique<GuardedPlane>();
  paint(expected->plane, reference_line(a, b), 3);
  // Both directions are compared with the same picture, so a line must also give identical pixels
  // when its ends are exchanged.
  for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
    auto actual = std::make_unique<GuardedPlane>();
    actual->plane.line(from, to, 3);
    EXPECT_TRUE(same_pixels(actual->plane, expected->plane));
    EXPECT_TRUE(actual->guards_intact());
  }
}

struct LineCase {
  const char* name;
  Vertex from;
  Vertex to;
};

// Several cases sit on either side of a limit. On the antidiagonals x + y is constant: a sum of 0
// touches the top-left pixel and -5 misses it, while 1038 = 639 + 399 touches the bottom-right
// pixel and 1039 misses it. The later cases stretch the ends to 16, 30 and 32 bits, where
// differences and products need wider types.
constexpr LineCase nasty_lines[] = {
    {"shallow, far off both sides", {-5000, -1000}, {6000, 1500}},
    {"steep, far off top and bottom", {100, -3000}, {140, 3000}},
    {"through the top-left corner pixel", {-10, 10}, {10, -10}},
    {"just missing the top-left corner", {-10, 5}, {5, -10}},
    {"clipping the bottom-right corner", {628, 410}, {648, 390}},
    {"just missing the bottom-right corner", {629, 410}, {649, 390}},
    {"crossing the top-right corner, shallow", {500, -60}, {700, 20}},
    {"crossing the bottom-left corner, steep", {-20, 300}, {15, 450}},
    {"vertical across the screen", {5, -100}, {5, 500}},
    {"vertical on the last column", {639, -1000}, {639, 1000}},
    {"vertical just right of the screen", {640, -1000}, {640, 1000}},
    {"vertical just left of the screen", {-1, 0}, {-1, 399}},
    {"horizontal across the screen", {-100, 0}, {800, 0}},
    {"horizontal on the last row", {-100, 399}, {800, 399}},
    {"horizontal just below the screen", {-100, 400}, {800, 400}},
    {"entering from the left", {-50, 200}, {300, 100}},
    {"leaving at the bottom right", {300, 100}, {900, 450}},
    {"screen diagonal, corner to corner", {0, 0}, {639, 399}},
    {"other diagonal, corner to corner", {639, 0}, {0, 399}},
    {"exact diagonal, slope -1", {0, 399}, {399, 0}},
    {"ends on the edges", {0, 17}, {639, 391}},
    {"tie at the midpoint", {0, 0}, {2, 1}},
    {"ties every other step", {10, 10}, {14, 12}},
    {"steep with ties", {100, 100}, {101, 102}},
    {"one pixel", {320, 200}, {320, 200}},
    {"one pixel off screen", {-1, -1}, {-1, -1}},
    {"one pixel at the far corner", {639, 399}, {639, 399}},
    {"one pixel just outside", {640, 399}, {640, 399}},
    {"spiral's last diameter", {153, 584}, {487, -184}},
    {"square's far corner edge", {838, 350}, {470, -318}},
    {"16-bit corners, diagonal", {-32768, -32768}, {32767, 32767}},
    {"16-bit corners, antidiagonal", {-32768, 32767}, {32767, -32768}},
    {"16-bit ends, nearly horizontal", {-32768, 0}, {32767, 399}},
    {"16-bit ends, one row step", {-32768, 200}, {32767, 201}},
    {"16-bit ends, nearly vertical", {320, -32768}, {321, 32767}},
    {"16-bit ends, shallow from a corner", {-32768, -32768}, {32767, 100}},
    {"16-bit ends, missing the screen", {-32768, -300}, {32767, -200}},
    {"2^30 ends", {-(1 << 30), -(1 << 30) + 7}, {1 << 30, (1 << 30) - 3}},
    {"2^30 ends, steep", {-(1 << 30), -(1 << 30)}, {(1 << 30) - 5, 1 << 30}},
    {"32-bit corners, diagonal", {int32_min, int32_min}, {int32_max, int32_max}},
    {"32-bit ends, nearly horizontal", {int32_min, 0}, {int32_max, 399}},
    {"32-bit ends, nearly vertical", {639, int32_max}, {0, int32_min}},
};

TEST(GraphicsPlaneLine, MatchesTheUnclippedLineOnScreen) {
  for (const LineCase& line : nasty_lines) {
    SCOPED_TRACE(line.name);
    expect_line_matches_reference(line.from, line.to);
  }
}

TEST(GraphicsPlaneLine, MatchesTheUnclippedLineForRandomSegments) {
  // The fixed seed repeats the same segments on each run of a build, so a failure can be
  // reproduced. The trace from expect_line_matches_reference gives the ends of the failing
  // segment.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int32_t> near(-2000, 2000);
  std::uniform_int_distribution<int32_t> wide(-32768, 32767);
  std::uniform_int_distribution<int32_t> on_screen_x(0, 639);
  std::uniform_int_distribution<int32_t> on_screen_y(0, 399);
  for (int i = 0; i < 300; ++i) {
    // The three ranges test different things: segments around the screen often cross its edges,
    // 16-bit ones have long clipped parts, and those with one end on screen are sure to have
    // pixels to compare.
    expect_line_matches_reference({near(random), near(random)}, {near(random), near(random)});
    expect_line_matches_reference({wide(random), wide(random)}, {wide(random), wide(random)});
    expect_line_matches_reference({on_screen_x(random), on_screen_y(random)}, {wide(random), wide(random)});
  }
}

// The rounding rule by hand: ties go away from the end with the smaller major coordinate.
TEST(GraphicsPlaneLine, RoundsHalvesAwayFromTheStart) {
  struct Case {
    Vertex from;
    Vertex to;
    std::vector<Vertex> pixels;
    // clang-format off
  };
  // From (0, 0) to (4, 1) the exact offsets are 0, 0.25, 0.5, 0.75 and 1, which round to 0, 0, 1,
  // 1 and 1. The second case is the first one reversed and must give the same pixels. From (5, 5)
  // to (6, 7) y is the major axis, so the tie at row 6 moves x to 6.
  const Case cases[] = {
      {{0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},
      {{2, 1}, {0, 0}, {{0, 0}, {1, 1}, {2, 1}}},
      {{0, 1}, {2, 0}, {{0, 1}, {1, 0}, {2, 0}}},
      {{0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {{5, 5}, {6, 7}, {{5, 5}, {6, 6}, {6, 7}}},
      {{3, 3}, {3, 3}, {{3, 3}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto actual = std::make_unique<GuardedPlane>();
    auto expected = std::make_unique<GuardedPlane>();
    actual->plane.line(c.from, c.to, 4);
    // The expected pixels come from the list above and not from reference_line, so this test also
    // holds if the model's rounding is changed by mistake.
    paint(expected->plane, c.pixels, 4);
    EXPECT_TRUE(same_pixels(actual->plane, expected->plane)) << "from (" << c.from.x << ", " << c.from.y << ")";
  }
}

TEST(GraphicsPlaneLine, OverwritesOnlyItsOwnPixelsAndKeepsTheColourGiven) {
  auto actual = std::make_unique<GuardedPlane>();
  actual->plane.line({10, 20}, {30, 20}, 200);
  // Both ends belong to the line: 30 - 10 + 1 = 21 pixels. Colour 200 must come back as a whole
  // byte, not cut down to fewer bits.
  EXPECT_EQ(count_pixels(actual->plane, 200), 21);
  EXPECT_EQ(count_pixels(actual->plane, background), GraphicsPlane::width * GraphicsPlane::height - 21);
  EXPECT_EQ(actual->plane.pixel(10, 20), 200);
  EXPECT_EQ(actual->plane.pixel(30, 20), 200);
}

// ---- Fills ----

// Even-odd with the half-open rules of the fill: point (px, py) is inside when an odd number of
// edges cross row py (upper end included, lower end not) at or left of px.
bool reference_inside(std::span<const Vertex> polygon, int64_t px, int64_t py) {
  bool inside = false;
  // The modulo joins the last vertex to the first, so an open list is closed for the fill. If the
  // list already repeats its first vertex, this extra edge has no height and is skipped.
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    Vertex a = polygon[i];
    Vertex b = polygon[(i + 1) % polygon.size()];
    if (a.y == b.y) continue;
    // With a above b the height b.y - a.y is positive, so the comparison below can be multiplied
    // out without turning its sign. That avoids a division and keeps the crossing exact.
    if (a.y > b.y) std::swap(a, b);
    // Leaving out the lower end counts a vertex once where one edge ends and the next goes on
    // downwards. With edges over rows 0 to 10 and 10 to 20, row 10 belongs to the second only.
    if (py < a.y || py >= b.y) continue;
    // Crossing x = a.x + (b.x - a.x) * (py - a.y) / (b.y - a.y) <= px.
    if (Int128{int64_t{b.x} - a.x} * (py - a.y) <= Int128{px - a.x} * (int64_t{b.y} - a.y)) inside = !inside;
  }
  return inside;
}

// The fill worked pixel by pixel, then the border drawn with `line`.
void reference_fill(GraphicsPlane& plane, std::span<const Vertex> polygon, uint8_t fill, uint8_t border) {
  if (polygon.size() < 2) return;
  // The bounds start inside out, so the first vertex replaces all four.
  int64_t left = GraphicsPlane::width, right = -1, top = GraphicsPlane::height, bottom = -1;
  for (const Vertex& vertex : polygon) {
    left = std::min<int64_t>(left, vertex.x);
    right = std::max<int64_t>(right, vertex.x);
    top = std::min<int64_t>(top, vertex.y);
    bottom = std::max<int64_t>(bottom, vertex.y);
  }
  // Clamped as 64-bit values before the cast to int. A polygon beside the screen gives an empty
  // loop: with vertices from x = 700 on, the first column is 700 and the last 639. Pixels beyond
  // the bounds need no test, since no edge or an even number of edges lies to their left.
  const auto first_row = static_cast<int>(std::max<int64_t>(top, 0));
  const auto last_row = static_cast<int>(std::min<int64_t>(bottom, GraphicsPlane::height - 1));
  const auto first_column = static_cast<int>(std::max<int64_t>(left, 0));
  const auto last_column = static_cast<int>(std::min<int64_t>(right, GraphicsPlane::width - 1));
  for (int y = first_row; y <= last_row; ++y) {
    for (int x = first_column; x <= last_column; ++x) {
      if (reference_inside(polygon, x, y)) plane.line({x, y}, {x, y}, fill);
    }
  }
  // Drawn after the fill so that the border wins where they overlap. It joins only neighbouring
  // vertices and, unlike the fill, adds no closing edge: three vertices of an open list give two
  // border lines.
  for (std::size_t i = 0; i + 1 < polygon.size(); ++i) plane.line(polygon[i], polygon[i + 1], border);
}

// The first point is repeated at the end because the border does not close the outline by itself.
constexpr Vertex letter_A_outline[] = {{265, 0},   {180, 296}, {231, 296}, {253, 230}, {364, 230},
                                       {386, 296}, {437, 296}, {351, 0},   {265, 0}};
constexpr Vertex letter_A_counter[] = {{308, 32}, {265, 181}, {351, 181}, {308, 32}};
constexpr Vertex letter_K_outline[] = {{180, 0},   {180, 296}, {244, 296}, {244, 214}, {330, 296}, {416, 296},
                                       {274, 178}, {437, 0},   {373, 0},   {244, 148}, {244, 0},   {180, 0}};
constexpr Vertex letter_S_outline[] = {
    {287, 0},   {265, 6},   {244, 16},  {222, 32},  {201, 65},  {201, 98},  {222, 125}, {244, 135}, {265, 145},
    {287, 151}, {308, 158}, {330, 164}, {351, 174}, {360, 178}, {373, 188}, {386, 204}, {386, 224}, {373, 240},
    {360, 247}, {351, 250}, {330, 257}, {287, 257}, {265, 250}, {257, 247}, {244, 230}, {231, 214}, {227, 197},
    {180, 197}, {184, 214}, {188, 230}, {201, 247}, {222, 273}, {235, 283}, {244, 290}, {265, 296}, {351, 296},
    {373, 293}, {382, 287}, {394, 280}, {416, 263}, {437, 230}, {437, 197}, {416, 164}, {394, 148}, {351, 128},
    {308, 115}, {265, 105}, {257, 98},  {253, 92},  {253, 72},  {265, 52},  {278, 42},  {291, 39},  {326, 39},
    {339, 42},  {351, 52},  {373, 79},  {412, 62},  {394, 32},  {373, 16},  {351, 6},   {330, 0},   {287, 0}};
constexpr Vertex glyph_area[] = {{180, 0}, {180, 296}, {437, 296}, {437, 0}, {180, 0}};
// Joins every second point of a five-pointed star, so its edges cross each other and enclose the
// middle twice.
constexpr Vertex pentagram[] = {{320, 20}, {420, 380}, {120, 140}, {520, 140}, {220, 380}, {320, 20}};
// A square and a square inside it in one list: even-odd leaves the inner one empty.
constexpr Vertex square_in_square[] = {{100, 100}, {300, 100}, {300, 300}, {100, 300}, {100, 100},
                                       {150, 150}, {250, 150}, {250, 250}, {150, 250}, {150, 150}};

struct FillCase {
  const char* name;
  std::vector<Vertex> vertices;
};

// Alternates between radius 190 and 120, giving two vertices per point and one more to close the
// list. With 300 points that makes 601 vertices, and a row can cross a large number of edges.
// Around (320, 200) the star stays within rows 10 to 390.
std::vector<Vertex> many_pointed_star(int points, int32_t centre_x, int32_t centre_y) {
  std::vector<Vertex> star;
  for (int i = 0; i < 2 * points; ++i) {
    const double angle = 3.14159265358979 * i / points;
    const double radius = (i % 2 == 0) ? 190.0 : 120.0;
    star.push_back({centre_x + static_cast<int32_t>(radius * std::cos(angle)),
                    centre_y + static_cast<int32_t>(radius * std::sin(angle))});
  }
  star.push_back(star.front());
  return star;
}

std::vector<FillCase> fill_cases() {
  // The cases cover both winding directions, shapes cut by the screen, self-crossing outlines and
  // coordinates at the ends of int32_t. The open triangle has no border on its third side, though
  // its fill reaches that side.
  return {
      {"rectangle, clockwise", {{50, 60}, {250, 60}, {250, 160}, {50, 160}, {50, 60}}},
      {"rectangle, anticlockwise", {{50, 60}, {50, 160}, {250, 160}, {250, 60}, {50, 60}}},
      {"rectangle over the top-left corner", {{-50, -40}, {100, -40}, {100, 90}, {-50, 90}, {-50, -40}}},
      {"rectangle over the bottom-right corner", {{600, 380}, {700, 380}, {700, 450}, {600, 450}, {600, 380}}},
      {"glyph area", {std::begin(glyph_area), std::end(glyph_area)}},
      {"triangle", {{320, 10}, {600, 390}, {40, 300}, {320, 10}}},
      {"thin sliver", {{10, 10}, {630, 13}, {10, 12}, {10, 10}}},
      {"letter A", {std::begin(letter_A_outline), std::end(letter_A_outline)}},
      {"letter K", {std::begin(letter_K_outline), std::end(letter_K_outline)}},
      {"letter S", {std::begin(letter_S_outline), std::end(letter_S_outline)}},
      {"pentagram", {std::begin(pentagram), std::end(pentagram)}},
      {"square in a square", {std::begin(square_in_square), std::end(square_in_square)}},
      {"open list, closed by the fill only", {{100, 50}, {400, 80}, {250, 350}}},
      {"triangle with 16-bit ends", {{-32768, -32768}, {32767, 200}, {-32768, 32767}, {-32768, -32768}}},
      {"triangle with 32-bit ends", {{int32_min, int32_min}, {int32_max, 100}, {0, int32_max}, {int32_min, int32_min}}},
      {"quadrilateral through the screen", {{-32768, 100}, {320, -32768}, {32767, 300}, {320, 32767}, {-32768, 100}}},
      {"star of 300 points", many_pointed_star(300, 320, 200)},
  };
}

TEST(GraphicsPlaneFill, MatchesThePixelByPixelEvenOddFill) {
  for (const FillCase& fill : fill_cases()) {
    SCOPED_TRACE(fill.name);
    auto actual = std::make_unique<GuardedPlane>();
    auto expected = std::make_unique<GuardedPlane>();
    // Fill, border and background all differ, so a pixel given the wrong one of the three shows up
    // in the comparison.
    actual->plane.fill_polygon(fill.vertices, 2, 15);
    reference_fill(expected->plane, fill.vertices, 2, 15);
    EXPECT_TRUE(same_pixels(actual->plane, expected->plane));
    EXPECT_TRUE(actual->guards_intact());
  }
}

// The fill and the border together cover the rectangle exactly: border on its edges, fill inside.
TEST(GraphicsPlaneFill, RectangleCoversExactlyItsArea) {
  struct Case {
    int32_t left, top, right, bottom;
  };
  // The third case has its edges exactly on the outermost pixels of the screen. The fourth hangs
  // over the left and bottom sides, so only its top and right edges show. The last is two pixels
  // wide and high, all border with no room for fill.
  constexpr Case cases[] = {
      {50, 60, 250, 160}, {180, 0, 437, 296}, {0, 0, 639, 399}, {-30, 390, 20, 500}, {5, 5, 6, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + ", " + std::to_string(c.top) + " - " + std::to_string(c.right) + ", " +
                 std::to_string(c.bottom));
    auto actual = std::make_unique<GuardedPlane>();
    const Vertex rectangle[] = {
        {c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}, {c.left, c.top}};
    actual->plane.fill_polygon(rectangle, 1, 15);
    for (int y = 0; y < GraphicsPlane::height; ++y) {
      for (int x = 0; x < GraphicsPlane::width; ++x) {
        // Right and bottom are included here although the fill alone stops short of them, because
        // the border supplies that last column and row. Columns 50 to 250 therefore make 201
        // pixels.
        const bool in_rectangle = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        const bool on_edge = in_rectangle && (x == c.left || x == c.right || y == c.top || y == c.bottom);
        const uint8_t want = on_edge ? 15 : in_rectangle ? 1 : background;
        // ASSERT leaves the test at the first wrong pixel instead of reporting up to 256000 of
        // them.
        ASSERT_EQ(actual->plane.pixel(x, y), want) << "at (" << x << ", " << y << ")";
      }
    }
    EXPECT_TRUE(actual->guards_intact());
  }
}

TEST(GraphicsPlaneFill, BorderInItsOwnColourAlongEveryEdge) {
  constexpr Vertex triangle[] = {{100, 50}, {500, 120}, {260, 380}, {100, 50}};
  auto actual = std::make_unique<GuardedPlane>();
  actual->plane.fill_polygon(triangle, 4, 14);
  // This plane gets only the three edges, which tells the loop below which pixels belong to the
  // border and must not show the fill colour.
  auto edges = std::make_unique<GuardedPlane>();
  for (std::size_t i = 0; i + 1 < std::size(triangle); ++i) edges->plane.line(triangle[i], triangle[i + 1], 14);
  int fill_pixels = 0;
  for (int y = 0; y < GraphicsPlane::height; ++y) {
    for (int x = 0; x < GraphicsPlane::width; ++x) {
      if (edges->plane.pixel(x, y) == 14) {
        EXPECT_EQ(actual->plane.pixel(x, y), 14) << "edge pixel (" << x << ", " << y << ")";
      } else if (actual->plane.pixel(x, y) == 4) {
        ++fill_pixels;
      }
    }
  }
  // The triangle's area is 60400 and its perimeter about 1106: the border takes less than that.
  EXPECT_GT(fill_pixels, 60400 - 1106);
  // A fill without its border would have about as many pixels as the area, so the count must stay
  // below it once the border has taken its share.
  EXPECT_LT(fill_pixels, 60400);
  // The first point is well inside the triangle. The second is one pixel left of the vertex (100,
  // 50), where neither fill nor border may spill over.
  EXPECT_EQ(actual->plane.pixel(280, 180), 4);
  EXPECT_EQ(actual->plane.pixel(99, 50), background);
}

// Outline in the key's colour, then the counter in black: the hole is black inside a white ring.
TEST(GraphicsPlaneFill, CounterFilledBlackLeavesTheHole) {
  auto actual = std::make_unique<GuardedPlane>();
  auto expected = std::make_unique<GuardedPlane>();
  // Replaces the background with colour 0, so the filled counter and the area around the letter
  // end up the same black.
  for (GraphicsPlane* plane : {&actual->plane, &expected->plane}) plane->clear(0);
  // The order matters: the outline's fill also covers the area of the hole, so the counter has to
  // be filled afterwards to take it back.
  actual->plane.fill_polygon(letter_A_outline, 2, 15);
  actual->plane.fill_polygon(letter_A_counter, 0, 15);
  reference_fill(expected->plane, letter_A_outline, 2, 15);
  reference_fill(expected->plane, letter_A_counter, 0, 15);
  EXPECT_TRUE(same_pixels(actual->plane, expected->plane));
  EXPECT_EQ(actual->plane.pixel(308, 130), 0);  // inside the hole
  EXPECT_EQ(actual->plane.pixel(308, 32), 15);  // the hole's apex
  EXPECT_EQ(actual->plane.pixel(308, 200), 2);  // the bar below the hole
  EXPECT_EQ(actual->plane.pixel(240, 150), 2);  // the left stroke
  EXPECT_EQ(actual->plane.pixel(300, 280), 0);  // between the legs
}

TEST(GraphicsPlaneFill, EvenOddLeavesOverlapsEmpty) {
  auto actual = std::make_unique<GuardedPlane>();
  actual->plane.fill_polygon(pentagram, 5, 15);
  EXPECT_EQ(actual->plane.pixel(320, 210), background);  // the pentagon in the middle, covered twice
  EXPECT_EQ(actual->plane.pixel(320, 60), 5);            // a point of the star
  // Removes the star, so the next two checks see only the squares.
  actual->plane.clear(background);
  // At (200, 200) the sides x = 100 and x = 150 lie to the left, an even count, so the pixel stays
  // empty; at (120, 200) only x = 100 does. The link between the squares is passed once each way,
  // counting the closing edge, so its crossings cancel.
  actual->plane.fill_polygon(square_in_square, 5, 15);
  EXPECT_EQ(actual->plane.pixel(200, 200), background);
  EXPECT_EQ(actual->plane.pixel(120, 200), 5);
}

TEST(GraphicsPlaneFill, DegeneratePolygonsDrawOnlyWhatTheyMust) {
  // With two vertices or points on one line, the edges run out and back over the same path. Their
  // crossings cancel and only the border remains. Equal points leave a single border pixel if they
  // are on screen. The 16-bit and 32-bit extremes enclose the whole screen, so they fill it while
  // their borders stay outside.
  const std::vector<FillCase> cases = {
      {"no vertices", {}},
      {"one vertex", {{320, 200}}},
      {"two vertices", {{10, 20}, {300, 250}}},
      {"two vertices far off", {{-32768, -32768}, {32767, 32767}}},
      {"all points equal", {{100, 100}, {100, 100}, {100, 100}, {100, 100}}},
      {"all points equal, off screen", {{-5, 100}, {-5, 100}, {-5, 100}}},
      {"collinear", {{10, 10}, {110, 60}, {310, 160}, {10, 10}}},
      {"all points far off screen", {{-32768, -32768}, {-30000, -32768}, {-31000, -30000}, {-32768, -32768}}},
      {"beside the screen", {{700, 0}, {32767, 0}, {32767, 399}, {700, 399}, {700, 0}}},
      {"16-bit extremes", {{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}, {-32768, -32768}}},
      {"32-bit extremes",
       {{int32_min, int32_min}, {int32_max, int32_min}, {int32_max, int32_max}, {int32_min, int32_max}}},
  };
  for (const FillCase& fill : cases) {
    SCOPED_TRACE(fill.name);
    auto actual = std::make_unique<GuardedPlane>();
    auto expected = std::make_unique<GuardedPlane>();
    actual->plane.fill_polygon(fill.vertices, 2, 15);
    reference_fill(expected->plane, fill.vertices, 2, 15);
    EXPECT_TRUE(same_pixels(actual->plane, expected->plane));
    EXPECT_TRUE(actual->guards_intact());
  }
}

TEST(GraphicsPlaneFill, FewVerticesDrawNothingOrJustTheLine) {
  auto actual = std::make_unique<GuardedPlane>();
  const Vertex one[] = {{320, 200}};
  actual->plane.fill_polygon(std::span<const Vertex>{}, 2, 15);
  actual->plane.fill_polygon(one, 2, 15);
  // Checked after both calls, so neither the empty list nor the single vertex may set even one
  // pixel. The plane is still plain background and can be used again for the two-vertex case.
  EXPECT_EQ(count_pixels(actual->plane, background), GraphicsPlane::width * GraphicsPlane::height);

  const Vertex two[] = {{10, 20}, {300, 250}};
  auto expected = std::make_unique<GuardedPlane>();
  actual->plane.fill_polygon(two, 2, 15);
  expected->plane.line(two[0], two[1], 15);
  EXPECT_TRUE(same_pixels(actual->plane, expected->plane));
  // The comparison above already implies this, but the count states the rule directly: two
  // vertices enclose no area, so the fill colour must not appear.
  EXPECT_EQ(count_pixels(actual->plane, 2), 0);
}

TEST(GraphicsPlaneClear, SetsEveryPixel) {
  auto plane = std::make_unique<GuardedPlane>();
  // Gives the first clear a line to remove. The second clear then has to replace colour 7
  // everywhere with 0.
  plane->plane.line({0, 0}, {639, 399}, 4);
  for (const uint8_t colour : {uint8_t{7}, uint8_t{0}}) {
    plane->plane.clear(colour);
    EXPECT_EQ(count_pixels(plane->plane, colour), GraphicsPlane::width * GraphicsPlane::height);
  }
  EXPECT_TRUE(plane->guards_intact());
}

}  // namespace

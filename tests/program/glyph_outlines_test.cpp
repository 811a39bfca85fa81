// Checks the glyph point lists for what a mistyped point would break: closure, the
// listed vertex counts, the glyph area, simple polygons, and counters kept well inside
// their outlines.
#include "practice/glyph_outlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/glyph_polygons.h"

namespace {

using platform::Point;
using program::Polygon;
using program::test::NamedPolygon;

constexpr int16_t area_left_x = 180;
constexpr int16_t area_right_x = 437;
constexpr int16_t area_top_y = 0;
constexpr int16_t area_bottom_y = 296;
constexpr double min_counter_gap_px = 29.0;

// ---- Geometry on whole pixels; every decision is made in exact integer arithmetic ----

std::string text(Point p) {
  std::string out = "(";
  out += std::to_string(p.x);
  out += ',';
  out += std::to_string(p.y);
  out += ')';
  return out;
}

// The z of (b - a) x (c - a): positive, negative or zero as c lies left of, right of or on line ab.
int64_t cross(Point a, Point b, Point c) {
  return int64_t{b.x - a.x} * int64_t{c.y - a.y} - int64_t{b.y - a.y} * int64_t{c.x - a.x};
}

int sign(int64_t v) { return (v > 0) - (v < 0); }

// True when p, known to be on the line through a and b, lies on the segment ab.
bool within_segment(Point a, Point b, Point p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// True when the closed segments ab and cd share at least one point (crossing or touching).
bool segments_meet(Point a, Point b, Point c, Point d) {
  const int abc = sign(cross(a, b, c));
  const int abd = sign(cross(a, b, d));
  const int cda = sign(cross(c, d, a));
  const int cdb = sign(cross(c, d, b));
  if (abc * abd < 0 && cda * cdb < 0) return true;
  return (abc == 0 && within_segment(a, b, c)) || (abd == 0 && within_segment(a, b, d)) ||
         (cda == 0 && within_segment(c, d, a)) || (cdb == 0 && within_segment(c, d, b));
}

// Even-odd test for a point that is not on the polygon's border.
bool inside_even_odd(const Polygon& polygon, Point p) {
  bool inside = false;
  for (int i = 0; i + 1 < polygon.count; ++i) {
    const Point a = polygon.points[i];
    const Point b = polygon.points[i + 1];
    if ((a.y > p.y) == (b.y > p.y)) continue;
    // Does the edge cross the horizontal through p to the right of p?
    const int64_t lhs = int64_t{p.x - a.x} * int64_t{b.y - a.y};
    const int64_t rhs = int64_t{p.y - a.y} * int64_t{b.x - a.x};
    if (b.y > a.y ? lhs < rhs : lhs > rhs) inside = !inside;
  }
  return inside;
}

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length_squared = dx * dx + dy * dy;
  double t = length_squared == 0.0 ? 0.0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// The first fault that keeps a closed point list from being a simple polygon, if any:
// fewer than three edges, a zero-length edge, an edge folding back along the one before,
// or two edges that are not neighbours meeting anywhere.
std::optional<std::string> simplicity_fault(const Polygon& polygon) {
  const int edges = polygon.count - 1;
  const Point* p = polygon.points;
  if (edges < 3) return "fewer than three edges";
  for (int i = 0; i < edges; ++i) {
    if (p[i].x == p[i + 1].x && p[i].y == p[i + 1].y) return "zero-length edge at " + text(p[i]);
  }
  for (int i = 0; i < edges; ++i) {
    // Edge i ends where edge next begins; they may share only that vertex.
    const int next = (i + 1) % edges;
    const Point a = p[i];
    const Point b = p[i + 1];
    const Point c = p[next + 1];
    const int64_t dot = int64_t{b.x - a.x} * int64_t{c.x - b.x} + int64_t{b.y - a.y} * int64_t{c.y - b.y};
    if (cross(a, b, c) == 0 && dot < 0) return "edge folds back at " + text(b);
  }
  for (int i = 0; i < edges; ++i) {
    for (int j = i + 2; j < edges; ++j) {
      if (i == 0 && j == edges - 1) continue;  // the closing edge and the first are neighbours
      if (segments_meet(p[i], p[i + 1], p[j], p[j + 1])) {
        return "edge " + text(p[i]) + "-" + text(p[i + 1]) + " meets edge " + text(p[j]) + "-" + text(p[j + 1]);
      }
    }
  }
  return std::nullopt;
}

// The first place where two polygons' borders meet, if any.
std::optional<std::string> border_contact(const Polygon& first, const Polygon& second) {
  for (int i = 0; i + 1 < first.count; ++i) {
    for (int j = 0; j + 1 < second.count; ++j) {
      const Point* a = first.points + i;
      const Point* b = second.points + j;
      if (segments_meet(a[0], a[1], b[0], b[1])) {
        return "edge " + text(a[0]) + "-" + text(a[1]) + " meets edge " + text(b[0]) + "-" + text(b[1]);
      }
    }
  }
  return std::nullopt;
}

struct NearestApproach {
  double distance_px{0.0};
  std::string where{};
};

// The smallest distance from a vertex of `from` to an edge of `to`.
NearestApproach nearest_vertex_to_edge(const Polygon& from, const Polygon& to) {
  NearestApproach best{1e9, ""};
  for (int i = 0; i + 1 < from.count; ++i) {
    for (int j = 0; j + 1 < to.count; ++j) {
      const double d = distance_to_segment(from.points[i], to.points[j], to.points[j + 1]);
      if (d < best.distance_px) {
        best = {d, "vertex " + text(from.points[i]) + " to edge " + text(to.points[j]) + "-" + text(to.points[j + 1])};
      }
    }
  }
  return best;
}

template <std::size_t N>
Polygon polygon_of(const Point (&points)[N]) {
  return program::make_polygon(points);
}

// The checks above must be able to fail, or the table's tests prove nothing.
TEST(GeometryChecks, FlagTheFaultsTheyLookFor) {
  constexpr Point square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  constexpr Point bowtie[] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}};
  constexpr Point repeated_vertex[] = {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 0}};
  constexpr Point spike_back[] = {{0, 0}, {10, 0}, {5, 0}, {5, 10}, {0, 0}};
  constexpr Point touching[] = {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}, {0, 0}};
  EXPECT_FALSE(simplicity_fault(polygon_of(square)).has_value());
  EXPECT_TRUE(simplicity_fault(polygon_of(bowtie)).has_value());
  EXPECT_TRUE(simplicity_fault(polygon_of(repeated_vertex)).has_value());
  EXPECT_TRUE(simplicity_fault(polygon_of(spike_back)).has_value());
  EXPECT_TRUE(simplicity_fault(polygon_of(touching)).has_value());

  EXPECT_TRUE(inside_even_odd(polygon_of(square), {5, 5}));
  EXPECT_FALSE(inside_even_odd(polygon_of(square), {15, 5}));
  EXPECT_FALSE(inside_even_odd(polygon_of(square), {5, -1}));
  constexpr Point notch[] = {{0, 0}, {10, 0}, {10, 10}, {5, 3}, {0, 10}, {0, 0}};
  EXPECT_FALSE(inside_even_odd(polygon_of(notch), {5, 8}));
  EXPECT_TRUE(inside_even_odd(polygon_of(notch), {5, 2}));

  EXPECT_DOUBLE_EQ(distance_to_segment({5, 7}, {0, 0}, {10, 0}), 7.0);
  EXPECT_DOUBLE_EQ(distance_to_segment({13, 4}, {0, 0}, {10, 0}), 5.0);
  constexpr Point inner[] = {{2, 2}, {8, 2}, {8, 8}, {2, 2}};
  EXPECT_DOUBLE_EQ(nearest_vertex_to_edge(polygon_of(inner), polygon_of(square)).distance_px, 2.0);
  EXPECT_FALSE(border_contact(polygon_of(inner), polygon_of(square)).has_value());
  constexpr Point poking_out[] = {{2, 2}, {12, 2}, {8, 8}, {2, 2}};
  EXPECT_TRUE(border_contact(polygon_of(poking_out), polygon_of(square)).has_value());
}

// ---- The listing: every glyph polygon's name and its stated vertex count ----

struct ListedPolygon {
  std::string_view name{};
  const Point* points{nullptr};
  int stated_count{0};
};

// Names and counts as listed, each count given beside its list there; the points
// pointer ties each name to its array.
const ListedPolygon listed_polygons[] = {
    {"outline_1", program::outline_1, 11},
    {"outline_2", program::outline_2, 26},
    {"outline_3", program::outline_3, 38},
    {"outline_4", program::outline_4, 11},
    {"counter_4", program::counter_4, 4},
    {"outline_5", program::outline_5, 33},
    {"outline_6", program::outline_6, 25},
    {"counter_6", program::counter_6, 9},
    {"outline_7", program::outline_7, 13},
    {"outline_8", program::outline_8, 17},
    {"counter_8_upper", program::counter_8_upper, 8},
    {"counter_8_lower", program::counter_8_lower, 10},
    {"outline_9", program::outline_9, 15},
    {"counter_9", program::counter_9, 9},
    {"outline_0", program::outline_0, 17},
    {"counter_0", program::counter_0, 9},
    {"outline_A", program::outline_A, 9},
    {"counter_A", program::counter_A, 4},
    {"outline_B", program::outline_B, 22},
    {"counter_B_upper", program::counter_B_upper, 9},
    {"counter_B_lower", program::counter_B_lower, 9},
    {"outline_C", program::outline_C, 31},
    {"outline_D", program::outline_D, 13},
    {"counter_D", program::counter_D, 11},
    {"outline_E", program::outline_E, 13},
    {"outline_F", program::outline_F, 11},
    {"outline_G", program::outline_G, 35},
    {"outline_H", program::outline_H, 13},
    {"outline_I", program::outline_I, 13},
    {"outline_J", program::outline_J, 27},
    {"outline_K", program::outline_K, 12},
    {"outline_L", program::outline_L, 8},
    {"outline_M", program::outline_M, 13},
    {"outline_N", program::outline_N, 11},
    {"outline_O", program::outline_O, 25},
    {"counter_O", program::counter_O, 17},
    {"outline_P", program::outline_P, 15},
    {"counter_P", program::counter_P, 11},
    {"outline_Q", program::outline_Q, 27},
    {"counter_Q_upper", program::counter_Q_upper, 18},
    {"counter_Q_lower", program::counter_Q_lower, 9},
    {"outline_R", program::outline_R, 18},
    {"counter_R", program::counter_R, 11},
    {"outline_S", program::outline_S, 63},
    {"outline_T", program::outline_T, 15},
    {"outline_U", program::outline_U, 25},
    {"outline_V", program::outline_V, 8},
    {"outline_W", program::outline_W, 14},
    {"outline_X", program::outline_X, 13},
    {"outline_Y", program::outline_Y, 10},
    {"outline_Z", program::outline_Z, 9},
};

const NamedPolygon* find_polygon(std::string_view name) {
  for (const NamedPolygon& entry : program::test::all_glyph_polygons) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const ListedPolygon* find_listed(std::string_view name) {
  for (const ListedPolygon& row : listed_polygons) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

bool is_counter(std::string_view name) { return name.starts_with("counter_"); }

// counter_B_upper and counter_B belong to outline_B.
std::string outline_name_of(std::string_view counter_name) {
  std::string_view rest = counter_name.substr(std::string_view{"counter_"}.size());
  return "outline_" + std::string{rest.substr(0, rest.find('_'))};
}

// The polygon of a name in the table; throws (failing the test) for a name not there.
const Polygon& polygon_named(std::string_view name) {
  const NamedPolygon* entry = find_polygon(name);
  if (entry == nullptr) throw std::runtime_error("no polygon named " + std::string{name});
  return entry->polygon;
}

enum class Kind { any, outline, counter };

std::vector<const char*> polygon_names(Kind kind) {
  std::vector<const char*> names;
  for (const NamedPolygon& entry : program::test::all_glyph_polygons) {
    if (kind == Kind::any || (kind == Kind::counter) == is_counter(entry.name)) names.push_back(entry.name);
  }
  return names;
}

// ---- The table as a whole ----

TEST(GlyphPolygonTable, Holds51PolygonsOf827VerticesInAll) {
  EXPECT_EQ(std::size(program::test::all_glyph_polygons), 51u);
  int total = 0;
  for (const NamedPolygon& entry : program::test::all_glyph_polygons) total += entry.polygon.count;
  EXPECT_EQ(total, 827);
}

TEST(GlyphPolygonTable, HoldsEveryListedNameOnceAsItsOwnArray) {
  std::set<std::string_view> names;
  for (const NamedPolygon& entry : program::test::all_glyph_polygons) {
    EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
    EXPECT_NE(find_listed(entry.name), nullptr) << "not listed: " << entry.name;
  }
  for (const ListedPolygon& row : listed_polygons) {
    const NamedPolygon* entry = find_polygon(row.name);
    ASSERT_NE(entry, nullptr) << "missing: " << row.name;
    EXPECT_EQ(entry->polygon.points, row.points) << row.name << " is not its own array";
  }
}

TEST(GlyphPolygonTable, HasOneOutlinePerKeyCharacterAndEachCounterHasAnOutline) {
  std::string expected_characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string outline_characters;
  int counters = 0;
  for (const NamedPolygon& entry : program::test::all_glyph_polygons) {
    const std::string_view name = entry.name;
    if (is_counter(name)) {
      ++counters;
      EXPECT_NE(find_polygon(outline_name_of(name)), nullptr) << name << " has no outline";
    } else {
      ASSERT_TRUE(name.starts_with("outline_") && name.size() == 9) << name;
      outline_characters += name.back();
    }
  }
  std::sort(outline_characters.begin(), outline_characters.end());
  EXPECT_EQ(outline_characters, expected_characters);
  EXPECT_EQ(counters, 15);
}

TEST(GlyphPolygonTable, CounterPAndCounterRHoldTheSamePointsInSeparateArrays) {
  EXPECT_NE(static_cast<const void*>(program::counter_P), static_cast<const void*>(program::counter_R));
  ASSERT_EQ(std::size(program::counter_P), std::size(program::counter_R));
  for (std::size_t i = 0; i < std::size(program::counter_P); ++i) {
    EXPECT_EQ(program::counter_P[i].x, program::counter_R[i].x) << "vertex " << i;
    EXPECT_EQ(program::counter_P[i].y, program::counter_R[i].y) << "vertex " << i;
  }
}

TEST(GlyphPolygonTable, MakePolygonTakesTheCountFromTheArray) {
  constexpr Polygon triangle = program::make_polygon(program::counter_4);
  static_assert(triangle.count == 4);
  EXPECT_EQ(triangle.points, program::counter_4);
  EXPECT_EQ(program::make_polygon(program::outline_S).count, static_cast<int16_t>(std::size(program::outline_S)));
}

// The rectangle cleared before each glyph: closed, five vertices, one at each corner
// of the glyph area, edges along the axes.
TEST(GlyphAreaPolygon, IsTheClosedRectangleOfTheGlyphArea) {
  const Polygon area = program::make_polygon(program::glyph_area_polygon);
  ASSERT_EQ(area.count, 5);
  EXPECT_EQ(text(area.points[0]), text(area.points[4]));
  std::set<std::pair<int, int>> corners;
  for (int i = 0; i < 4; ++i) {
    const Point p = area.points[i];
    EXPECT_TRUE(p.x == area_left_x || p.x == area_right_x) << text(p);
    EXPECT_TRUE(p.y == area_top_y || p.y == area_bottom_y) << text(p);
    corners.insert({p.x, p.y});
    const Point q = area.points[i + 1];
    EXPECT_TRUE(p.x == q.x || p.y == q.y) << "diagonal edge " << text(p) << "-" << text(q);
  }
  EXPECT_EQ(corners.size(), 4u);
  EXPECT_FALSE(simplicity_fault(area).has_value());
}

// Glyphs 8, B and Q have two holes each, with a bar of the glyph's body between them.
TEST(GlyphPolygonTable, TwoHolesOfOneGlyphAreSeparate) {
  struct HolePair {
    const char* upper{nullptr};
    const char* lower{nullptr};
  };
  const HolePair pairs[] = {
      {"counter_8_upper", "counter_8_lower"},
      {"counter_B_upper", "counter_B_lower"},
      {"counter_Q_upper", "counter_Q_lower"},
  };
  for (const HolePair& pair : pairs) {
    SCOPED_TRACE(std::string{pair.upper} + " / " + pair.lower);
    const NamedPolygon* upper = find_polygon(pair.upper);
    const NamedPolygon* lower = find_polygon(pair.lower);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    const std::optional<std::string> contact = border_contact(upper->polygon, lower->polygon);
    EXPECT_FALSE(contact.has_value()) << contact.value_or("");
    EXPECT_FALSE(inside_even_odd(upper->polygon, lower->polygon.points[0]));
    EXPECT_FALSE(inside_even_odd(lower->polygon, upper->polygon.points[0]));
    // Upper before lower: the upper hole's top is above the lower hole's top.
    int upper_top_y = area_bottom_y;
    int lower_top_y = area_bottom_y;
    for (int i = 0; i < upper->polygon.count; ++i) {
      upper_top_y = std::min<int>(upper_top_y, upper->polygon.points[i].y);
    }
    for (int i = 0; i < lower->polygon.count; ++i) {
      lower_top_y = std::min<int>(lower_top_y, lower->polygon.points[i].y);
    }
    EXPECT_LT(upper_top_y, lower_top_y);
  }
}

// ---- Each glyph polygon ----

// Parameterised by name, so a failure names the polygon.
class NamedPolygonTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string_view name() const { return GetParam(); }
  const Polygon& polygon() const { return polygon_named(GetParam()); }
};

class EachGlyphPolygon : public NamedPolygonTest {};

TEST_P(EachGlyphPolygon, EndsOnItsFirstVertex) {
  ASSERT_GE(polygon().count, 2);
  EXPECT_EQ(text(polygon().points[polygon().count - 1]), text(polygon().points[0]));
}

TEST_P(EachGlyphPolygon, HasItsListedVertexCount) {
  const ListedPolygon* row = find_listed(name());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(polygon().count, row->stated_count);
}

TEST_P(EachGlyphPolygon, LiesInsideTheGlyphArea) {
  for (int i = 0; i < polygon().count; ++i) {
    const Point p = polygon().points[i];
    EXPECT_TRUE(area_left_x <= p.x && p.x <= area_right_x && area_top_y <= p.y && p.y <= area_bottom_y)
        << "vertex " << i << " " << text(p);
  }
}

TEST_P(EachGlyphPolygon, IsSimple) {
  const std::optional<std::string> fault = simplicity_fault(polygon());
  EXPECT_FALSE(fault.has_value()) << fault.value_or("");
}

std::string polygon_test_name(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(AllGlyphs, EachGlyphPolygon, ::testing::ValuesIn(polygon_names(Kind::any)), polygon_test_name);

// ---- Each outline: the glyph's full height ----

class EachOutline : public NamedPolygonTest {};

// Every glyph runs from the top of the area to its bottom, except W, which starts 32 rows down.
TEST_P(EachOutline, SpansTheGlyphHeight) {
  const int expected_top_y = name() == "outline_W" ? 32 : area_top_y;
  int top_y = polygon().points[0].y;
  int bottom_y = polygon().points[0].y;
  for (int i = 1; i < polygon().count; ++i) {
    top_y = std::min<int>(top_y, polygon().points[i].y);
    bottom_y = std::max<int>(bottom_y, polygon().points[i].y);
  }
  EXPECT_EQ(top_y, expected_top_y);
  EXPECT_EQ(bottom_y, area_bottom_y);
}

INSTANTIATE_TEST_SUITE_P(AllGlyphs, EachOutline, ::testing::ValuesIn(polygon_names(Kind::outline)), polygon_test_name);

// ---- Each counter against its outline ----

class EachCounter : public NamedPolygonTest {
 protected:
  const Polygon& counter() const { return polygon(); }
  const Polygon& outline() const { return polygon_named(outline_name_of(name())); }
};

TEST_P(EachCounter, LiesInsideItsOutline) {
  for (int i = 0; i + 1 < counter().count; ++i) {
    EXPECT_TRUE(inside_even_odd(outline(), counter().points[i])) << "vertex " << text(counter().points[i]);
  }
  const std::optional<std::string> contact = border_contact(counter(), outline());
  EXPECT_FALSE(contact.has_value()) << contact.value_or("");
}

// With the borders apart, their nearest approach is from a vertex of one to an edge of
// the other, so both directions together give the true gap.
TEST_P(EachCounter, KeepsAtLeast29PixelsFromItsOutline) {
  const NearestApproach from_counter = nearest_vertex_to_edge(counter(), outline());
  EXPECT_GE(from_counter.distance_px, min_counter_gap_px) << from_counter.where;
  const NearestApproach from_outline = nearest_vertex_to_edge(outline(), counter());
  EXPECT_GE(from_outline.distance_px, min_counter_gap_px) << from_outline.where;
}

INSTANTIATE_TEST_SUITE_P(AllGlyphs, EachCounter, ::testing::ValuesIn(polygon_names(Kind::counter)), polygon_test_name);

}  // namespace

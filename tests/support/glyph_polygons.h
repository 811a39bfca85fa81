#pragma once
// Every glyph polygon of the practice screen by the name it has in practice/glyph_outlines.h,
// for the tests and benchmarks that list and check them all; the program draws them by name.
#include <cstddef>

#include "practice/glyph_outlines.h"

namespace program::test {

// A glyph polygon with its name.
struct NamedPolygon {
  const char* name{nullptr};
  Polygon polygon{};
};

// clang-format off
// The 51 glyph polygons in the order of practice/glyph_outlines.h, by name (glyph_area_polygon is not among them).
inline constexpr NamedPolygon all_glyph_polygons[51] = {
    {"outline_1", make_polygon(outline_1)},
    {"outline_2", make_polygon(outline_2)},
    {"outline_3", make_polygon(outline_3)},
    {"outline_4", make_polygon(outline_4)},
    {"counter_4", make_polygon(counter_4)},
    {"outline_5", make_polygon(outline_5)},
    {"outline_6", make_polygon(outline_6)},
    {"counter_6", make_polygon(counter_6)},
    {"outline_7", make_polygon(outline_7)},
    {"outline_8", make_polygon(outline_8)},
    {"counter_8_upper", make_polygon(counter_8_upper)},
    {"counter_8_lower", make_polygon(counter_8_lower)},
    {"outline_9", make_polygon(outline_9)},
    {"counter_9", make_polygon(counter_9)},
    {"outline_0", make_polygon(outline_0)},
    {"counter_0", make_polygon(counter_0)},
    {"outline_A", make_polygon(outline_A)},
    {"counter_A", make_polygon(counter_A)},
    {"outline_B", make_polygon(outline_B)},
    {"counter_B_upper", make_polygon(counter_B_upper)},
    {"counter_B_lower", make_polygon(counter_B_lower)},
    {"outline_C", make_polygon(outline_C)},
    {"outline_D", make_polygon(outline_D)},
    {"counter_D", make_polygon(counter_D)},
    {"outline_E", make_polygon(outline_E)},
    {"outline_F", make_polygon(outline_F)},
    {"outline_G", make_polygon(outline_G)},
    {"outline_H", make_polygon(outline_H)},
    {"outline_I", make_polygon(outline_I)},
    {"outline_J", make_polygon(outline_J)},
    {"outline_K", make_polygon(outline_K)},
    {"outline_L", make_polygon(outline_L)},
    {"outline_M", make_polygon(outline_M)},
    {"outline_N", make_polygon(outline_N)},
    {"outline_O", make_polygon(outline_O)},
    {"counter_O", make_polygon(counter_O)},
    {"outline_P", make_polygon(outline_P)},
    {"counter_P", make_polygon(counter_P)},
    {"outline_Q", make_polygon(outline_Q)},
    {"counter_Q_upper", make_polygon(counter_Q_upper)},
    {"counter_Q_lower", make_polygon(counter_Q_lower)},
    {"outline_R", make_polygon(outline_R)},
    {"counter_R", make_polygon(counter_R)},
    {"outline_S", make_polygon(outline_S)},
    {"outline_T", make_polygon(outline_T)},
    {"outline_U", make_polygon(outline_U)},
    {"outline_V", make_polygon(outline_V)},
    {"outline_W", make_polygon(outline_W)},
    {"outline_X", make_polygon(outline_X)},
    {"outline_Y", make_polygon(outline_Y)},
    {"outline_Z", make_polygon(outline_Z)},
};
// clang-format on

}  // namespace program::test

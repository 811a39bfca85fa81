/*
 * Holds the glyph shapes as compile-time data and draws nothing itself. make_polygon pairs a point
 * array with its length to give a Polygon, whose two fields are what fillpoly takes;
 * clear_glyph_area does this with glyph_area_polygon. all_glyph_polygons gathers the same arrays
 * under their names, so code that lists or checks them sees the very points that are drawn. A new
 * glyph must stay within the cleared rectangle, or its outer parts would remain on the screen
 * after the next clear. Outlines have to be filled before their counters, since a later fill
 * covers an earlier one.
 */
#pragma once
// The glyphs drawn for the 36 keys, and the rectangle cleared before each one, as constant
// point lists. Each list ends with its first vertex repeated, and that vertex is counted,
// so a triangle has 4 points. Lists are passed to fillpoly exactly as they stand.
//
// A glyph is one outline (the whole outer contour, outline_<char>) filled in the key's
// colour, then up to two counters (its holes, counter_<char> or counter_<char>_upper and
// _lower) filled black. Every list is a simple polygon, and every counter lies inside its
// outline at least 29 pixels from it, so the even-odd and non-zero fill rules agree.
#include <cstddef>
#include <cstdint>

#include "platform/graphics.h"

namespace kp {

// A point list with its vertex count, as fillpoly takes them.
struct Polygon {
  // Borrowed, not owned: it points at the first vertex of an array that must outlive the Polygon.
  // The lists in this header are namespace-scope constants and last for the whole program, so a
  // Polygon made from one can be copied and kept freely. A default Polygon has a null pointer and
  // a count of 0, which fillpoly rejects without drawing.
  const platform::Point* points{nullptr};
  // The number of entries that may be read from points, with the repeated first vertex included:
  // counter_4 is a triangle and has 4, and glyph_area_polygon is a rectangle and has 5. fillpoly
  // reads points[0] to points[count - 1], so a count larger than the array would read past its
  // end; make_polygon avoids this by taking the count from the array itself. The type is the one
  // fillpoly takes, so no conversion happens at the call.
  int16_t count{0};
};

// The Polygon of a whole constant point list; the count is the array's size.
template <std::size_t N>
constexpr Polygon make_polygon(const platform::Point (&points)[N]) {
  // Checked at compile time, before the narrowing cast below. Without the upper bound, a list of
  // 32768 points would turn into a negative count. The lower bound is the smallest count that
  // fillpoly accepts. Its upper limit is stricter, at 1024, so a list of 1025 to 32767 points
  // compiles but draws nothing; the longest list here, outline_S, has 63. The check covers only
  // the length: whether the last vertex repeats the first is up to whoever edits the list.
  static_assert(N >= 2 && N <= INT16_MAX, "a polygon has 2 to 32767 vertices");
  // N is deduced from the array reference, so adding or removing a vertex changes the count by
  // itself; only the vertex number in the comment above the list has to be edited by hand.
  // outline_1 has 11 entries and gives its address with a count of 11. A bare pointer does not
  // match the parameter, which rules out passing a list whose length is unknown. The values are
  // given in the order in which Polygon declares its fields.
  return Polygon{points, static_cast<int16_t>(N)};
}

// A polygon with the name it has in this header, for listing and checking them all.
struct NamedPolygon {
  // Typed by hand next to the list it describes, and the compiler does not compare the two, so
  // renaming a list means changing its string as well. The names matter where shapes are equal:
  // counter_P and counter_R hold the same points, and a check that printed only vertices could not
  // tell them apart. In the table each name is a string literal, so the pointer stays valid for
  // the whole program.
  const char* name{nullptr};
  // Holds a pointer and a count, not a copy of the vertices, so editing a list changes both the
  // drawn glyph and its table entry. The table has a fixed size of 51: a 52nd entry does not
  // compile until the size is raised, but removing one without lowering the size leaves a last
  // entry with a null name, null points and a count of 0, which code walking the table would then
  // meet. A list that is never added to the table compiles too, and is simply absent from any
  // listing or check based on it.
  Polygon polygon{};
};

// ---- Digits ----

// outline_1: 11 vertices
inline constexpr platform::Point outline_1[] = {
    {265,   0}, {351,   0}, {351, 263}, {373, 263}, {373, 296}, {244, 296},
    {244, 263}, {265, 263}, {265,  65}, {244,  65}, {265,   0},
};

// outline_2: 26 vertices
inline constexpr platform::Point outline_2[] = {
    {287, 131}, {222, 131}, {201,  98}, {201,  49}, {222,  16}, {265,   0},
    {351,   0}, {394,  16}, {416,  49}, {416,  98}, {394, 131}, {244, 263},
    {416, 263}, {437, 247}, {437, 296}, {180, 296}, {180, 263}, {330, 131},
    {351,  98}, {351,  65}, {330,  49}, {287,  49}, {265,  65}, {265,  98},
    {287,  98}, {287, 131},
};

// outline_3: 38 vertices
inline constexpr platform::Point outline_3[] = {
    {287,  98}, {265,  82}, {265,  65}, {287,  49}, {330,  49}, {351,  65},
    {351,  98}, {308, 131}, {308, 148}, {351, 164}, {373, 197}, {373, 230},
    {351, 247}, {265, 247}, {244, 230}, {244, 214}, {265, 197}, {201, 197},
    {180, 214}, {180, 247}, {201, 280}, {244, 296}, {373, 296}, {416, 280},
    {437, 247}, {437, 188}, {416, 158}, {373, 138}, {416, 105}, {416,  49},
    {394,  16}, {351,   0}, {265,   0}, {222,  16}, {201,  49}, {201,  82},
    {222,  98}, {287,  98},
};

// outline_4: 11 vertices
inline constexpr platform::Point outline_4[] = {
    {330,   0}, {180, 230}, {330, 230}, {330, 296}, {373, 296}, {373, 230},
    {437, 230}, {437, 197}, {373, 197}, {373,   0}, {330,   0},
};

// counter_4: 4 vertices
inline constexpr platform::Point counter_4[] = {
    {330,  69}, {244, 197}, {330, 197}, {330,  69},
};

// outline_5: 33 vertices
inline constexpr platform::Point outline_5[] = {
    {180,   0}, {180, 181}, {222, 181}, {257, 155}, {287, 148}, {343, 148},
    {364, 164}, {373, 181}, {373, 214}, {364, 230}, {343, 247}, {265, 247},
    {244, 230}, {235, 214}, {180, 214}, {201, 263}, {222, 280}, {265, 296},
    {351, 296}, {394, 280}, {416, 263}, {437, 230}, {437, 164}, {416, 131},
    {394, 115}, {351,  98}, {287,  98}, {244, 115}, {222, 131}, {222,  32},
    {420,  32}, {420,   0}, {180,   0},
};

// outline_6: 25 vertices
inline constexpr platform::Point outline_6[] = {
    {394,  98}, {394,  65}, {351,  32}, {265,  32}, {222,  65}, {222, 148},
    {265, 125}, {308, 115}, {351, 115}, {394, 131}, {437, 164}, {437, 230},
    {416, 280}, {351, 296}, {265, 296}, {201, 280}, {180, 230}, {180,  65},
    {222,  16}, {265,   0}, {351,   0}, {394,  16}, {437,  65}, {437,  98},
    {394,  98},
};

// counter_6: 9 vertices
inline constexpr platform::Point counter_6[] = {
    {244, 181}, {287, 164}, {330, 164}, {373, 181}, {373, 230}, {330, 247},
    {287, 247}, {244, 230}, {244, 181},
};

// outline_7: 13 vertices
inline constexpr platform::Point outline_7[] = {
    {192,   0}, {192, 131}, {257, 131}, {257,  98}, {244,  98}, {244,  49},
    {373,  49}, {373, 131}, {265, 296}, {321, 296}, {429, 131}, {429,   0},
    {192,   0},
};

// outline_8: 17 vertices
inline constexpr platform::Point outline_8[] = {
    {265,   0}, {222,  32}, {222,  98}, {265, 131}, {222, 148}, {197, 181},
    {197, 263}, {222, 296}, {394, 296}, {420, 263}, {420, 181}, {394, 148},
    {351, 131}, {394,  98}, {394,  32}, {351,   0}, {265,   0},
};

// counter_8_upper: 8 vertices
inline constexpr platform::Point counter_8_upper[] = {
    {287,  32}, {265,  49}, {265,  89}, {308, 122}, {351,  89}, {351,  49},
    {330,  32}, {287,  32},
};

// counter_8_lower: 10 vertices
inline constexpr platform::Point counter_8_lower[] = {
    {308, 164}, {265, 181}, {244, 197}, {244, 247}, {265, 263}, {351, 263},
    {373, 247}, {373, 197}, {351, 181}, {308, 164},
};

// outline_9: 15 vertices
inline constexpr platform::Point outline_9[] = {
    {265,   0}, {222,  16}, {192,  49}, {192, 131}, {222, 164}, {265, 181},
    {308, 181}, {351, 164}, {265, 296}, {330, 296}, {429, 141}, {429,  49},
    {394,  16}, {351,   0}, {265,   0},
};

// counter_9: 9 vertices
inline constexpr platform::Point counter_9[] = {
    {265,  49}, {244,  65}, {244, 115}, {265, 131}, {351, 131}, {373, 115},
    {373,  65}, {351,  49}, {265,  49},
};

// outline_0: 17 vertices
inline constexpr platform::Point outline_0[] = {
    {265,   0}, {222,  16}, {201,  32}, {180,  65}, {180, 230}, {201, 263},
    {222, 280}, {265, 296}, {351, 296}, {394, 280}, {416, 263}, {437, 230},
    {437,  65}, {416,  32}, {394,  16}, {351,   0}, {265,   0},
};

// counter_0: 9 vertices
inline constexpr platform::Point counter_0[] = {
    {265,  65}, {244,  82}, {244, 214}, {265, 230}, {351, 230}, {373, 214},
    {373,  82}, {351,  65}, {265,  65},
};

// ---- Letters ----

// outline_A: 9 vertices
inline constexpr platform::Point outline_A[] = {
    {265,   0}, {180, 296}, {231, 296}, {253, 230}, {364, 230}, {386, 296},
    {437, 296}, {351,   0}, {265,   0},
};

// counter_A: 4 vertices
inline constexpr platform::Point counter_A[] = {
    {308,  32}, {265, 181}, {351, 181}, {308,  32},
};

// outline_B: 22 vertices
inline constexpr platform::Point outline_B[] = {
    {192,   0}, {192, 296}, {308, 296}, {351, 287}, {373, 280}, {407, 263},
    {425, 237}, {429, 224}, {429, 194}, {425, 181}, {416, 164}, {394, 148},
    {373, 138}, {330, 131}, {364, 115}, {382,  98}, {394,  82}, {394,  49},
    {382,  32}, {360,  16}, {330,   0}, {192,   0},
};

// counter_B_upper: 9 vertices
inline constexpr platform::Point counter_B_upper[] = {
    {244,  32}, {244, 108}, {308, 108}, {330,  98}, {343,  82}, {343,  56},
    {330,  39}, {308,  32}, {244,  32},
};

// counter_B_lower: 9 vertices
inline constexpr platform::Point counter_B_lower[] = {
    {244, 164}, {244, 247}, {330, 247}, {351, 240}, {373, 221}, {373, 191},
    {351, 171}, {330, 164}, {244, 164},
};

// outline_C: 31 vertices
inline constexpr platform::Point outline_C[] = {
    {265,   0}, {222,  26}, {201,  52}, {180,  98}, {180, 197}, {201, 237},
    {222, 260}, {265, 296}, {351, 296}, {394, 280}, {416, 263}, {416, 197},
    {394, 221}, {382, 230}, {351, 247}, {308, 247}, {278, 230}, {265, 214},
    {244, 181}, {244, 115}, {253,  98}, {265,  72}, {287,  56}, {308,  49},
    {351,  49}, {394,  72}, {416,  98}, {416,  32}, {394,  16}, {351,   0},
    {265,   0},
};

// outline_D: 13 vertices
inline constexpr platform::Point outline_D[] = {
    {201,   0}, {201, 296}, {308, 296}, {351, 287}, {394, 270}, {416, 254},
    {437, 214}, {437,  82}, {416,  42}, {394,  26}, {351,   9}, {308,   0},
    {201,   0},
};

// counter_D: 11 vertices
inline constexpr platform::Point counter_D[] = {
    {265,  49}, {265, 247}, {330, 247}, {351, 240}, {373, 230}, {394, 204},
    {394,  92}, {373,  65}, {351,  56}, {330,  49}, {265,  49},
};

// outline_E: 13 vertices
inline constexpr platform::Point outline_E[] = {
    {192,   0}, {192, 296}, {437, 296}, {437, 247}, {257, 247}, {257, 158},
    {373, 158}, {373, 125}, {257, 125}, {257,  39}, {429,  39}, {429,   0},
    {192,   0},
};

// outline_F: 11 vertices
inline constexpr platform::Point outline_F[] = {
    {192,   0}, {192, 296}, {257, 296}, {257, 164}, {364, 164}, {364, 131},
    {257, 131}, {257,  46}, {429,  46}, {429,   0}, {192,   0},
};

// outline_G: 35 vertices
inline constexpr platform::Point outline_G[] = {
    {265,   0}, {222,  26}, {214,  32}, {180,  75}, {180, 221}, {201, 263},
    {222, 280}, {265, 296}, {343, 296}, {373, 280}, {394, 247}, {394, 296},
    {429, 296}, {429, 164}, {308, 164}, {308, 197}, {373, 197}, {351, 230},
    {343, 237}, {308, 247}, {265, 237}, {244, 204}, {244,  92}, {265,  59},
    {287,  46}, {330,  46}, {351,  52}, {373,  72}, {382,  85}, {425,  72},
    {416,  49}, {394,  26}, {373,   9}, {347,   0}, {265,   0},
};

// outline_H: 13 vertices
inline constexpr platform::Point outline_H[] = {
    {180,   0}, {180, 296}, {244, 296}, {244, 171}, {373, 171}, {373, 296},
    {437, 296}, {437,   0}, {373,   0}, {373, 125}, {244, 125}, {244,   0},
    {180,   0},
};

// outline_I: 13 vertices
inline constexpr platform::Point outline_I[] = {
    {257,   0}, {257,  16}, {274,  16}, {274, 280}, {257, 280}, {257, 296},
    {360, 296}, {360, 280}, {343, 280}, {343,  16}, {360,  16}, {360,   0},
    {257,   0},
};

// outline_J: 27 vertices
inline constexpr platform::Point outline_J[] = {
    {184, 164}, {184, 197}, {192, 230}, {201, 250}, {214, 270}, {222, 277},
    {244, 290}, {265, 296}, {351, 296}, {373, 290}, {394, 277}, {403, 270},
    {416, 250}, {429, 230}, {433, 197}, {433,   0}, {373,   0}, {373, 197},
    {360, 230}, {343, 240}, {330, 247}, {287, 247}, {274, 240}, {257, 230},
    {244, 197}, {244, 164}, {184, 164},
};

// outline_K: 12 vertices
inline constexpr platform::Point outline_K[] = {
    {180,   0}, {180, 296}, {244, 296}, {244, 214}, {330, 296}, {416, 296},
    {274, 178}, {437,   0}, {373,   0}, {244, 148}, {244,   0}, {180,   0},
};

// outline_L: 8 vertices
inline constexpr platform::Point outline_L[] = {
    {180,   0}, {180, 296}, {437, 296}, {437, 230}, {416, 247}, {244, 247},
    {244,   0}, {180,   0},
};

// outline_M: 13 vertices
inline constexpr platform::Point outline_M[] = {
    {180,   0}, {180, 296}, {231, 296}, {231,  65}, {308, 197}, {386,  65},
    {386, 296}, {437, 296}, {437,   0}, {386,   0}, {308, 131}, {231,   0},
    {180,   0},
};

// outline_N: 11 vertices
inline constexpr platform::Point outline_N[] = {
    {180,   0}, {180, 296}, {231, 296}, {231,  65}, {386, 296}, {437, 296},
    {437,   0}, {386,   0}, {386, 230}, {231,   0}, {180,   0},
};

// outline_O: 25 vertices
inline constexpr platform::Point outline_O[] = {
    {274,   0}, {244,  13}, {227,  26}, {210,  42}, {192,  65}, {180,  98},
    {180, 197}, {192, 230}, {210, 254}, {227, 270}, {244, 283}, {274, 296},
    {343, 296}, {373, 283}, {390, 270}, {407, 254}, {425, 230}, {437, 197},
    {437,  98}, {425,  65}, {407,  42}, {390,  26}, {373,  13}, {343,   0},
    {274,   0},
};

// counter_O: 17 vertices
inline constexpr platform::Point counter_O[] = {
    {287,  65}, {265,  79}, {253,  95}, {244, 115}, {244, 181}, {253, 201},
    {265, 217}, {287, 230}, {330, 230}, {351, 217}, {364, 201}, {373, 181},
    {373, 115}, {364,  95}, {351,  79}, {330,  65}, {287,  65},
};

// outline_P: 15 vertices
inline constexpr platform::Point outline_P[] = {
    {180,   0}, {180, 296}, {244, 296}, {244, 197}, {330, 197}, {351, 188},
    {373, 171}, {386, 148}, {394, 131}, {394,  65}, {386,  49}, {373,  26},
    {351,   9}, {330,   0}, {180,   0},
};

// counter_P: 11 vertices
inline constexpr platform::Point counter_P[] = {
    {244,  49}, {244, 148}, {308, 148}, {321, 145}, {343, 128}, {351, 115},
    {351,  82}, {343,  69}, {321,  52}, {308,  49}, {244,  49},
};

// outline_Q: 27 vertices
inline constexpr platform::Point outline_Q[] = {
    {274,   0}, {244,  13}, {227,  26}, {210,  42}, {192,  65}, {180,  98},
    {180, 197}, {192, 230}, {210, 254}, {227, 270}, {244, 283}, {274, 296},
    {343, 296}, {373, 283}, {382, 277}, {394, 296}, {437, 296}, {407, 254},
    {425, 230}, {437, 197}, {437,  98}, {425,  65}, {407,  42}, {390,  26},
    {373,  13}, {343,   0}, {274,   0},
};

// counter_Q_upper: 18 vertices
inline constexpr platform::Point counter_Q_upper[] = {
    {287,  65}, {265,  79}, {253,  95}, {244, 115}, {244, 181}, {253, 201},
    {265, 191}, {287, 184}, {308, 181}, {330, 184}, {351, 191}, {364, 201},
    {373, 181}, {373, 115}, {364,  95}, {351,  79}, {330,  65}, {287,  65},
};

// counter_Q_lower: 9 vertices
inline constexpr platform::Point counter_Q_lower[] = {
    {274, 224}, {287, 227}, {308, 230}, {330, 227}, {343, 224}, {330, 217},
    {308, 214}, {287, 217}, {274, 224},
};

// outline_R: 18 vertices
inline constexpr platform::Point outline_R[] = {
    {180,   0}, {180, 296}, {244, 296}, {244, 197}, {265, 197}, {351, 296},
    {416, 296}, {330, 197}, {351, 188}, {373, 171}, {386, 148}, {394, 131},
    {394,  65}, {386,  49}, {373,  26}, {351,   9}, {330,   0}, {180,   0},
};

// The same points as counter_P, kept as a list of its own.
// counter_R: 11 vertices
inline constexpr platform::Point counter_R[] = {
    {244,  49}, {244, 148}, {308, 148}, {321, 145}, {343, 128}, {351, 115},
    {351,  82}, {343,  69}, {321,  52}, {308,  49}, {244,  49},
};

// outline_S: 63 vertices
inline constexpr platform::Point outline_S[] = {
    {287,   0}, {265,   6}, {244,  16}, {222,  32}, {201,  65}, {201,  98},
    {222, 125}, {244, 135}, {265, 145}, {287, 151}, {308, 158}, {330, 164},
    {351, 174}, {360, 178}, {373, 188}, {386, 204}, {386, 224}, {373, 240},
    {360, 247}, {351, 250}, {330, 257}, {287, 257}, {265, 250}, {257, 247},
    {244, 230}, {231, 214}, {227, 197}, {180, 197}, {184, 214}, {188, 230},
    {201, 247}, {222, 273}, {235, 283}, {244, 290}, {265, 296}, {351, 296},
    {373, 293}, {382, 287}, {394, 280}, {416, 263}, {437, 230}, {437, 197},
    {416, 164}, {394, 148}, {351, 128}, {308, 115}, {265, 105}, {257,  98},
    {253,  92}, {253,  72}, {265,  52}, {278,  42}, {291,  39}, {326,  39},
    {339,  42}, {351,  52}, {373,  79}, {412,  62}, {394,  32}, {373,  16},
    {351,   6}, {330,   0}, {287,   0},
};

// outline_T: 15 vertices
inline constexpr platform::Point outline_T[] = {
    {180,   0}, {180,  65}, {201,  49}, {270,  49}, {270, 280}, {257, 280},
    {257, 296}, {360, 296}, {360, 280}, {347, 280}, {347,  49}, {416,  49},
    {437,  65}, {437,   0}, {180,   0},
};

// outline_U: 25 vertices
inline constexpr platform::Point outline_U[] = {
    {180,   0}, {180, 164}, {188, 197}, {201, 230}, {222, 263}, {257, 290},
    {274, 296}, {343, 296}, {360, 290}, {394, 263}, {416, 230}, {429, 197},
    {437, 164}, {437,   0}, {373,   0}, {373, 164}, {364, 197}, {339, 224},
    {330, 230}, {287, 230}, {278, 224}, {253, 197}, {244, 164}, {244,   0},
    {180,   0},
};

// outline_V: 8 vertices
inline constexpr platform::Point outline_V[] = {
    {180,   0}, {265, 296}, {351, 296}, {437,   0}, {373,   0}, {308, 214},
    {244,   0}, {180,   0},
};

// outline_W: 14 vertices
inline constexpr platform::Point outline_W[] = {
    {180,  32}, {222, 296}, {287, 296}, {308, 197}, {330, 296}, {394, 296},
    {437,  32}, {373,  32}, {351, 148}, {330,  32}, {287,  32}, {265, 148},
    {244,  32}, {180,  32},
};

// outline_X: 13 vertices
inline constexpr platform::Point outline_X[] = {
    {180,   0}, {265, 148}, {180, 296}, {265, 296}, {308, 230}, {351, 296},
    {437, 296}, {351, 148}, {437,   0}, {351,   0}, {308,  65}, {265,   0},
    {180,   0},
};

// outline_Y: 10 vertices
inline constexpr platform::Point outline_Y[] = {
    {180,   0}, {265, 164}, {265, 296}, {351, 296}, {351, 164}, {437,   0},
    {373,   0}, {308, 118}, {244,   0}, {180,   0},
};

// outline_Z: 9 vertices
inline constexpr platform::Point outline_Z[] = {
    {180,   0}, {180,  49}, {343,  49}, {180, 296}, {437, 296}, {437, 247},
    {265, 247}, {437,   0}, {180,   0},
};

// ---- Glyph area ----

// The rectangle x 180 to 437, y 0 to 296 that holds every glyph; filled black before each key.
// glyph_area_polygon: 5 vertices
inline constexpr platform::Point glyph_area_polygon[] = {
    {180,   0}, {180, 296}, {437, 296}, {437,   0}, {180,   0},
};

// The 51 glyph polygons in the order above, by name (glyph_area_polygon is not among them).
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

}  // namespace kp

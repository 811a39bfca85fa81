#pragma once
// The 36 keys the program shows: label, legend cell, glyph and note of each; the two
// legend writers; and key_action, which highlights, draws and sounds one key.
#include <cstdint>

#include "practice/glyph_outlines.h"

namespace program {

struct KeyEntry {
  int16_t code = 0;           // 0-9 for the keypad digits, 'A'-'Z' for the letters
  const char* label = "";     // the full-width character, two Shift-JIS bytes
  int16_t legend_column = 0;  // 1-based cell of the label's left half
  int16_t legend_row = 0;
  int16_t fill_colour = 0;   // 1 for digits, 2 for letters
  Polygon polygons[3] = {};  // the outline, then up to two counters
  int16_t polygon_count = 0;
  uint16_t frequency_hz = 0;
  uint16_t duration_ms = 0;
};

// Digits 1 to 9, then 0, then letters A to Z. Defined constexpr in key_table.cpp.
extern const KeyEntry key_table[36];

// The label highlighted last; zero until a key has been shown.
struct LastKey {
  int16_t column = 0;
  int16_t row = 0;
  char label[3] = {};
};
extern LastKey last_key;

// Writes the ten keypad labels in cyan reverse, leaving cyan selected.
void draw_keypad_legend();
// Writes the 26 letter labels in cyan reverse, leaving cyan selected.
void draw_letter_legend();

// Highlights the key's label, fills its glyph, sounds its note, selects cyan again and
// records the label in last_key.
void key_action(const KeyEntry& entry);

}  // namespace program

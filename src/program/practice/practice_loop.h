#pragma once
// The practice loop: one pass per key read, showing whatever the key matrix reports held.
#include <cstdint>

namespace program {

// The passes made, 0 until the first pass ends, then 1 to 99, wrapping from 99 to 1.
extern int16_t pass_count;

// One pass: waits for a key, reads the matrix, clears the glyph area, takes back the last
// highlight, shows every recognised key and ends the program on ESC held alone.
void practice_step();

// Paints the glyph area black and leaves the drawing colour at 15.
void clear_glyph_area();

// Runs key_action for the key_table entry of the code, after a cursor move to (10, 10).
void show_key(int16_t code);

}  // namespace program

#pragma once
// The line-art show that opens the program and says goodbye after ESC: one of three
// patterns, chosen by the clock's seconds, drawn in cycling colours and closed by its jingle.
#include <cstdint>

namespace program {

// Reads the clock and plays the pattern for its seconds mod 3: spiral, squares, triangles.
void opening_show();

// Fills hour, minute and second from the DOS time of day.
void read_clock(int16_t* hour, int16_t* minute, int16_t* second);

void draw_spiral();     // 631 turning diameters, then jingle_spiral
void draw_squares();    // 181 turning squares, then jingle_squares
void draw_triangles();  // 181 turning triangles, then jingle_triangles

}  // namespace program

#pragma once
// Cursor moves by escape sequence, runs of blanks, and boxes of reverse-video blanks.
#include <cstdint>

namespace program {

// The colour selector of paint_box: 1 blue, 2 red, 3 magenta, 4 green, 5 cyan, 6 yellow, 7 white.
using BoxColor = int16_t;

// Moves the text cursor to a 1-based column and row with "\033[row;columnH".
void move_cursor(int16_t column, int16_t row);

// Writes count blanks, one output call each; 0 or less writes nothing.
void print_blanks(int16_t count);

// Paints width x height cells from (column, row) in the reverse-video colour, then resets the attributes.
void paint_box(int16_t column, int16_t row, int16_t width, int16_t height, BoxColor colour);

}  // namespace program

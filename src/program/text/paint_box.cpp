#include "text/paint_box.h"

#include "platform/console.h"
#include "text/escapes.h"

namespace program {

using platform::printf;

namespace {

// The emitter of each BoxColor, 1 to 7.
constexpr void (*box_colour_emitters[])() = {
    attr_blue, attr_red, attr_magenta, attr_green, attr_cyan, attr_yellow, attr_white,
};

}  // namespace

void move_cursor(int16_t column, int16_t row) { printf("\033[%d;%dH", row, column); }

void print_blanks(int16_t count) {
  for (int16_t i = 0; i < count; ++i) printf(" ");
}

void paint_box(int16_t column, int16_t row, int16_t width, int16_t height, BoxColor colour) {
  // No caller passes a colour outside 1-7; such a box keeps the current attribute.
  if (colour >= 1 && colour <= 7) box_colour_emitters[colour - 1]();
  for (int16_t i = 0; i < height; ++i) {
    move_cursor(column, static_cast<int16_t>(row + i));
    print_blanks(width);
  }
  attr_reset();
}

}  // namespace program

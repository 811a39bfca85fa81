#pragma once
// The program's screens as the window shows them, for tests that must wait for one.
#include <cstdint>
#include <vector>

#include "window/desktop.h"

namespace window_test {

inline constexpr int cell_width = 8;
inline constexpr int cell_height = 16;

// Where the screen is in the window: its top left corner, and how many window pixels a
// screen pixel takes across and down.
struct Placement {
  double scale_x = 1;
  double scale_y = 1;
  int left = 0;
  int top = 0;
};

// The screen magnified twice at the window's top left: a 1280 x 1024 desktop's window.
inline constexpr Placement twice{2, 2, 0, 0};

// The window pixel at the middle of a 1-based text cell.
uint32_t cell_middle(const Picture& shot, Placement at, int column, int row);

// Window pixels that differ from a machine screen (640 x 400) magnified `scale` times with its
// top left corner at (left, top); every pixel counts as wrong if the window is too small.
int mismatches(const Picture& shot, const std::vector<uint32_t>& screen, int scale = 2, int left = 0, int top = 0);

// Whether the glyph area of the practice screen (screen pixels 180, 0, 258 x 297) shows in
// the window as in a machine screen: the key's glyph is drawn.
bool glyph_area_shows(const Picture& shot, Placement at, const std::vector<uint32_t>& screen);

// The title screen: the front box's red corner at column 15, row 15.
bool shows_title(const Picture& shot, Placement at);
// The practice screen: the keyboard's magenta frame at column 6, row 20.
bool shows_keyboard_frame(const Picture& shot, Placement at);

// Waits for the title, presses SPACE and waits for the practice screen; false (and a test
// failure) if either never came.
bool go_to_practice(Desktop& desktop, unsigned long window, Placement at);

}  // namespace window_test

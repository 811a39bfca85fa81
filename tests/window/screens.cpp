/*
 * Recognises the program's screens in a picture of the window, by single cells of known colour or
 * by comparing pixels with a machine screen. A Placement turns screen pixels into window pixels
 * for the cell and glyph checks. go_to_practice() builds on the cell checks: it waits for one
 * screen, presses the key and waits for the next.
 */
#include "window/screens.h"

#include <gtest/gtest.h>

namespace window_test {

namespace {
constexpr uint32_t box_red = 0xFF0000;
constexpr uint32_t frame_magenta = 0xFF00FF;
}  // namespace

uint32_t cell_middle(const Picture& shot, Placement at, int column, int row) {
  // Cells count from 1. At twice, column 15 and row 15 give x = (14 * 8 + 4) * 2 = 232 and y = (14
  // * 16 + 8) * 2 = 464.
  const int x = at.left + static_cast<int>(((column - 1) * cell_width + cell_width / 2) * at.scale_x);
  const int y = at.top + static_cast<int>(((row - 1) * cell_height + cell_height / 2) * at.scale_y);
  // A point outside the picture gives 0, which is neither of the colours looked for, so a small
  // window simply does not match.
  return x >= 0 && y >= 0 && x < shot.width && y < shot.height ? shot.at(x, y) : 0;
}

int mismatches(const Picture& shot, const std::vector<uint32_t>& screen, int scale, int left, int top) {
  if (shot.width < left + 640 * scale || shot.height < top + 400 * scale) return 640 * 400 * scale * scale;
  int wrong = 0;
  for (int y = 0; y < 400 * scale; ++y) {
    // Whole division maps each block of window pixels to one screen pixel: at scale 2, x = 6 and x
    // = 7 both compare with pixel 3.
    for (int x = 0; x < 640 * scale; ++x) wrong += shot.at(left + x, top + y) != screen[(y / scale) * 640 + x / scale];
  }
  return wrong;
}

bool glyph_area_shows(const Picture& shot, Placement at, const std::vector<uint32_t>& screen) {
  for (int y = 0; y < 297; ++y) {
    const int window_y = at.top + static_cast<int>(y * at.scale_y);
    for (int x = 180; x < 180 + 258; ++x) {
      const int window_x = at.left + static_cast<int>(x * at.scale_x);
      // Checked before at(), and any part of the area outside the picture fails the whole
      // comparison.
      if (window_x < 0 || window_y < 0 || window_x >= shot.width || window_y >= shot.height) return false;
      if (shot.at(window_x, window_y) != screen[y * 640 + x]) return false;
    }
  }
  return true;
}

bool shows_title(const Picture& shot, Placement at) { return cell_middle(shot, at, 15, 15) == box_red; }

bool shows_keyboard_frame(const Picture& shot, Placement at) { return cell_middle(shot, at, 6, 20) == frame_magenta; }

bool go_to_practice(Desktop& desktop, unsigned long window, Placement at) {
  const Picture title = desktop.picture_when(window, [&](const Picture& p) { return shows_title(p, at); });
  // The returned picture is tested again, so a title that never came is reported before any key is
  // pressed.
  if (!shows_title(title, at)) {
    ADD_FAILURE() << "no title screen";
    return false;
  }
  desktop.hold_key("space");
  const Picture practice = desktop.picture_when(window, [&](const Picture& p) { return shows_keyboard_frame(p, at); });
  if (!shows_keyboard_frame(practice, at)) {
    ADD_FAILURE() << "no practice screen";
    return false;
  }
  return true;
}

}  // namespace window_test

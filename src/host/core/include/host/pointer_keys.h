#pragma once
// Which PC-98 key a finger or a mouse button on the screen presses: the key of the legend's
// label under it, read from what the text plane shows there, or SPACE anywhere else. The
// window and the page both map their pointer's position to a text cell through the picture's
// place on their own surface, and press what this finds through the keyboard model.
#include <optional>

#include "machine/keys.h"
#include "machine/machine.h"
#include "machine/text_plane.h"

namespace host {

// A cell of the text plane, column 1 to 80 and row 1 to 25, as gotoxy counts them.
struct CellPosition {
  int column = 0;
  int row = 0;
  bool operator==(const CellPosition&) const = default;
};

// Where the 640 x 400 screen is shown, in the front-end's own units (the window's pixels, the
// page's CSS pixels), letterbox and a 4:3 monitor's taller rows included.
struct ScreenPlacement {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// The cell under a point in the same units, or none where the point misses the picture.
std::optional<CellPosition> cell_under(const ScreenPlacement& placement, double x, double y);

// The key a pointer on this cell presses: a full-width letter of the legend's rows is its
// letter key and a full-width digit its keypad key (either half of the character); any other
// cell, and none, is SPACE.
machine::KeyCode key_for_cell(const machine::TextPlane& text, std::optional<CellPosition> cell);

// The key a pointer at (x, y) presses on the machine's screen as it is now.
machine::KeyCode key_under_pointer(const machine::Machine& machine, const ScreenPlacement& placement, double x,
                                   double y);

}  // namespace host

#pragma once
// Where the 640 x 400 picture goes: the window's size on the desktop and the picture's
// place in a window of any size, letterboxed.
namespace host::sdl {

struct Size {
  int width = 0;
  int height = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The picture's shape: 640 x 400, or 640 x 480 when shown as a 4:3 monitor did (each
// pixel 1.2 times as tall as wide).
Size picture_size(bool aspect_4_3);

// The largest whole magnification at which the picture fits in space (at least 1).
int fitting_scale(Size space, bool aspect_4_3);

// The picture's place in an output of the given size: magnified by the largest whole
// factor that fits, or shrunk to fit keeping its shape when it does not fit at 1; centred.
Rect picture_rect(Size output, bool aspect_4_3);

}  // namespace host::sdl

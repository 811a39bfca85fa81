#pragma once
// The graphics library with its PC98 device driver linked into the program image.
#include <cstdint>

namespace platform {

// A graphics pixel position, origin top left, y downwards; may lie off the screen.
struct Point {
  int16_t x = 0;
  int16_t y = 0;
};

// The PC98 device driver image linked into the program.
extern const unsigned char* const pc98_driver;

// Registers a driver image; 0 or more on success, negative if the image is damaged.
int registerbgidriver(const void* driver_image);
// Starts graphics: *driver 0 detects the hardware; *mode is filled in; path names where
// drivers would be loaded from (unused: the driver is registered).
void initgraph(int16_t* driver, int16_t* mode, const char* path);
// 0 when graphics started, else an error code (negative).
int16_t graphresult();
// The error text for a code.
const char* grapherrormsg(int16_t code);
// Every pixel to colour 0, the current position to (0, 0).
void cleardevice();
// The drawing colour of lines and polygon borders, 0-15.
void setcolor(int16_t colour);
// Draws the on-screen part of the segment, both ends included, in the drawing colour.
void line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// The fill pattern (1: solid) and colour of fillpoly.
void setfillstyle(int16_t pattern, int16_t colour);
// Fills the polygon's interior, then draws its border in the drawing colour.
// count vertices, the last equal to the first; a count below 2 draws nothing.
void fillpoly(int16_t count, const Point* points);

}  // namespace platform

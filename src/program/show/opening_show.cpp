/*
 * Draws one of three line patterns around a fixed centre, picked by the current second. In each
 * pattern a parameter t drives both radius and angle, so the figure grows as it turns, and the
 * colour advances after every figure. The jingle is called once the drawing loop has ended.
 */
#include "show/opening_show.h"

#include <cmath>

#include "platform/clock.h"
#include "platform/graphics.h"
#include "sound/tone.h"

namespace program {

using platform::line;
using platform::setcolor;

namespace {

constexpr int16_t centre_x = 320;
constexpr int16_t centre_y = 200;

// A computed value becomes a pixel coordinate by truncation toward zero.
int16_t pixel(double value) { return static_cast<int16_t>(std::trunc(value)); }

// The angle of step parameter t: 3 x t / 180 radians.
double angle_of(double t) { return 3 * t / 180; }

// Cycles through 1 to 15 and skips 0: 14 gives 15, and 15 gives 1.
int16_t next_colour(int16_t colour) { return colour + 1 > 15 ? int16_t{1} : static_cast<int16_t>(colour + 1); }

}  // namespace

void read_clock(int16_t* hour, int16_t* minute, int16_t* second) {
  const platform::DosTime now = platform::time_of_day();
  *hour = now.hour;
  *minute = now.minute;
  *second = now.second;
}

void opening_show() {
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
  read_clock(&hour, &minute, &second);
  // Second 42 gives the spiral, 43 the squares and 44 the triangles.
  switch (second % 3) {
    case 0: draw_spiral(); break;
    case 1: draw_squares(); break;
    default: draw_triangles(); break;
  }
}

void draw_spiral() {
  int16_t colour = 1;
  // The radius ends at 420, more than either centre coordinate, so line is also given negative
  // coordinates.
  for (double t = 0.0; t <= 2520; t += 4) {
    const double r = t / 6;
    const double a = angle_of(t);
    const int16_t x = pixel(r * std::cos(a));
    const int16_t y = pixel(r * std::sin(a));
    setcolor(colour);
    line(static_cast<int16_t>(centre_x + x), static_cast<int16_t>(centre_y - y), static_cast<int16_t>(centre_x - x),
         static_cast<int16_t>(centre_y + y));
    colour = next_colour(colour);
  }
  jingle_spiral();
}

void draw_squares() {
  int16_t colour = 1;
  for (double t = 0.0; t <= 360; t += 2) {
    const double r = 3.0 * t / 2.0;
    const double a = angle_of(t);
    const int16_t x = pixel(r * std::cos(a));
    const int16_t y = pixel(r * std::sin(a));
    // Quarter turns of one truncated (x, y), listed in order round the square so that neighbours
    // share a side. At t = 60, r is 90 and the angle 1 radian, so x = 48, y = 75 and the first
    // corner is (368, 125).
    const platform::Point p[4] = {
        {static_cast<int16_t>(centre_x + x), static_cast<int16_t>(centre_y - y)},
        {static_cast<int16_t>(centre_x - y), static_cast<int16_t>(centre_y - x)},
        {static_cast<int16_t>(centre_x - x), static_cast<int16_t>(centre_y + y)},
        {static_cast<int16_t>(centre_x + y), static_cast<int16_t>(centre_y + x)},
    };
    setcolor(colour);
    for (int i = 0; i < 4; ++i) line(p[i].x, p[i].y, p[(i + 1) % 4].x, p[(i + 1) % 4].y);
    colour = next_colour(colour);
  }
  jingle_squares();
}

void draw_triangles() {
  int16_t colour = 1;
  for (double t = 0.0; t <= 360; t += 2) {
    const double r = 3.0 * t / 2.0;
    platform::Point v[3];
    for (int k = 0; k < 3; ++k) {
      // Adding 120 to t adds 2 radians, as 3 x 120 / 180 = 2.
      const double a = angle_of(t + 120 * k);
      v[k] = {pixel(r * std::cos(a) + centre_x), pixel(r * std::sin(a) + centre_y)};
    }
    setcolor(colour);
    for (int k = 0; k < 3; ++k) line(v[k].x, v[k].y, v[(k + 1) % 3].x, v[(k + 1) % 3].y);
    colour = next_colour(colour);
  }
  jingle_triangles();
}

}  // namespace program

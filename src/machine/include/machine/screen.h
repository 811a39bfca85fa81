#pragma once
// The picture a PC-98 monitor shows: the graphics plane in its palette with the text
// plane over it, blink and cursor following machine time.
#include <cstdint>
#include <span>

#include "machine/text_plane.h"

namespace machine {

// One blink or cursor phase, about 30 frames of the 56.4 Hz display.
inline constexpr double blink_phase_ms = 533.0;

// The phase number at a machine time; the picture can change only when it changes.
inline int64_t blink_phase(double machine_time_ms) { return static_cast<int64_t>(machine_time_ms / blink_phase_ms); }

// Whether the picture of this text plane can change from one blink phase to the next: the
// cursor is shown, or a shown cell blinks (a secret one shows nothing in either phase). A
// front-end that finds none need not compose again until a plane changes.
bool follows_blink_phase(const TextPlane& text);

// Composes 640 x 400 pixels of 0x00RRGGBB into out (which must hold 640 * 400), the graphics
// given as the plane's 640 x 400 colour indices, row by row (the plane itself or a copy).
// A set glyph pixel is opaque in the text colour, a clear one shows the graphics; reverse
// inverts the glyph's pixels; secret and the hidden blink phase clear the glyph first.
void compose_screen(const TextPlane& text, std::span<const uint8_t> graphics, double machine_time_ms,
                    std::span<uint32_t> out);
// The same for pixel rows [first_row, end_row) only; the rest of out is left as it is.
void compose_screen_rows(const TextPlane& text, std::span<const uint8_t> graphics, double machine_time_ms,
                         std::span<uint32_t> out, int first_row, int end_row);

// A part of the screen: pixel rows [first_row, end_row), columns [first_column, end_column).
struct ScreenRect {
  int first_row = 0;
  int end_row = 0;
  int first_column = 0;
  int end_column = 0;
  bool operator==(const ScreenRect&) const = default;
};
// The same for the pixels of rect only (clipped to the screen): only those pixels of out are written.
void compose_screen_rect(const TextPlane& text, std::span<const uint8_t> graphics, double machine_time_ms,
                         std::span<uint32_t> out, ScreenRect rect);

}  // namespace machine

#pragma once
// Notes on the beeper: one tone, and the three five-note jingles that close the line-art patterns.
#include <cstdint>

namespace program {

// Sounds frequency_hz for duration_ms and returns when the note has ended and the beeper is off.
void tone(uint16_t frequency_hz, uint16_t duration_ms);

void jingle_spiral();     // A5 B5 C#6 E6, then A6 held
void jingle_squares();    // A5 B5 E6 C#6, then F#6 held
void jingle_triangles();  // A5 C#6 E6 C#6, then A5 held

}  // namespace program

#pragma once
// Checks of a text plane for console_driver_fuzz, built without the fuzzer's coverage
// instrumentation: their branches are not the code under test, and tracing them cost most of
// each run.
#include "machine/text_plane.h"

namespace fuzz {

// Aborts when the cursor is outside the 80 x 25 plane.
void expect_cursor_inside(const machine::TextPlane& plane);

// Aborts unless every left half is followed by its right half with the same code, and the reverse.
void expect_whole_characters(const machine::TextPlane& plane);

// Whether every cell, the cursor and the visibility flags are the same.
bool same_plane(const machine::TextPlane& a, const machine::TextPlane& b);

// Whether every cell is blank in the normal attribute.
bool all_blank(const machine::TextPlane& plane);

}  // namespace fuzz

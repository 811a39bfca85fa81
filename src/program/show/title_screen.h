#pragma once
// The title screen: a stair of fifteen coloured boxes with three message lines, waiting for a key.

namespace program {

// Draws the title, waits for one key (any key, ESC too), then clears the text plane and resets the attributes.
void title_screen();

}  // namespace program

#pragma once
// The console escape sequences the program sends, each named after its effect.

namespace program {

void cursor_off();          // hide the text cursor
void cursor_on();           // show the text cursor
void function_row_off();    // hide the function-key row
void function_row_on();     // show the function-key row
void clear_text();          // clear the text plane
void attr_reset();          // normal attributes
void attr_blue();           // reverse video, blue
void attr_red();            // reverse video, red
void attr_magenta();        // reverse video, magenta
void attr_green();          // reverse video, green
void attr_cyan();           // reverse video, cyan: the normal colour of the legend labels
void attr_yellow();         // reverse video, yellow: the highlight of a pressed key's label
void attr_white();          // reverse video, white
void attr_blink_magenta();  // blinking reverse video, magenta

}  // namespace program

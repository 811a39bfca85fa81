#include "window_title.h"

namespace host::sdl {

std::string window_title(const Options& options) {
  std::string title = "Keyboard practice: any key starts, letters and ";
  // With the number row as the keypad, any digit plays.
  title += options.digits_as_keypad ? "digits play, " : "keypad digits play, ";
  // The kiosk mode takes a tap of ESC for a child's: only a long one ends the toy.
  title += options.kiosk ? "hold ESC for 3 seconds to end" : "ESC ends";
  return title;
}

}  // namespace host::sdl

#pragma once
// F12: the screen as a PNG in the user's pictures folder, under a name with the date and time.
#include <string>

#include "machine/machine.h"

namespace host::sdl {

struct SavedScreenshot {
  std::string path;   // where it was written (absolute), when it was
  std::string error;  // "" or a one-line reason
};

// Writes the machine's screen now to keyboard-practice-YYYY-MM-DD-HH-MM-SS.png (with -2, -3, ...
// added if that name is taken) in the pictures folder, or the working folder when the user has none.
SavedScreenshot save_screenshot(const machine::Machine& machine);

}  // namespace host::sdl

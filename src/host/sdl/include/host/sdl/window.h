#pragma once
// The window front-end: the PC-98 screen in a desktop window, the beeper through the sound
// card and the real keyboard as the PC-98 key matrix.
#include "host/command_line.h"

namespace host::sdl {

// Runs the program in a window until it ends or the window is closed; returns the exit status.
int run_window(const Options& options);

}  // namespace host::sdl

#pragma once
// The window's title: what to do, for someone who reads no Japanese, in the mode the window
// runs in. The front-end knows nothing of the program's phases, so one title serves them all.
#include <string>

#include "host/command_line.h"

namespace host::sdl {

std::string window_title(const Options& options);

}  // namespace host::sdl

#pragma once
// The program's spine: start-up, the fixed sequence of screens, and the end.
#include "program/entry.h"

namespace program {

// Registers the linked driver and starts graphics; returns only if graphics started,
// otherwise ends the program with status 1 (with "Startgraph:" and the error text if the start failed).
void start_graphics();

// Clears both planes, plays the farewell show, restores the console and ends with status 1.
[[noreturn]] void end_program();

}  // namespace program

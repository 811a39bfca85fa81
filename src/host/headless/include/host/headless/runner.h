#pragma once
// The headless front-end: runs the program on a machine, with no window and no sound device.
#include <string>

#include "host/command_line.h"
#include "host/run_program.h"
#include "machine/machine.h"
#include "platform/session.h"

namespace host::headless {

// The whole headless front-end for parsed options: checks every input and output before
// the program starts, runs it, writes the outputs, says on stderr why the run ended and
// returns the exit status (the program's own, 2 for bad input, 3 when the keys ran out).
int run_headless(const Options& options);

}  // namespace host::headless

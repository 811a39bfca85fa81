#pragma once
// Runs the program on a machine, with no window and no sound device.
#include <string>

#include "host/command_line.h"
#include "machine/machine.h"
#include "platform/session.h"

namespace host::headless {

struct ProgramOutcome {
  enum class End { Exited, ScriptEnded, Stopped };
  End end = End::Exited;
  int status = 0;                 // the program's exit status, when it exited
  double machine_time_ms = 0;     // when the run ended
  bool graphics_started = false;  // whether initgraph succeeded
};

// Runs the program from its start on the machine until it exits, its key script ends, or
// the machine is stopped. The machine's input driver is used as set.
ProgramOutcome run_program(machine::Machine& machine, platform::ServiceObserver* observer = nullptr);

// The whole headless front-end for parsed options: checks every input and output before
// the program starts, runs it, writes the outputs, says on stderr why the run ended and
// returns the exit status (the program's own, 2 for bad input, 3 when the keys ran out).
int run_headless(const Options& options);

}  // namespace host::headless

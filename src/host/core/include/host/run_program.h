#pragma once
// Runs the program on a machine, for every front-end: loaded, started at its main, and
// followed to its end.
#include "machine/machine.h"
#include "platform/session.h"

namespace host {

// Thrown by a front-end's input driver when its input is used up and the program waits for
// a key (a headless key script that has run out).
struct InputEnded {
  double machine_time_ms = 0;
};

struct ProgramOutcome {
  enum class End { Exited, ScriptEnded, Stopped };
  End end = End::Exited;
  int status = 0;                 // the program's exit status, when it exited
  double machine_time_ms = 0;     // when the run ended
  bool graphics_started = false;  // whether initgraph succeeded
};

// Loads the program and runs it from its start on the machine until it exits, its input
// ends, or the machine is stopped. The machine's input driver is used as set.
ProgramOutcome run_program(machine::Machine& machine, platform::ServiceObserver* observer = nullptr);

}  // namespace host

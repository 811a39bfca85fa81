#pragma once
// The machine of a live session (the window, the page): the same settings for every
// front-end that a person plays on.
#include "machine/machine.h"

namespace host {

struct LiveMachineSettings {
  machine::GraphicsHardware graphics = machine::GraphicsHardware::Colour16;
  machine::TimeMode time = machine::TimeMode::Real;
  int clock_start_seconds = 0;  // the DOS clock at machine time 0
  bool paced = true;            // the line art at a period machine's pace (period_line_ms a line)
  // Keys that come while the program runs between two waits take effect at its next wait,
  // where a replay of the session puts them (see MachineConfig).
  bool keys_at_waits = false;
};

// The machine's configuration for a live session: no speaker history beyond the last second,
// and keys as they come (the front-end's keyboard model holds each key down long enough).
machine::MachineConfig live_machine_config(const LiveMachineSettings& settings);

}  // namespace host

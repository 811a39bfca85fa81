/*
 * Builds a machine configuration from live-run settings, leaving fields it does not set at their
 * MachineConfig defaults.
 */
#include "host/live_machine.h"

#include "host/command_line.h"

namespace host {

machine::MachineConfig live_machine_config(const LiveMachineSettings& settings) {
  machine::MachineConfig config;
  config.graphics = settings.graphics;
  config.time = settings.time;
  config.clock_start_seconds = settings.clock_start_seconds;
  config.keep_speaker_history = false;
  // With paced false the pace is 0.0, whatever period_line_ms holds.
  config.line_pace_ms = settings.paced ? period_line_ms : 0.0;
  config.keys_at_waits = settings.keys_at_waits;
  return config;
}

}  // namespace host

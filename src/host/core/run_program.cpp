/*
 * Runs the practice program to its end on the given machine and turns the way it stopped into an
 * outcome.
 */
#include "host/run_program.h"

#include "program/entry.h"

namespace host {

ProgramOutcome run_program(machine::Machine& machine, platform::ServiceObserver* observer) {
  // Declared outside the try block, because graphics_started() is asked for after the program has
  // ended.
  platform::Session session(machine, observer);
  program::load();
  ProgramOutcome outcome;
  char program_name[] = "KEYPRAC.EXE";
  char* argv[] = {program_name, nullptr};
  char* envp[] = {nullptr};
  try {
    program::main(1, argv, envp);
  } catch (const platform::ProgramExit& exit) {
    outcome.end = ProgramOutcome::End::Exited;
    outcome.status = exit.status;
  } catch (const InputEnded&) {
    outcome.end = ProgramOutcome::End::ScriptEnded;
  } catch (const machine::MachineStopped&) {
    outcome.end = ProgramOutcome::End::Stopped;
  }
  outcome.machine_time_ms = machine.now_ms();
  outcome.graphics_started = session.graphics_started();
  return outcome;
}

}  // namespace host

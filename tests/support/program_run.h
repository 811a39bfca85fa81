#pragma once
// Runs the whole program in-process on a fresh machine with a key script, keeping every
// service call, for tests that check what the program did.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/run_program.h"
#include "machine/machine.h"
#include "platform/session.h"

namespace test {

struct ProgramRun {
  std::unique_ptr<machine::Machine> machine;
  std::vector<platform::ServiceCall> calls;
  host::ProgramOutcome outcome;
  // The screens that the script's "shot NAME" commands took, by name.
  std::map<std::string, std::vector<uint32_t>> shots;

  // The calls with this name, in order.
  std::vector<const platform::ServiceCall*> named(std::string_view name) const;
  // Index of the first call at or after `from` with the name, or -1.
  int find(std::string_view name, int from = 0) const;
  // Every call as a trace line, from..to (exclusive; -1 for the end).
  std::vector<std::string> lines(int from = 0, int to = -1) const;
  // The screen now, 640 x 400 of 0x00RRGGBB.
  std::vector<uint32_t> screen() const;
};

machine::MachineConfig default_config(const std::string& clock = "10:00:00");

// Runs with a script's text (as --script takes it), or a key list (as --keys takes it).
ProgramRun run_script(const std::string& script, machine::MachineConfig config = default_config());
ProgramRun run_keys(const std::string& keys, machine::MachineConfig config = default_config());

// A field of a call: integer, text or hex bytes.
int64_t int_field(const platform::ServiceCall& call, std::string_view name);
std::string bytes_field(const platform::ServiceCall& call, std::string_view name);

// What the program printed over a range of calls, concatenated.
std::string printed(const ProgramRun& run, int from = 0, int to = -1);

// Keeps every call while a test drives the program's functions directly.
class SessionFixture {
 public:
  explicit SessionFixture(machine::MachineConfig config = default_config());
  machine::Machine& machine() { return *machine_; }
  std::vector<platform::ServiceCall>& calls();
  std::string printed() const;

 private:
  std::unique_ptr<machine::Machine> machine_;
  std::unique_ptr<platform::ServiceObserver> recorder_;
  std::unique_ptr<platform::Session> session_;
};

}  // namespace test

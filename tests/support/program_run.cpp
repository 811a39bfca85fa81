/*
 * Runs the program inside the test process and records its service calls for checking. Script text
 * or a key list is parsed first, then run_commands plays it through a script driver on a new
 * machine and moves the recorded calls, the outcome and the screen shots into a ProgramRun.
 * SessionFixture instead opens a session with a recorder and leaves the test to call the program's
 * functions itself. Either way the result is a list of calls in order, which the helpers search by
 * name or join into printed text.
 */
#include "support/program_run.h"

#include <stdexcept>

#include "host/headless/key_script.h"
#include "host/headless/script_driver.h"
#include "host/trace_writer.h"
#include "program/entry.h"

namespace test {

// The pointers refer to elements of calls, so they hold only while this run exists and its vector
// is not changed.
std::vector<const platform::ServiceCall*> ProgramRun::named(std::string_view name) const {
  std::vector<const platform::ServiceCall*> found;
  for (const auto& call : calls) {
    if (call.name == name) found.push_back(&call);
  }
  return found;
}

// A negative start is raised to 0, so the -1 of a failed earlier search can be passed on as from,
// and the search then covers the whole run.
int ProgramRun::find(std::string_view name, int from) const {
  for (int i = std::max(from, 0); i < static_cast<int>(calls.size()); ++i) {
    if (calls[i].name == name) return i;
  }
  return -1;
}

std::vector<std::string> ProgramRun::lines(int from, int to) const {
  // A negative end means the end of the list. Indexing is unchecked, so from must not be negative,
  // unlike in find, and to must not exceed the number of calls.
  if (to < 0) to = static_cast<int>(calls.size());
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(host::trace_line(calls[i]));
  return out;
}

std::vector<uint32_t> ProgramRun::screen() const {
  std::vector<uint32_t> pixels(machine::Machine::screen_width * machine::Machine::screen_height);
  machine->compose_screen(pixels);
  return pixels;
}

// Reads fixed positions, so the clock must be written HH:MM:SS with leading zeros: "10:00:00"
// gives 10 * 3600 = 36000 seconds.
machine::MachineConfig default_config(const std::string& clock) {
  machine::MachineConfig config;
  config.clock_start_seconds =
      std::stoi(clock.substr(0, 2)) * 3600 + std::stoi(clock.substr(3, 2)) * 60 + std::stoi(clock.substr(6, 2));
  return config;
}

namespace {

ProgramRun run_commands(host::headless::ParsedScript script, machine::MachineConfig config) {
  // A script that does not parse throws before a machine is made, so a typing error in a test
  // cannot pass as a short run.
  if (!script.error.empty()) throw std::invalid_argument(script.error);
  ProgramRun run;
  run.machine = std::make_unique<machine::Machine>(config);
  // The callback composes the screen at the moment of the shot, while the program is still
  // running. A repeated name replaces the earlier picture.
  host::headless::ScriptDriver driver(std::move(script.commands),
                                      [&run](const std::string& name) { run.shots[name] = run.screen(); });
  run.machine->set_input_driver(&driver);
  host::TraceRecorder recorder;
  run.outcome = host::run_program(*run.machine, &recorder);
  // The machine lives on in the returned run but the driver is local to this function, so the
  // pointer must be cleared before returning.
  run.machine->set_input_driver(nullptr);
  run.calls = std::move(recorder.calls);
  return run;
}

}  // namespace

ProgramRun run_script(const std::string& script, machine::MachineConfig config) {
  return run_commands(host::headless::parse_script(script, "test script"), config);
}

ProgramRun run_keys(const std::string& keys, machine::MachineConfig config) {
  return run_commands(host::headless::parse_key_list(keys), config);
}

// Takes the first field of that name. An absent name throws out_of_range, and a field holding
// another type makes std::get throw, so neither can pass for a value of 0.
int64_t int_field(const platform::ServiceCall& call, std::string_view name) {
  for (const auto& [field, value] : call.fields) {
    if (field == name) return std::get<int64_t>(value);
  }
  throw std::out_of_range("no field " + std::string(name) + " in " + std::string(call.name));
}

std::string bytes_field(const platform::ServiceCall& call, std::string_view name) {
  for (const auto& [field, value] : call.fields) {
    if (field == name) return std::get<platform::ByteString>(value).bytes;
  }
  throw std::out_of_range("no field " + std::string(name) + " in " + std::string(call.name));
}

std::string printed(const ProgramRun& run, int from, int to) {
  if (to < 0) to = static_cast<int>(run.calls.size());
  std::string out;
  for (int i = from; i < to; ++i) {
    if (run.calls[i].name == "printf") out += bytes_field(run.calls[i], "bytes");
  }
  return out;
}

// The session uses the machine and the recorder, so it is built last; as the last member it is
// also destroyed first, while both still exist.
SessionFixture::SessionFixture(machine::MachineConfig config)
    : machine_(std::make_unique<machine::Machine>(config)),
      recorder_(std::make_unique<host::TraceRecorder>()),
      session_(std::make_unique<platform::Session>(*machine_, recorder_.get())) {
  program::load();
}

std::vector<platform::ServiceCall>& SessionFixture::calls() {
  // The cast holds because the constructor puts a TraceRecorder into recorder_; storing another
  // observer type there would break it.
  return static_cast<host::TraceRecorder&>(*recorder_).calls;
}

std::string SessionFixture::printed() const {
  std::string out;
  for (const auto& call : static_cast<host::TraceRecorder&>(*recorder_).calls) {
    if (call.name == "printf") out += bytes_field(call, "bytes");
  }
  return out;
}

}  // namespace test

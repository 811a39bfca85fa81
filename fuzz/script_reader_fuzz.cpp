// Fuzzes the headless runner's script reader: any file gives either a run or one clear
// error line, never a crash.
//
// The input is a script file's text. When parse_script rejects it, the error must be one
// line, "fuzz.keys:LINE: reason", LINE a line of the input, and no commands may be left.
// When it parses and stays small (at most 200 commands, waits adding up to at most 60 s of
// machine time, 120 keystrokes from taps, downs and repeats, 4 screenshots, so each run is
// quick), the whole program runs on a virtual-time machine with the script and must end by
// exiting with status 1 or by running out of keys.
//
// Each keystroke costs the program a glyph drawn under the sanitizers, a tenth of a
// millisecond or more: with 10,000 repeats allowed, the corpus drifted towards inputs of tens
// of milliseconds. 120 keystrokes still take the practice loop's pass counter past its wrap at 99.
//
// The machine is built afresh for every input, in the same static storage, so each run starts
// from the state a new machine has, without a large allocation and its page faults each time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/headless/key_script.h"
#include "host/headless/runner.h"
#include "host/headless/script_driver.h"
#include "machine/machine.h"

namespace {

using namespace host;
using namespace host::headless;

constexpr std::size_t max_commands = 200;
constexpr double max_total_wait_ms = 60'000;
constexpr long long max_keystrokes = 120;
constexpr int max_shots = 4;
// Small, so that the fuzzer reaches it within its -max_len: the real limit is 256 MiB.
constexpr std::size_t size_limit_bytes = 1024;
const std::string source_name = "fuzz.keys";

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "script_reader_fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

void check_error(const ParsedScript& script, std::string_view text) {
  const std::string& error = script.error;
  if (!script.commands.empty()) fail("an error left commands behind", error);
  if (error.find('\n') != std::string::npos || error.find('\r') != std::string::npos) {
    fail("the error is more than one line", error);
  }
  const std::string prefix = source_name + ":";
  if (error.compare(0, prefix.size(), prefix) != 0) fail("the error does not start with the source name", error);
  std::size_t at = prefix.size();
  long long line = 0;
  while (at < error.size() && error[at] >= '0' && error[at] <= '9' && line < 1'000'000'000) {
    line = line * 10 + (error[at++] - '0');
  }
  if (at == prefix.size() || error.compare(at, 2, ": ") != 0 || at + 2 >= error.size()) {
    fail("the error does not go on with a line number and a reason", error);
  }
  long long lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  if (line < 1 || line > lines) fail("the error names a line the file does not have", error);
}

// Whether the script is small enough to run quickly.
bool small_enough(const Script& commands) {
  if (commands.command_count() > max_commands) return false;
  double wait_ms = 0;
  long long keystrokes = 0;
  int shots = 0;
  for (const Script::Entry& entry : commands.entries()) {
    const ScriptCommand command = commands.command(entry);
    const auto times = static_cast<long long>(entry.times);
    if (const auto* wait = std::get_if<WaitCommand>(&command))
      wait_ms += wait->duration_ms * static_cast<double>(times);
    if (const auto* repeat = std::get_if<RepeatCommand>(&command)) keystrokes += repeat->count * times;
    if (std::holds_alternative<TapCommand>(command) || std::holds_alternative<DownCommand>(command)) {
      keystrokes += times;
    }
    if (std::holds_alternative<ShotCommand>(command)) shots += static_cast<int>(times);
    if (keystrokes > max_keystrokes || shots > max_shots) return false;
  }
  return wait_ms <= max_total_wait_ms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParsedScript script = parse_script(text, source_name);

  // The same text in pieces, with the small limit.
  ScriptReader reader(source_name, size_limit_bytes);
  const std::size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  for (std::size_t at = 0; at < size; at += piece) reader.feed(text.substr(at, piece));
  const ParsedScript limited = reader.finish();
  if (size > size_limit_bytes) {
    const std::string expected = source_name + ": larger than 1 KiB, the most a script may be";
    // An earlier line may fail first; otherwise the limit is what stops it.
    if (limited.error != expected) check_error(limited, text);
    if (!limited.commands.empty()) fail("a script over the limit left commands behind");
  } else if (limited.error != script.error || limited.commands.command_count() != script.commands.command_count()) {
    fail("reading in pieces differs from reading whole", limited.error + " / " + script.error);
  }

  if (!script.error.empty()) {
    check_error(script, text);
    return 0;
  }
  if (!small_enough(script.commands)) return 0;

  machine::MachineConfig config;
  config.time = machine::TimeMode::Virtual;
  config.keep_speaker_history = false;
  config.clock_start_seconds = static_cast<int>(size % 3);  // each of the three opening patterns
  static std::optional<machine::Machine> machine;
  machine.reset();
  machine.emplace(config);
  static std::vector<uint32_t> screen(machine::Machine::screen_width * machine::Machine::screen_height);
  // A screenshot composes the screen, but writes nothing.
  ScriptDriver driver(std::move(script.commands), [&](const std::string&) { machine->compose_screen(screen); });
  machine->set_input_driver(&driver);
  const ProgramOutcome outcome = run_program(*machine);
  machine->set_input_driver(nullptr);
  switch (outcome.end) {
    case ProgramOutcome::End::Exited:
      if (outcome.status != 1) fail("the program exited with a status other than 1");
      break;
    case ProgramOutcome::End::ScriptEnded: break;
    case ProgramOutcome::End::Stopped: fail("the run was stopped though nothing asked it to stop");
  }
  return 0;
}

#include "host/headless/runner.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "app/program.h"
#include "host/headless/console_echo.h"
#include "host/headless/key_script.h"
#include "host/headless/output_file.h"
#include "host/headless/png_writer.h"
#include "host/headless/script_driver.h"
#include "host/headless/script_options.h"
#include "host/headless/trace_writer.h"
#include "host/headless/wav_writer.h"
#include "practice/practice_loop.h"

namespace host::headless {

namespace {

constexpr int bad_input_status = 2;
constexpr int script_ended_status = 3;

int fail(const std::string& message) {
  std::fprintf(stderr, "keyboard-practice: %s\n", message.c_str());
  return bad_input_status;
}

std::string screenshot(const machine::Machine& machine, const std::string& path) {
  std::vector<uint32_t> pixels(machine::Machine::screen_width * machine::Machine::screen_height);
  machine.compose_screen(pixels);
  return write_png(path, pixels, machine::Machine::screen_width, machine::Machine::screen_height);
}

std::string write_sound(const machine::Machine& machine, const std::string& path, double end_ms) {
  const auto samples = static_cast<std::size_t>(std::llround(end_ms * machine::sample_rate_hz / 1000.0));
  std::vector<int16_t> pcm(samples);
  machine.render_sound(0, pcm);
  std::string error;
  if (!write_wav(path, pcm, machine::sample_rate_hz, &error)) return error.empty() ? path + ": not written" : error;
  return {};
}

}  // namespace

ProgramOutcome run_program(machine::Machine& machine, platform::ServiceObserver* observer) {
  platform::Session session(machine, observer);
  kp::reset_practice_state();
  ProgramOutcome outcome;
  char program_name[] = "KEYPRAC.EXE";
  char* argv[] = {program_name, nullptr};
  char* envp[] = {nullptr};
  try {
    kp::main(1, argv, envp);
  } catch (const platform::ProgramExit& exit) {
    outcome.end = ProgramOutcome::End::Exited;
    outcome.status = exit.status;
  } catch (const ScriptEnded&) {
    outcome.end = ProgramOutcome::End::ScriptEnded;
  } catch (const machine::MachineStopped&) {
    outcome.end = ProgramOutcome::End::Stopped;
  }
  outcome.machine_time_ms = machine.now_ms();
  outcome.graphics_started = session.graphics_started();
  return outcome;
}

int run_headless(const Options& command_line) {
  Options options = command_line;  // and a script's own options
  // Inputs first: nothing runs, and nothing is written, unless all of them are good.
  ParsedScript script;
  if (!options.script_path.empty()) {
    std::ifstream in(options.script_path, std::ios::binary);
    if (!in) return fail(options.script_path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail(options.script_path + ": cannot be read");
    script = parse_script(text.str(), options.script_path);
    if (auto error = apply_script_options(text.str(), options.script_path, options); !error.empty()) return fail(error);
  } else {
    script = parse_key_list(options.keys);
  }
  if (!script.error.empty()) return fail(script.error);

  std::vector<std::string> outputs = {options.trace_path, options.screenshot_path, options.wav_path};
  for (const auto& command : script.commands) {
    if (const auto* shot = std::get_if<ShotCommand>(&command)) outputs.push_back(shot->path);
  }
  for (const std::string& path : outputs) {
    if (path.empty()) continue;
    if (auto error = check_writable(path); !error.empty()) return fail(error);
  }

  machine::MachineConfig config;
  config.graphics = options.graphics;
  config.time = options.real_time ? machine::TimeMode::Real : machine::TimeMode::Virtual;
  config.clock_start_seconds = options.clock_start_seconds.value_or(host_local_seconds());
  config.keep_speaker_history = !options.wav_path.empty();
  config.line_pace_ms = options.paced ? period_line_ms : 0.0;
  auto machine = std::make_unique<machine::Machine>(config);

  std::string shot_error;
  ScriptDriver driver(std::move(script.commands), [&](const std::string& path) {
    if (auto error = screenshot(*machine, path); !error.empty() && shot_error.empty()) shot_error = error;
  });
  machine->set_input_driver(&driver);

  TraceWriter trace;
  if (!options.trace_path.empty()) {
    if (auto error = trace.open(options.trace_path); !error.empty()) return fail(error);
  }
  const ProgramOutcome outcome = run_program(*machine, options.trace_path.empty() ? nullptr : &trace);

  std::vector<std::string> errors;
  if (!shot_error.empty()) errors.push_back(shot_error);
  if (!options.trace_path.empty()) {
    if (auto error = trace.commit(); !error.empty()) errors.push_back(error);
  }
  if (!options.screenshot_path.empty()) {
    if (auto error = screenshot(*machine, options.screenshot_path); !error.empty()) errors.push_back(error);
  }
  if (!options.wav_path.empty()) {
    if (auto error = write_sound(*machine, options.wav_path, outcome.machine_time_ms); !error.empty()) {
      errors.push_back(error);
    }
  }

  // With no screen to show it on, what the program wrote goes to standard output.
  if (!outcome.graphics_started) print_text_plane(*machine);

  for (const std::string& error : errors) std::fprintf(stderr, "keyboard-practice: %s\n", error.c_str());
  if (driver.lost_keystrokes() > 0) {
    std::fprintf(stderr, "keyboard-practice: %d keystrokes were lost because the key buffer was full\n",
                 driver.lost_keystrokes());
  }
  switch (outcome.end) {
    case ProgramOutcome::End::ScriptEnded:
      std::fprintf(stderr, "keyboard-practice: the keys ran out while the program waited for a key (at %.0f ms)\n",
                   outcome.machine_time_ms);
      return errors.empty() ? script_ended_status : bad_input_status;
    case ProgramOutcome::End::Stopped:
      std::fprintf(stderr, "keyboard-practice: stopped at %.0f ms\n", outcome.machine_time_ms);
      return 1;
    case ProgramOutcome::End::Exited:
      break;
  }
  std::fprintf(stderr, "keyboard-practice: the program ended with status %d (at %.0f ms)\n", outcome.status,
               outcome.machine_time_ms);
  return errors.empty() ? outcome.status : bad_input_status;
}

}  // namespace host::headless

#include "host/headless/runner.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "host/console_echo.h"
#include "host/headless/key_script.h"
#include "host/headless/script_driver.h"
#include "host/headless/script_options.h"
#include "host/headless/wav_writer.h"
#include "host/message_text.h"
#include "host/output_file.h"
#include "host/png_writer.h"
#include "host/signal_watch.h"
#include "host/trace_writer.h"

namespace host::headless {

namespace {

constexpr int bad_input_status = 2;
constexpr int script_ended_status = 3;

int fail(const std::string& message) {
  std::fprintf(stderr, "keyboard-practice: %s\n", message.c_str());
  return bad_input_status;
}

std::string screenshot(const machine::Machine& machine, const std::string& path) {
  std::vector<uint32_t> pixels(static_cast<std::size_t>(machine::Machine::screen_width) *
                               machine::Machine::screen_height);
  machine.compose_screen(pixels);
  return write_png(path, pixels, machine::Machine::screen_width, machine::Machine::screen_height);
}

// While it lives, SIGINT, SIGTERM and SIGHUP stop the machine instead of killing the
// process, so that an interrupted run still writes what it has: the trace so far, the screen
// and the sound up to then. Long work ends within a second of the signal: the run at once; a
// long output (the sound of a long run) at once if the signal comes while it is written, or
// once it has had outputs_after_signal if it began after the signal. A second signal ends the
// process at once and leaves the old files as they were (the unfinished ones are unnamed, or
// removed).
class Interruption {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds outputs_after_signal{500};

  explicit Interruption(machine::Machine& machine)
      : machine_(machine), watcher_([this](int) { begin(); }, end_at_once) {}

  // The signal that came, or 0.
  int signal() const { return watcher_.first_signal(); }
  // Whether an output that began at `began` must end now.
  bool output_must_end(Clock::time_point began) const {
    const Clock::rep signalled = signalled_at_.load();
    if (signalled == no_signal) return false;
    const Clock::time_point at{Clock::duration(signalled)};
    return at >= began || Clock::now() >= at + outputs_after_signal;
  }

 private:
  static constexpr Clock::rep no_signal = std::numeric_limits<Clock::rep>::max();
  void begin() {
    signalled_at_.store(Clock::now().time_since_epoch().count());
    machine_.request_stop();
  }

  machine::Machine& machine_;
  std::atomic<Clock::rep> signalled_at_{no_signal};
  SignalWatcher watcher_;  // last: its thread may call begin() as soon as it starts
};

WavWritten write_sound(const machine::Machine& machine, const std::string& path, double end_ms,
                       const Interruption& interruption) {
  const auto samples = static_cast<uint64_t>(std::max(0LL, std::llround(end_ms * machine::sample_rate_hz / 1000.0)));
  const Interruption::Clock::time_point began = Interruption::Clock::now();
  return write_wav_until(
      path, samples, machine::sample_rate_hz,
      [&](uint64_t first, std::span<int16_t> out) { machine.render_sound(static_cast<int64_t>(first), out); },
      [&] { return interruption.output_must_end(began); });
}

}  // namespace

int run_headless(const Options& command_line) {
  ignore_broken_pipes();           // an output into a closed pipe is that output's error
  Options options = command_line;  // and a script's own options
  // Inputs first: nothing runs, and nothing is written, unless all of them are good. The
  // script is read once, its "# options:" lines with it (a FIFO or a pipe has no second reading).
  ParsedScript script;
  std::optional<OutputTarget> script_file;
  if (!options.script_path.empty()) {
    struct stat info {};
    script = read_script_file(options.script_path, default_script_limit_bytes, &info);
    if (script.error.empty()) {
      OutputTarget& input = script_file.emplace();
      input.exists = true;
      input.device = info.st_dev;
      input.inode = info.st_ino;
      input.character_device = S_ISCHR(info.st_mode);
      if (!script.options.error().empty()) return fail(script.options.error());
      script.options.apply(options);
    }
  } else {
    script = parse_key_list(options.keys);
  }
  if (!script.error.empty()) return fail(script.error);

  std::vector<NamedOutput> outputs;
  if (!options.trace_path.empty()) outputs.push_back({"--trace", options.trace_path});
  if (!options.screenshot_path.empty()) outputs.push_back({"--screenshot", options.screenshot_path});
  if (!options.wav_path.empty()) outputs.push_back({"--wav", options.wav_path});
  // A script may take its shot of one name, or of one file, more than once: the last one stays.
  for (const std::string& name : script.commands.shot_names()) {
    outputs.push_back({"the script's shot", name, true});
  }
  if (auto error = check_outputs(outputs, script_file ? &*script_file : nullptr,
                                 "the script being read (--script " + printable(options.script_path) + ")");
      !error.empty()) {
    return fail(error);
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
  // Watched through the run and the writing of its outputs: a first signal ends the run, and
  // the outputs are still written.
  auto interruption = std::make_unique<Interruption>(*machine);
  const ProgramOutcome outcome = run_program(*machine, options.trace_path.empty() ? nullptr : &trace);

  std::vector<std::string> errors;
  if (!shot_error.empty()) errors.push_back(shot_error);
  if (!options.trace_path.empty()) {
    if (auto error = trace.commit(); !error.empty()) errors.push_back(error);
  }
  if (!options.screenshot_path.empty()) {
    if (auto error = screenshot(*machine, options.screenshot_path); !error.empty()) errors.push_back(error);
  }
  WavWritten sound;
  if (!options.wav_path.empty()) {
    sound = write_sound(*machine, options.wav_path, outcome.machine_time_ms, *interruption);
    if (!sound.error.empty()) errors.push_back(sound.error);
  }

  const int interrupted_by = interruption->signal();
  interruption.reset();

  // With no screen to show it on, what the program wrote goes to standard output.
  if (!outcome.graphics_started) print_text_plane(*machine);
  if (auto error = standard_output_error(); !error.empty()) errors.push_back(error);

  for (const std::string& error : errors) std::fprintf(stderr, "keyboard-practice: %s\n", error.c_str());
  if (driver.lost_keystrokes() > 0) {
    std::fprintf(stderr, "keyboard-practice: %llu keystrokes were lost because the key buffer was full\n",
                 static_cast<unsigned long long>(driver.lost_keystrokes()));
  }
  int status = outcome.status;
  switch (outcome.end) {
    case ProgramOutcome::End::ScriptEnded:
      std::fprintf(stderr, "keyboard-practice: the keys ran out while the program waited for a key (at %.0f ms)\n",
                   outcome.machine_time_ms);
      status = script_ended_status;
      break;
    case ProgramOutcome::End::Stopped:
      if (interrupted_by != 0) {
        std::fprintf(stderr,
                     "keyboard-practice: interrupted by SIG%s at %.0f ms; the outputs hold the run up to then\n",
                     sigabbrev_np(interrupted_by), outcome.machine_time_ms);
      } else {
        std::fprintf(stderr, "keyboard-practice: stopped at %.0f ms\n", outcome.machine_time_ms);
      }
      status = 1;
      break;
    case ProgramOutcome::End::Exited:
      std::fprintf(stderr, "keyboard-practice: the program ended with status %d (at %.0f ms)\n", outcome.status,
                   outcome.machine_time_ms);
      break;
  }
  if (sound.cut_short) {
    // The signal ended the writing of a long sound: how far the WAV goes.
    std::fprintf(
        stderr,
        "keyboard-practice: --wav %s was cut short by SIG%s: it holds the first %.0f ms of the run's %.0f ms%s\n",
        printable(options.wav_path).c_str(), sigabbrev_np(interrupted_by),
        static_cast<double>(sound.samples) * 1000.0 / machine::sample_rate_hz, outcome.machine_time_ms,
        sound.header_kept ? " (its header, already sent, gives the whole length)" : "");
    status = 1;
  }
  return errors.empty() ? status : bad_input_status;
}

}  // namespace host::headless

/*
 * Runs a private PulseAudio or PipeWire server in a fresh temporary directory by calling a shell
 * script, and records its sink with a separate process that writes into the same directory. The
 * server object hands out socket and configuration paths, which the recording merges into the
 * environment of its recorder. Samples come back through the growing file: the waiting methods
 * poll it, reread it whole and look for soundings in it. Call wait_until_started before
 * until_silent_after, which counts from the time it sets. End a recording before its server, whose
 * destructor may delete the directory.
 */
#include "window/sound_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/subprocess.h"
#include "window/sound_analysis.h"

namespace window_test {

namespace {

std::string make_server_directory() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp then replaces the six X's inside this string's own
  // buffer, so the pattern itself becomes the path that is returned.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kp-sound-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

const char* server_name(ServerKind kind) { return kind == ServerKind::PulseAudio ? "pulseaudio" : "pipewire"; }

SoundServer::SoundServer(ServerKind kind, bool start_now) : kind_(kind), directory_(make_server_directory()) {
  if (start_now) start();
}

SoundServer::~SoundServer() {
  // run_script throws when the script fails, and an exception leaving a destructor would end the
  // whole test program.
  try {
    run_script({"stop", directory_});
  } catch (const std::exception&) {
  }
  // A failure recorded so far in the current test keeps the directory, so that what the server and
  // recorder left there can be read.
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "sound server: files kept in %s\n", directory_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

// The arguments must not be empty: the first is the script's command and names the failure in the
// exception. Any outcome but exit status 0 throws, with what the script wrote to standard error.
void SoundServer::run_script(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {KP_SOUND_SERVER_SCRIPT};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Process script(argv, inherited_environment(), directory_, directory_);
  const auto status = script.wait_for_exit(patience);
  if (status != 0) {
    throw std::runtime_error("sound_server.sh " + arguments.front() + " failed: " + script.standard_error());
  }
}

void SoundServer::start() {
  run_script({"start", server_name(kind_), directory_});
  running_ = true;
}

void SoundServer::stop_server(int signal_number) {
  run_script({"kill-server", directory_, std::to_string(signal_number)});
  running_ = false;
}

// Built from the directory and the kind alone, so the result is the same before, during and after
// a run of the server.
std::map<std::string, std::string> SoundServer::client_environment() const {
  std::map<std::string, std::string> environment = {
      {"PULSE_SERVER", "unix:" + directory_ + (kind_ == ServerKind::PulseAudio ? "/run/native" : "/run/pulse/native")},
      {"PULSE_CLIENTCONFIG", directory_ + "/client.conf"},
      {"PULSE_COOKIE", directory_ + "/cookie"},
      // The program's own choice of driver is under test.
      {"SDL_AUDIODRIVER", ""},
  };
  if (kind_ == ServerKind::PipeWire) environment["PIPEWIRE_REMOTE"] = directory_ + "/run/pipewire-0";
  return environment;
}

SinkRecording::SinkRecording(const SoundServer& server) : samples_path_(server.directory() + "/sink.raw") {
  std::error_code ignored;
  // The recorder appends, and wait_until_started takes a file with bytes in it as the sign of
  // life, so samples of an earlier recording must go before the process starts.
  std::filesystem::remove(samples_path_, ignored);
  std::map<std::string, std::string> environment = inherited_environment();
  for (const auto& [name, value] : server.client_environment()) {
    // An empty value takes the variable out of the inherited environment instead of passing it on
    // empty.
    if (value.empty()) {
      environment.erase(name);
    } else {
      environment[name] = value;
    }
  }
  // PipeWire's graph would otherwise run in the recorder's shorter cycles (see sink_recorder.cpp).
  const char* fragment_ms = server.kind() == ServerKind::PipeWire ? "20" : "10";
  recorder_ = std::make_unique<Process>(std::vector<std::string>{KP_SINK_RECORDER, "--fragment-ms", fragment_ms,
                                                                 samples_path_, server.directory() + "/sink.times"},
                                        environment, server.directory(), server.directory(), true);
}

SinkRecording::~SinkRecording() { stop(); }

std::vector<int16_t> SinkRecording::samples() const { return read_samples(test::read_file(samples_path_)); }

bool SinkRecording::wait_until_started(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && recorder_ && recorder_->running()) {
    std::error_code ignored;
    // On an error, such as a file not there yet, file_size returns the largest value of its type,
    // which is above 0; the error code has to be looked at as well.
    if (std::filesystem::file_size(samples_path_, ignored) > 0 && !ignored) {
      // The first fragment, 10 ms long, ended about now.
      started_at_ = std::chrono::steady_clock::now() - 10ms;
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The count must be at least 1, since found[count - 1] is read. If time runs out or the recorder
// exits, the result is what the last poll read, perhaps nothing.
std::vector<int16_t> SinkRecording::until_soundings(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<int16_t> recorded;
  while (std::chrono::steady_clock::now() < deadline && recorder_ && recorder_->running()) {
    recorded = samples();
    const std::vector<Sounding> found = soundings(recorded);
    // 9600 samples are 200 ms at 48 kHz. The end of a note still sounding moves with each poll, so
    // this margin shows that it is over.
    if (found.size() >= count && recorded.size() >= found[count - 1].end + 9600) return recorded;
    std::this_thread::sleep_for(50ms);
  }
  return recorded;
}

std::vector<int16_t> SinkRecording::until_silent_after(std::chrono::steady_clock::time_point moment,
                                                       std::chrono::milliseconds timeout) {
  // A moment 2 s after started_at_ gives 2.5 s, or 120000 samples. It must not lie more than 500
  // ms before started_at_, as a negative count does not fit size_t.
  const auto wanted_samples =
      static_cast<std::size_t>(std::chrono::duration<double>(moment - started_at_ + 500ms).count() * stream_rate_hz);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<int16_t> recorded;
  while (std::chrono::steady_clock::now() < deadline && recorder_ && recorder_->running()) {
    recorded = samples();
    if (recorded.size() >= wanted_samples) {
      const std::vector<Sounding> found = soundings(recorded);
      if (found.empty() || recorded.size() >= found.back().end + 9600) return recorded;
    }
    std::this_thread::sleep_for(50ms);
  }
  return recorded;
}

// Waiting for the exit before reading lets the recorder finish its last write. A further call,
// such as the destructor's, finds no recorder and just reads the file again.
std::vector<int16_t> SinkRecording::stop() {
  if (recorder_) {
    recorder_->send_signal(SIGTERM);
    recorder_->wait_for_exit(patience);
    recorder_.reset();
  }
  return samples();
}

}  // namespace window_test

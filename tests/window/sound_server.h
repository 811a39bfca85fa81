#pragma once
// A sound server of a test's own (sound_server.sh): PulseAudio, or PipeWire with
// pipewire-pulse and WirePlumber, with a 48 kHz null sink, run as an unprivileged user; and a
// recorder of the sink's monitor (sink_recorder), whose samples a test reads as they come.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "window/desktop.h"

namespace window_test {

enum class ServerKind { PulseAudio, PipeWire };
const char* server_name(ServerKind kind);

class SoundServer {
 public:
  // Makes the server's folder; starts the server unless told not to. A server that does not
  // start throws, with what it said.
  explicit SoundServer(ServerKind kind, bool start_now = true);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the server (again, on the same sockets).
  void start();
  // Ends the server's processes with a signal, as a crash or a shutdown would.
  void stop_server(int signal_number);
  // What a client needs to reach the server (PULSE_SERVER and the like): valid before the
  // server first starts, so that a program can be started before it.
  std::map<std::string, std::string> client_environment() const;
  const std::string& directory() const { return directory_; }
  ServerKind kind() const { return kind_; }

 private:
  void run_script(const std::vector<std::string>& arguments);

  ServerKind kind_;
  std::string directory_;
  bool running_ = false;
};

// Records the server's sink while it lives: every sample the sink plays from the moment
// recording starts, in one stream (the file only grows).
class SinkRecording {
 public:
  explicit SinkRecording(const SoundServer& server);
  ~SinkRecording();
  SinkRecording(const SinkRecording&) = delete;
  SinkRecording& operator=(const SinkRecording&) = delete;

  // The samples so far.
  std::vector<int16_t> samples() const;
  // Waits until the recorder reads the sink; whether it came to.
  bool wait_until_started(std::chrono::milliseconds timeout = patience);
  // Waits until the recording reaches half a second past a moment (the sink's clock runs with
  // the wall clock), ending in 200 ms of silence; the samples then, however far it came.
  std::vector<int16_t> until_silent_after(std::chrono::steady_clock::time_point moment,
                                          std::chrono::milliseconds timeout);
  // Waits until the recording holds
  // `count` stretches of sound with 200 ms of silence after the last, or the time is up; the
  // samples then.
  std::vector<int16_t> until_soundings(std::size_t count, std::chrono::milliseconds timeout);
  // Ends the recorder; the samples.
  std::vector<int16_t> stop();

 private:
  std::string samples_path_;
  std::unique_ptr<Process> recorder_;
  std::chrono::steady_clock::time_point started_at_{};  // when the first samples had come
};

}  // namespace window_test

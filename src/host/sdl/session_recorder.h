#pragma once
// --record: the window's session as a key script for the headless runner, written as the
// session goes. Each key event is recorded as it reached the machine, at its time on the
// machine's replay clock (see machine::KeyLog), so that --headless --script replays it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "host/command_line.h"
#include "host/session_script.h"
#include "machine/machine.h"

namespace host::sdl {

class SessionRecorder : public machine::KeyLog {
 public:
  SessionRecorder() = default;
  ~SessionRecorder() override;
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Creates the file (replacing one there) and writes the header: the version, and the
  // options that a replay needs. Returns "" or why the file cannot be written.
  std::string open(const std::string& path, const Options& options, int clock_start_seconds);
  bool is_open() const { return fd_ >= 0; }

  // On the program's or the window's thread, with the machine's lock held: the lines
  // are kept until flush().
  void on_key(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms) override;

  // Writes the lines kept so far, each whole. The window calls it at least once a second.
  void flush();
  // Writes the rest and a last comment saying how the session ended, and closes the file.
  // Returns "" or the first error writing it.
  std::string finish(const std::string& how_it_ended);

 private:
  void write_all(const std::string& text);  // lock held

  std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
  SessionScriptLines lines_;
  std::string error_;
};

}  // namespace host::sdl

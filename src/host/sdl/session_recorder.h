#pragma once
// --record: the window's session as a key script for the headless runner, written as the
// session goes. Each key event is recorded as it reached the machine, at its time on the
// machine's replay clock (see machine::KeyLog), so that --headless --script replays it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "host/command_line.h"
#include "host/output_file.h"
#include "host/session_script.h"
#include "machine/machine.h"

namespace host::sdl {

class SessionRecorder : public machine::KeyLog {
 public:
  SessionRecorder() = default;
  ~SessionRecorder() override = default;
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Opens the output as every output is opened (output_file.h): a file there is replaced at
  // once by a new one holding the header (the version, and the options that a replay needs),
  // which the session then goes on; a device, a pipe or our own standard output is written
  // as it is. Returns "" or why the file cannot be written, having written nothing.
  std::string open(const std::string& path, const Options& options, int clock_start_seconds);
  bool is_open() const;

  // On the program's or the window's thread, with the machine's lock held: the lines
  // are kept until flush().
  void on_key(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms) override;

  // Writes the lines kept so far, each whole. The window calls it at least once a second.
  void flush();
  // Writes the rest and a last comment saying how the session ended, and closes the file.
  void finish(const std::string& how_it_ended);
  // Whether a write failed. That was said at once on standard error; the recording stopped
  // there, and a file was cut back to its last whole line, so that it still replays.
  bool failed() const;

 private:
  // Writes whole lines; on an error says so, cuts a file back and stops. Lock held.
  bool write_lines(const std::string& text);

  mutable std::mutex mutex_;
  OutputFile file_;
  SessionScriptLines lines_;
  bool failed_ = false;
};

}  // namespace host::sdl

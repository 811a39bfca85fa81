#pragma once
// A session as a key script for --headless --script: the header that says what made it and
// the options that replay it, then the key events as they reached the machine (machine::KeyLog)
// as down, up, repeat and wait lines in whole ms of the replay clock. Pure text, shared by the
// window (which writes it to a file as the session goes) and the web page (a download).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace host {

// The header: version, how to replay, and the "# options:" line with the clock at machine
// time 0, the machine kind, and --paced when the show was drawn at the period pace.
std::string session_script_header(std::string_view version, std::string_view recorded_by, int clock_start_seconds,
                                  machine::GraphicsHardware graphics, bool paced);

class SessionScriptLines {
 public:
  // A key event at replay_ms (never before the last one's).
  void add(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms);
  // The lines made since the last call, each whole. Repeats of one key at one time are one
  // line; a run cut here goes on in a line of its own, which replays the same.
  std::string take();

 private:
  void end_repeat_run();

  std::string kept_;
  int64_t written_until_ms_ = 0;  // the replay time the lines so far reach
  std::optional<machine::KeyCode> repeat_key_;
  int repeat_count_ = 0;
};

}  // namespace host

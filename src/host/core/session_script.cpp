/*
 * Writes key events as the text of a replayable script: a header of comment lines with the options
 * to replay under, then one command per line. Times become waits between events. Successive
 * repeats of one key are held back as a count until a wait, another key or another action comes,
 * or take() is called.
 */
#include "host/session_script.h"

#include <cstdio>

#include "machine/keys.h"

namespace host {

namespace {

std::string clock_text(int seconds) {
  char text[16];
  // 3725 seconds gives 01:02:05.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

const char* machine_text(machine::GraphicsHardware graphics) {
  switch (graphics) {
    case machine::GraphicsHardware::Colour8: return "8";
    case machine::GraphicsHardware::None: return "none";
    case machine::GraphicsHardware::Colour16: break;
  }
  return "16";
}

}  // namespace

std::string session_script_header(std::string_view version, std::string_view recorded_by, int clock_start_seconds,
                                  machine::GraphicsHardware graphics, bool paced) {
  std::string header =
      "# keyboard-practice " + std::string(version) + " session, recorded by " + std::string(recorded_by) + ".\n";
  header += "# Replay: keyboard-practice --headless --script FILE (options given there win over these).\n";
  header += "# Key events as they reached the machine, at machine ms on the program's own clock.\n";
  header += "# options: --clock " + clock_text(clock_start_seconds) + " --machine " + machine_text(graphics);
  if (paced) header += " --paced";
  header += "\n";
  return header;
}

void SessionScriptLines::end_repeat_run() {
  if (!repeat_key_) return;
  kept_ += "repeat " + std::string(machine::key_name(*repeat_key_)) + " " + std::to_string(repeat_count_) + "\n";
  repeat_key_.reset();
  repeat_count_ = 0;
}

void SessionScriptLines::add(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms) {
  // With 100 ms written so far, an event at 150 adds "wait 50" and one at or before 100 adds no
  // wait. The open run goes out first, as its repeats came before the wait.
  if (replay_ms > written_until_ms_) {
    end_repeat_run();
    kept_ += "wait " + std::to_string(replay_ms - written_until_ms_) + "\n";
    written_until_ms_ = replay_ms;
  }
  if (action == machine::KeyAction::Repeat) {
    if (repeat_key_ != code) {
      end_repeat_run();
      repeat_key_ = code;
    }
    ++repeat_count_;
    return;
  }
  end_repeat_run();
  kept_ += (action == machine::KeyAction::Down ? "down " : "up ") + std::string(machine::key_name(code)) + "\n";
}

// written_until_ms_ is kept, so the waits of the next piece carry on from this one.
std::string SessionScriptLines::take() {
  end_repeat_run();
  std::string lines;
  lines.swap(kept_);
  return lines;
}

}  // namespace host

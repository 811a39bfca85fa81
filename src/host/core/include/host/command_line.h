#pragma once
// The program's command line: every option of both front-ends, parsed in one place.
#include <optional>
#include <string>
#include <vector>

#include "machine/graphics_hardware.h"

namespace host {

// The time each line of the line-art show takes at a period machine's pace: the spiral's
// 631 lines in about three seconds. The window draws at it (unless --instant); --paced
// makes a headless run do the same, as a recorded window session needs.
inline constexpr double period_line_ms = 3000.0 / 631.0;

struct Options {
  bool help = false;
  bool version = false;
  bool list_keys = false;
  bool headless = false;

  // Both front-ends.
  machine::GraphicsHardware graphics = machine::GraphicsHardware::Colour16;
  std::optional<int> clock_start_seconds;  // default: the host's local time
  std::string trace_path;

  // Headless runner.
  std::string keys;         // --keys
  std::string script_path;  // --script
  std::string screenshot_path;
  std::string wav_path;
  bool real_time = false;
  bool paced = false;  // lines take period_line_ms, as in the window

  // Window.
  int scale = 0;  // 0: the largest whole factor that fits
  bool fullscreen = false;
  bool aspect_4_3 = false;
  bool instant = false;
  bool mute = false;
  int volume = 80;
  bool digits_as_keypad = false;  // the main row's digits press the keypad's
  bool kiosk = false;             // full screen, keyboard held, ESC only when held alone
  std::string record_path;        // --record: the session as a key script

  // The options given, by name, in the order given.
  std::vector<std::string> given;
};

struct ParseResult {
  Options options;
  std::string error;  // one line naming the option, when parsing failed
};

ParseResult parse_command_line(const std::vector<std::string>& arguments);

// The text of --help.
std::string help_text();

// Seconds since midnight of the host's local time now.
int host_local_seconds();

}  // namespace host

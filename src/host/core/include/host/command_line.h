#pragma once
// The program's options, parsed in one place: the command line of both native front-ends
// (strict: the first error ends it) and the web page's URL (lenient: notices and defaults).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

// ---- The web page's options, from its URL.
//
// The page takes the window's options by the same names, without the "--" (clock, machine,
// instant, mute, volume, aspect, trace, kiosk, digits-as-keypad, record), with the same values,
// leniently: a flag alone is on and also takes 1 0 true false yes no on off, the last value
// of a name decides, and a bad value or an unknown name gives a notice and the default. On
// the page trace and record are flags, not file names: the page keeps the trace and the
// session itself.
struct PageOptions {
  Options options;  // the settings given, the rest at their defaults
  bool trace = false;
  bool record = false;
  // One line each, to show as they are: at most max_page_notices, then "and N more".
  std::vector<std::string> notices;
};

inline constexpr std::size_t max_page_notices = 5;

// query: the URL's query string as the page's location.search has it ("?clock=10:00:00&mute",
// the "?" optional), names and values percent-encoded, '+' for a space.
PageOptions parse_page_options(std::string_view query);

// The page's options as JSON, for the page's script: {"options":{"clock":36000 (null: the
// local time),"machine":16 (8, 0 for none),"instant":false,"mute":false,"volume":80,
// "aspect":false (true: 4:3),"trace":false,"kiosk":false,"digits-as-keypad":false,
// "record":false},"notices":["..."]}.
std::string page_options_json(const PageOptions& page);

// The text of --help.
std::string help_text();

// Seconds since midnight of the host's local time now.
int host_local_seconds();

}  // namespace host

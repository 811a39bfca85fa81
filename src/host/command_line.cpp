/*
 * Turns the program's arguments into an options record, or into the text of the first error met.
 * The loop takes one option at a time, with its value from the next argument where it needs one,
 * and stores it once the value is checked. Rules that involve several options are tested after the
 * loop, so the order of the arguments does not matter to them. The help text and the local time of
 * day stand apart from the parsing and share no state with it.
 */
#include "host/command_line.h"

#include <charconv>
#include <ctime>

namespace host {

namespace {

// Accepts the text only when the number uses it up and lies in low..high, both included.
// std::from_chars skips no spaces and takes no plus sign, so " 5" and "+5" fail, as do an empty
// text and a number too large for int; "12x" fails because the parse ends before the x.
std::optional<int> parse_int(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// The length and the two colons are checked first, so the substr positions below always exist and
// "9:05:30" is refused for its missing zero. "09:05:30" gives 9 * 3600 + 5 * 60 + 30 = 32730; the
// largest result is 86399, for 23:59:59.
std::optional<int> parse_clock(const std::string& text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  const auto hour = parse_int(text.substr(0, 2), 0, 23);
  const auto minute = parse_int(text.substr(3, 2), 0, 59);
  const auto second = parse_int(text.substr(6, 2), 0, 59);
  if (!hour || !minute || !second) return std::nullopt;
  return *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

std::string help_text() {
  // The raw string opens right after the parenthesis, so the output has no blank first line.
  // Defaults and ranges are typed in by hand: a change to the volume limits below, for example,
  // has to be made here too.
  return R"(Usage: keyboard-practice [options]

Keyboard practice for beginners on an emulated PC-9801. Press a letter or a keypad digit
to see it drawn, lit on the on-screen keyboard and sounded; ESC ends the program.

Window (the default):
  --scale N             magnify the 640 x 400 screen N times (default: the largest that fits)
  --fullscreen          start in full screen (F11 or Alt+Enter toggles it)
  --aspect 4:3          show pixels 1.2 times as tall as wide, as a PC-98 monitor did (default 1:1)
  --instant             draw the line-art show at full speed instead of a period machine's pace
  --mute                no sound
  --volume N            sound volume 0-100 (default 80)
  F12 saves a screenshot and says where on standard error.

Headless (no window, no sound device; virtual time: a run takes no wall-clock time):
  --headless            run without a window
  --keys "K K+K ..."    type these keys one after another; A+B presses keys together
  --script FILE         a timed key script, one command a line, # comments:
                          tap K[+K...]  down K...  up K...  wait MS  repeat K N  shot FILE.png
                          (at most 256 MiB, lines up to 64 KiB)
  --screenshot FILE.png the screen when the run ends
  --wav FILE            the speaker's sound, 48 kHz 16-bit mono
  --real-time           run in real time instead of virtual time
  A run whose keys are used up while the program waits for a key ends with status 3.

Both:
  --clock HH:MM:SS      the DOS time of day at start (default: the local time)
  --machine 16|8|none   graphics hardware: 16-colour (default), 8-colour or none
  --trace FILE          every service call as one JSON object a line
  --list-keys           list the key names for --keys and --script
  --help                this text

Exit status: 1 when the program ends (ESC, or graphics failed to start), as on the PC-98;
2 for bad options or files; 3 when a headless run's keys are used up.
)";
}

// Stops at the first bad option, with the options before it already stored in the result, so a
// caller has to look at the error before using them. An option given twice keeps its last value.
ParseResult parse_command_line(const std::vector<std::string>& arguments) {
  ParseResult result;
  Options& o = result.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // Moves the loop index on to the value, so the loop does not read it again as an option. The
    // next argument is taken whatever it looks like: "--keys --mute" types "--mute" as keys.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    // arg is a reference to the option's own element, so the message still names the option after
    // value() has moved i on.
    auto fail = [&](const std::string& why) {
      result.error = "option " + arg + ": " + why;
      return result;
    };
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--list-keys") {
      o.list_keys = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--real-time") {
      o.real_time = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--instant") {
      o.instant = true;
    } else if (arg == "--mute") {
      o.mute = true;
    } else if (arg == "--keys" || arg == "--script" || arg == "--trace" || arg == "--screenshot" || arg == "--wav" ||
               arg == "--clock" || arg == "--machine" || arg == "--scale" || arg == "--aspect" || arg == "--volume") {
      const auto v = value();
      if (!v) return fail("needs a value");
      if (arg == "--keys") {
        o.keys = *v;
      } else if (arg == "--script") {
        o.script_path = *v;
      } else if (arg == "--trace") {
        o.trace_path = *v;
      } else if (arg == "--screenshot") {
        o.screenshot_path = *v;
      } else if (arg == "--wav") {
        o.wav_path = *v;
      } else if (arg == "--clock") {
        // A refused value leaves the start time as it was, because the field is written only after
        // the check.
        const auto seconds = parse_clock(*v);
        if (!seconds) return fail("'" + *v + "' is not a time HH:MM:SS");
        o.clock_start_seconds = *seconds;
      } else if (arg == "--machine") {
        if (*v == "16") {
          o.graphics = machine::GraphicsHardware::Colour16;
        } else if (*v == "8") {
          o.graphics = machine::GraphicsHardware::Colour8;
        } else if (*v == "none") {
          o.graphics = machine::GraphicsHardware::None;
        } else {
          return fail("'" + *v + "' is not 16, 8 or none");
        }
      } else if (arg == "--scale") {
        const auto scale = parse_int(*v, 1, 16);
        if (!scale) return fail("'" + *v + "' is not a whole number from 1 to 16");
        o.scale = *scale;
      } else if (arg == "--aspect") {
        if (*v == "4:3") {
          o.aspect_4_3 = true;
        } else if (*v == "1:1") {
          o.aspect_4_3 = false;
        } else {
          return fail("'" + *v + "' is not 4:3 or 1:1");
        }
      } else if (arg == "--volume") {
        const auto volume = parse_int(*v, 0, 100);
        if (!volume) return fail("'" + *v + "' is not a whole number from 0 to 100");
        o.volume = *volume;
      }
    } else {
      return fail("unknown option (see --help)");
    }
  }
  // Judged by what was stored, not by what was typed, so an empty value counts as not given.
  // --trace is left out because it works with the window as well.
  const bool headless_only = !o.keys.empty() || !o.script_path.empty() || !o.screenshot_path.empty() ||
                             !o.wav_path.empty() || o.real_time;
  if (headless_only && !o.headless) {
    result.error = "options --keys, --script, --screenshot, --wav and --real-time need --headless";
  } else if (!o.keys.empty() && !o.script_path.empty()) {
    result.error = "option --keys: give either --keys or --script, not both";
  }
  return result;
}

// The wall-clock reading as seconds since 00:00:00, so 14:30:15 gives 52215. localtime_r fills the
// caller's own tm, where localtime would share a static one between threads.
int host_local_seconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace host

#include "host/command_line.h"

#include <charconv>
#include <ctime>

#include "host/message_text.h"

namespace host {

namespace {

std::optional<int> parse_int(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<int> parse_clock(const std::string& text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  const auto hour = parse_int(text.substr(0, 2), 0, 23);
  const auto minute = parse_int(text.substr(3, 2), 0, 59);
  const auto second = parse_int(text.substr(6, 2), 0, 59);
  if (!hour || !minute || !second) return std::nullopt;
  return *hour * 3600 + *minute * 60 + *second;
}

// Which front-end an option belongs to.
enum class Scope { Any, Headless, Window };

struct OptionInfo {
  const char* name;
  bool takes_value;
  Scope scope;
};

constexpr OptionInfo option_table[] = {
    {"--help", false, Scope::Any},
    {"--version", false, Scope::Any},
    {"--list-keys", false, Scope::Any},
    {"--headless", false, Scope::Any},
    {"--clock", true, Scope::Any},
    {"--machine", true, Scope::Any},
    {"--trace", true, Scope::Any},
    {"--keys", true, Scope::Headless},
    {"--script", true, Scope::Headless},
    {"--screenshot", true, Scope::Headless},
    {"--wav", true, Scope::Headless},
    {"--real-time", false, Scope::Headless},
    {"--scale", true, Scope::Window},
    {"--fullscreen", false, Scope::Window},
    {"--aspect", true, Scope::Window},
    {"--instant", false, Scope::Window},
    {"--mute", false, Scope::Window},
    {"--volume", true, Scope::Window},
    {"--digits-as-keypad", false, Scope::Window},
    {"--kiosk", false, Scope::Window},
    {"--record", true, Scope::Window},
    {"--paced", false, Scope::Headless},
};

const OptionInfo* find_option(std::string_view name) {
  if (name == "-h") return &option_table[0];
  for (const OptionInfo& option : option_table) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// A value as an error message quotes it.
std::string quoted(const std::string& value) {
  std::string text = "'";
  text += printable(value);
  text += '\'';
  return text;
}

// Stores one option's value in the options; "" or why the value is not one it takes.
std::string apply(Options& o, std::string_view name, const std::string& v) {
  if (name == "--help") {
    o.help = true;
  } else if (name == "--version") {
    o.version = true;
  } else if (name == "--list-keys") {
    o.list_keys = true;
  } else if (name == "--headless") {
    o.headless = true;
  } else if (name == "--real-time") {
    o.real_time = true;
  } else if (name == "--fullscreen") {
    o.fullscreen = true;
  } else if (name == "--instant") {
    o.instant = true;
  } else if (name == "--mute") {
    o.mute = true;
  } else if (name == "--digits-as-keypad") {
    o.digits_as_keypad = true;
  } else if (name == "--kiosk") {
    o.kiosk = true;
  } else if (name == "--paced") {
    o.paced = true;
  } else if (name == "--keys") {
    o.keys = v;
  } else if (name == "--script" || name == "--trace" || name == "--screenshot" || name == "--wav" ||
             name == "--record") {
    if (v.empty()) return "needs a file name, not an empty one";
    if (name == "--record") o.record_path = v;
    if (name == "--script") o.script_path = v;
    if (name == "--trace") o.trace_path = v;
    if (name == "--screenshot") o.screenshot_path = v;
    if (name == "--wav") o.wav_path = v;
  } else if (name == "--clock") {
    const auto seconds = parse_clock(v);
    if (!seconds) return quoted(v) + " is not a time HH:MM:SS";
    o.clock_start_seconds = *seconds;
  } else if (name == "--machine") {
    if (v == "16") {
      o.graphics = machine::GraphicsHardware::Colour16;
    } else if (v == "8") {
      o.graphics = machine::GraphicsHardware::Colour8;
    } else if (v == "none") {
      o.graphics = machine::GraphicsHardware::None;
    } else {
      return quoted(v) + " is not 16, 8 or none";
    }
  } else if (name == "--scale") {
    const auto scale = parse_int(v, 1, 16);
    if (!scale) return quoted(v) + " is not a whole number from 1 to 16";
    o.scale = *scale;
  } else if (name == "--aspect") {
    if (v == "4:3") {
      o.aspect_4_3 = true;
    } else if (v == "1:1") {
      o.aspect_4_3 = false;
    } else {
      return quoted(v) + " is not 4:3 or 1:1";
    }
  } else if (name == "--volume") {
    const auto volume = parse_int(v, 0, 100);
    if (!volume) return quoted(v) + " is not a whole number from 0 to 100";
    o.volume = *volume;
  }
  return {};
}

}  // namespace

std::string help_text() {
  return R"(Usage: keyboard-practice [options]

Keyboard practice for beginners on an emulated PC-9801. Press a letter or a keypad digit
to see it drawn, lit on the on-screen keyboard and sounded; ESC ends the program.
An option's value follows it as the next argument or after '=' (--scale 3, --scale=3).

Window (the default):
  --scale N             magnify the 640 x 400 screen N times (default: the largest that fits;
                        a larger N than the display holds gives the largest that fits)
  --fullscreen          start in full screen (F11 or Alt+Enter toggles it)
  --aspect 4:3          show pixels 1.2 times as tall as wide, as a PC-98 monitor did (default 1:1)
  --instant             draw the line-art show at full speed instead of a period machine's pace
  --mute                no sound
  --volume N            sound volume 0-100 (default 80)
  --digits-as-keypad    the digit keys above the letters play the keypad's digits: for
                        keyboards without a numeric keypad, as on most laptops
  --kiosk               for small children: full screen that stays, the keyboard kept from
                        the desktop's shortcuts, the window manager's close ignored, F12 off;
                        ESC counts only when held alone for three seconds, so to leave,
                        hold ESC alone for three seconds (SIGINT and SIGTERM end it too)
  --record FILE         write the session, as it goes, as a key script that
                        --headless --script FILE replays: the same calls, the same screen
  F12 saves a screenshot in the pictures folder (XDG_PICTURES_DIR, else ~/Pictures, else the
  working folder); the window's title says where.

Headless (no window, no sound device; virtual time: a run takes no wall-clock time):
  --headless            run without a window
  --keys "K K+K ..."    type these keys one after another; A+B presses keys together
  --script FILE         a timed key script, one command a line, # comments:
                          tap K[+K...]  down K...  up K...  wait MS  repeat K N  shot FILE.png
                          (at most 256 MiB, lines up to 64 KiB)
  --screenshot FILE.png the screen when the run ends
  --wav FILE            the speaker's sound, 48 kHz 16-bit mono
  --real-time           run in real time instead of virtual time
  --paced               draw the line-art show at the window's period pace (in machine time)
  A script's "# options:" comment line (as --record writes) gives --clock, --machine and
  --paced for it; the command line's own win.
  A run whose keys are used up while the program waits for a key ends with status 3.

Both:
  --clock HH:MM:SS      the DOS time of day at start (default: the local time)
  --machine 16|8|none   graphics hardware: 16-colour (default), 8-colour or none
  --trace FILE          every service call as one JSON object a line
  --list-keys           list the key names for --keys and --script
  --version             the program's name and version
  --help                this text

Exit status: 1 when the program ends (ESC, or graphics failed to start), as on the PC-98;
2 for bad options or files; 3 when a headless run's keys are used up.
)";
}

ParseResult parse_command_line(const std::vector<std::string>& arguments) {
  ParseResult result;
  Options& o = result.options;
  // The first option given of each front-end's own, for the message when it is given to the other.
  std::string first_headless_only;
  std::string first_window_only;
  bool keys_given = false;
  bool script_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const OptionInfo* option = find_option(name);
    auto fail = [&](const std::string& why) {
      result.error = "option " + printable(name) + ": " + why;
      return result;
    };
    if (option == nullptr) {
      if (arg.rfind('-', 0) != 0 || arg == "-") {
        result.error = "unexpected argument " + quoted(arg) + " (options start with --; see --help)";
        return result;
      }
      return fail("unknown option (see --help)");
    }
    std::string value;
    if (option->takes_value) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return fail("needs a value");
      }
    } else if (equals != std::string::npos) {
      return fail("takes no value");
    }
    if (auto why = apply(o, option->name, value); !why.empty()) return fail(why);
    o.given.emplace_back(option->name);
    if (option->scope == Scope::Headless && first_headless_only.empty()) first_headless_only = option->name;
    if (option->scope == Scope::Window && first_window_only.empty()) first_window_only = option->name;
    keys_given = keys_given || std::string_view(option->name) == "--keys";
    script_given = script_given || std::string_view(option->name) == "--script";
  }
  if (o.help || o.version || o.list_keys) return result;
  if (!o.headless && !first_headless_only.empty()) {
    result.error = "option " + first_headless_only + ": needs --headless (the window does not take it)";
  } else if (o.headless && !first_window_only.empty()) {
    result.error = "option " + first_window_only + ": only for the window, not with --headless";
  } else if (keys_given && script_given) {
    result.error = "option --keys: give either --keys or --script, not both";
  }
  return result;
}

int host_local_seconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace host

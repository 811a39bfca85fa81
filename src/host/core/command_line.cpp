/*
 * Reads options from two sources, the command line and a web page's query string, through one
 * table that says what kind each option is and where it may be used. Both look the name up with
 * find_option and store checked values with apply_value, so ranges and wording agree. They differ
 * on failure: the command line stops at its first error, while the page keeps the default, adds a
 * notice and goes on. page_options_json then writes the page's result as JSON. A new option needs
 * a table row, and a branch in apply_value if it takes a value.
 */
#include "host/command_line.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <unordered_map>

#include "host/json_text.h"
#include "host/message_text.h"

namespace host {

namespace {

// from_chars alone would accept "12x" as 12, so the end pointer is compared too. Empty text, a
// leading space or plus sign, and a number that overflows int all give nullopt; low and high are
// themselves allowed.
std::optional<int> parse_int(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Each field is exactly two characters, which makes the fixed positions 0, 3 and 6 valid after the
// first check. "01:02:03" gives 3600 + 120 + 3 = 3723, and "24:00:00" is refused by the hour's
// range.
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

// One row of the table. flag also decides how the command line reads the option: with a pointer
// the option stands alone, with nullptr it must have a value. page_flag overrides that on the
// page, so trace takes a file name on the command line but on or off in the URL.
struct OptionInfo {
  std::string_view name;  // without the leading "--"
  bool Options::*flag;    // the field a flag sets; nullptr for an option that takes a value
  Scope scope;
  bool on_page;  // the web page's URL takes it too
  // On the page, a flag of the page's own instead of the command line's file name.
  bool PageOptions::*page_flag = nullptr;
};

// The page's options first, in the order its notice for an unknown name lists them.
constexpr OptionInfo option_table[] = {
    {"clock", nullptr, Scope::Any, true},
    {"machine", nullptr, Scope::Any, true},
    {"instant", &Options::instant, Scope::Window, true},
    {"mute", &Options::mute, Scope::Window, true},
    {"volume", nullptr, Scope::Window, true},
    {"aspect", nullptr, Scope::Window, true},
    {"trace", nullptr, Scope::Any, true, &PageOptions::trace},
    {"kiosk", &Options::kiosk, Scope::Window, true},
    {"digits-as-keypad", &Options::digits_as_keypad, Scope::Window, true},
    {"record", nullptr, Scope::Window, true, &PageOptions::record},
    {"help", &Options::help, Scope::Any, false},
    {"version", &Options::version, Scope::Any, false},
    {"list-keys", &Options::list_keys, Scope::Any, false},
    {"headless", &Options::headless, Scope::Any, false},
    {"keys", nullptr, Scope::Headless, false},
    {"script", nullptr, Scope::Headless, false},
    {"screenshot", nullptr, Scope::Headless, false},
    {"wav", nullptr, Scope::Headless, false},
    {"real-time", &Options::real_time, Scope::Headless, false},
    {"paced", &Options::paced, Scope::Headless, false},
    {"scale", nullptr, Scope::Window, false},
    {"fullscreen", &Options::fullscreen, Scope::Window, false},
};

// Exact and case-sensitive, with no abbreviations; the name comes without its dashes. The pointer
// leads into the constant table, so it stays valid for the whole run.
const OptionInfo* find_option(std::string_view name) {
  for (const OptionInfo& option : option_table) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// A value as a message quotes it: the command line in single quotes, the page in double.
std::string quoted(const std::string& value, char mark) {
  // The parentheses matter: braces would build a two-character string from the 1 and the mark.
  std::string text(1, mark);
  text += printable(value);
  text += mark;
  return text;
}

// Stores the value of an option that takes one; "" or why the value is not one it takes.
std::string apply_value(Options& o, std::string_view name, const std::string& v, char mark) {
  // Keys may be empty, unlike the file names below, which is why the command line tracks
  // separately whether --keys was given.
  if (name == "keys") {
    o.keys = v;
  } else if (name == "script" || name == "trace" || name == "screenshot" || name == "wav" || name == "record") {
    if (v.empty()) return "needs a file name, not an empty one";
    if (name == "record") o.record_path = v;
    if (name == "script") o.script_path = v;
    if (name == "trace") o.trace_path = v;
    if (name == "screenshot") o.screenshot_path = v;
    if (name == "wav") o.wav_path = v;
  } else if (name == "clock") {
    // Here as in the branches below, the field is written only after the value passes, so a
    // refused value leaves the earlier setting or the default. The page relies on this when it
    // says "using the default".
    const auto seconds = parse_clock(v);
    if (!seconds) return quoted(v, mark) + " is not a time HH:MM:SS";
    o.clock_start_seconds = *seconds;
  } else if (name == "machine") {
    if (v == "16") {
      o.graphics = machine::GraphicsHardware::Colour16;
    } else if (v == "8") {
      o.graphics = machine::GraphicsHardware::Colour8;
    } else if (v == "none") {
      o.graphics = machine::GraphicsHardware::None;
    } else {
      return quoted(v, mark) + " is not 16, 8 or none";
    }
  } else if (name == "scale") {
    const auto scale = parse_int(v, 1, 16);
    if (!scale) return quoted(v, mark) + " is not a whole number from 1 to 16";
    o.scale = *scale;
  } else if (name == "aspect") {
    if (v == "4:3") {
      o.aspect_4_3 = true;
    } else if (v == "1:1") {
      o.aspect_4_3 = false;
    } else {
      return quoted(v, mark) + " is not 4:3 or 1:1";
    }
  } else if (name == "volume") {
    const auto volume = parse_int(v, 0, 100);
    if (!volume) return quoted(v, mark) + " is not a whole number from 0 to 100";
    o.volume = *volume;
  }
  // Also reached by a name that has no branch above, so a value option added to the table alone
  // would be accepted and its value dropped.
  return {};
}

// ---- The page's URL.

int hex_digit(char c) {
  // -1 marks a character that is no hex digit, since 0 is a valid result; 'b' and 'B' both give
  // 11.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name or value of a query string: %XX is the byte XX, '+' a space; a '%' without two hex
// digits after it stays as it is, as a browser's URLSearchParams keeps it.
std::string url_decoded(std::string_view text) {
  // Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again. The result is
  // never longer than the input, which makes the reservation enough.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // The bound i + 2 < size keeps both digit reads inside the text, so a "%4" at the end falls
      // through and is copied as it stands.
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. Adding 2 here and the loop's own step together
      // pass over the three characters.
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A flag's value on the page: on alone, and as a word; none when the word is neither.
std::optional<bool> flag_word(const std::string& value) {
  // Lowers A to Z by hand, so the result does not depend on the locale. The empty word counts as
  // on, which makes "?mute" and "?mute=" both switch the flag on.
  std::string word;
  for (const char c : value) word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (word.empty() || word == "1" || word == "true" || word == "yes" || word == "on") return true;
  if (word == "0" || word == "false" || word == "no" || word == "off") return false;
  return std::nullopt;
}

// Built from the table, so an option marked on_page appears in the notice without further work.
std::string page_option_names() {
  std::string names;
  for (const OptionInfo& option : option_table) {
    if (!option.on_page) continue;
    if (!names.empty()) names += ", ";
    names += option.name;
  }
  return names;
}

}  // namespace

std::string help_text() {
  // Written by hand, not generated from option_table: a new option, default or range has to be
  // entered here as well.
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
                        hold ESC alone for three seconds (SIGINT, SIGTERM and SIGHUP end it too)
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

// Returns at the first bad argument, with the options before it already stored, so the error has
// to be looked at first. A repeated option keeps its last value. Conflicts between options wait
// until the loop is over, so "--keys A --headless" is as good as the other order.
ParseResult parse_command_line(const std::vector<std::string>& arguments) {
  ParseResult result;
  Options& o = result.options;
  // The first option given of each front-end's own, for the message when it is given to the other.
  std::string first_headless_only;
  std::string first_window_only;
  // Flags rather than a test for an empty string, because --keys "" is accepted and still
  // conflicts with --script.
  bool keys_given = false;
  bool script_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    const bool long_form = arg.rfind("--", 0) == 0;
    // The first '=' splits the argument, so a value may contain more of them. For "--scale=3"
    // equals is 7 and the name "--scale"; with no '=' it is npos, and substr then takes the whole
    // argument.
    const std::size_t equals = long_form ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    // -h is the one short form. A bare "--" looks up an empty name, finds nothing and is reported
    // as unknown.
    const OptionInfo* option = arg == "-h" ? find_option("help") : long_form ? find_option(name.substr(2)) : nullptr;
    auto fail = [&](const std::string& why) {
      result.error = "option " + printable(name) + ": " + why;
      return result;
    };
    if (option == nullptr) {
      // Separates a stray word, or a lone "-", from something meant as an option: "foo" is an
      // unexpected argument, "-x" and "--foo" are unknown options.
      if (arg.rfind('-', 0) != 0 || arg == "-") {
        result.error = "unexpected argument " + quoted(arg, '\'') + " (options start with --; see --help)";
        return result;
      }
      return fail("unknown option (see --help)");
    }
    // Taken from the table, not from the argument, so -h is recorded as --help.
    const std::string option_name = "--" + std::string(option->name);
    if (option->flag != nullptr) {
      // Tests for the '=' itself, so "--mute=" is refused although nothing follows it.
      if (equals != std::string::npos) return fail("takes no value");
      o.*(option->flag) = true;
    } else {
      std::string value;
      // The '=' form is tried first, so "--keys=" gives an empty value and leaves the next
      // argument alone.
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // Steps over the value so that the loop does not read it as an option. It is taken even if
        // it starts with dashes.
        value = arguments[++i];
      } else {
        return fail("needs a value");
      }
      if (auto why = apply_value(o, option->name, value, '\''); !why.empty()) return fail(why);
    }
    // Reached only after the option was accepted; names stay in the order given, repeats included.
    o.given.push_back(option_name);
    if (option->scope == Scope::Headless && first_headless_only.empty()) first_headless_only = option_name;
    if (option->scope == Scope::Window && first_window_only.empty()) first_window_only = option_name;
    keys_given = keys_given || option->name == "keys";
    script_given = script_given || option->name == "script";
  }
  // These requests skip the conflict checks, so "--help --keys A" passes without --headless. A
  // malformed option before or after them has already returned an error from the loop.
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

// Never fails as a whole: what cannot be used becomes a notice. It works in two passes, first
// splitting and decoding the parameters, then applying the last one of each name.
PageOptions parse_page_options(std::string_view query) {
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  struct Parameter {
    std::string name;
    std::string value;
  };
  std::vector<Parameter> parameters;
  while (!query.empty()) {
    // find gives npos when no '&' is left; min turns that into the end of the text.
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view piece = query.substr(0, end);
    // The last piece has no '&' after it, so end + 1 would pass the end, and remove_prefix must
    // not be given more than the size.
    query.remove_prefix(std::min(end + 1, query.size()));
    // Doubled, leading or trailing '&' leave empty pieces, which are no parameters.
    if (piece.empty()) continue;
    // Splitting comes before decoding, so an encoded '&' or '=' stays part of the text: "a%3Db=1"
    // has the name "a=b". Without an '=' the value is empty, which flag_word reads as on.
    const std::size_t equals = std::min(piece.find('='), piece.size());
    parameters.push_back({url_decoded(piece.substr(0, equals)),
                          equals < piece.size() ? url_decoded(piece.substr(equals + 1)) : std::string()});
  }
  // A name's last value decides, good or bad: the earlier ones are not looked at.
  std::unordered_map<std::string, std::size_t> last;
  // Later indexes overwrite earlier ones. The names are already decoded, so "m%75te" and "mute"
  // count as the same name.
  for (std::size_t i = 0; i < parameters.size(); ++i) last[parameters[i].name] = i;

  PageOptions page;
  std::vector<std::string> notices;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& parameter = parameters[i];
    // For "volume=50&volume=x" the 50 is skipped and the x gives a notice, so the volume stays at
    // its default and not at 50.
    if (last[parameter.name] != i) continue;
    const OptionInfo* option = find_option(parameter.name);
    if (option == nullptr || !option->on_page) {
      // A piece such as "=1" has an empty name; the quotes keep the notice from starting with a
      // bare colon.
      const std::string shown = parameter.name.empty() ? "\"\"" : printable(parameter.name);
      notices.push_back(shown + ": not an option (" + page_option_names() + "); using the default");
      continue;
    }
    std::string why;
    // page_flag has to be tested here too: trace and record have no flag, and would otherwise
    // reach apply_value and have their word stored as a file name.
    if (option->flag != nullptr || option->page_flag != nullptr) {
      const std::optional<bool> on = flag_word(parameter.value);
      if (!on) {
        why = quoted(parameter.value, '"') + " is not on or off (1 0 true false yes no on off)";
      } else if (option->page_flag != nullptr) {
        page.*(option->page_flag) = *on;
      } else {
        page.options.*(option->flag) = *on;
      }
    } else {
      why = apply_value(page.options, option->name, parameter.value, '"');
    }
    // The default still holds at this point, because each name is applied at most once and a
    // refused value is not stored.
    if (!why.empty()) notices.push_back(std::string(option->name) + ": " + why + "; using the default");
  }
  if (notices.size() > max_page_notices) {
    // Counted before the resize, which would lose the number. With three notices over the limit
    // the list ends in "and 3 more", so it holds one entry more than the limit.
    const std::size_t more = notices.size() - max_page_notices;
    notices.resize(max_page_notices);
    notices.push_back("and " + std::to_string(more) + " more");
  }
  page.notices = std::move(notices);
  return page;
}

// Put together by hand, so key names, value types and commas are fixed here, and a reader of the
// JSON depends on them. trace and record come from the page's own flags, not from the file names
// in Options.
std::string page_options_json(const PageOptions& page) {
  const Options& o = page.options;
  const auto flag = [](bool on) { return on ? "true" : "false"; };
  // The hardware goes out as a number, with 0 for none and 16 for whatever is neither 8-colour nor
  // none.
  int machine_code = 16;
  if (o.graphics == machine::GraphicsHardware::Colour8) machine_code = 8;
  if (o.graphics == machine::GraphicsHardware::None) machine_code = 0;
  std::string json = "{\"options\":{\"clock\":";
  // null says that no clock was given, which keeps it apart from 0, midnight.
  json += o.clock_start_seconds ? std::to_string(*o.clock_start_seconds) : "null";
  json += ",\"machine\":" + std::to_string(machine_code);
  // flag returns a plain character pointer, and two of those cannot be added; the std::string on
  // the left makes the + a concatenation.
  json += std::string(",\"instant\":") + flag(o.instant);
  json += std::string(",\"mute\":") + flag(o.mute);
  json += ",\"volume\":" + std::to_string(o.volume);
  // true stands for 4:3 and false for 1:1, not the text the option takes.
  json += std::string(",\"aspect\":") + flag(o.aspect_4_3);
  json += std::string(",\"trace\":") + flag(page.trace);
  json += std::string(",\"kiosk\":") + flag(o.kiosk);
  json += std::string(",\"digits-as-keypad\":") + flag(o.digits_as_keypad);
  json += std::string(",\"record\":") + flag(page.record);
  json += "},\"notices\":[";
  for (std::size_t i = 0; i < page.notices.size(); ++i) {
    if (i > 0) json += ',';
    // Notices can quote text from the URL, so they go through the JSON string writer; the values
    // above are numbers, true, false or null and need no escaping.
    append_json_string(json, page.notices[i], JsonBytes::Utf8);  // printable()'s text
  }
  json += "]}";
  return json;
}

// Wall-clock time of day, not time elapsed since midnight, so the two can differ on a day when the
// clocks change. 08:15:00 gives 28800 + 900 = 29700.
int host_local_seconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace host

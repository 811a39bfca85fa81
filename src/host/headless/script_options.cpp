/*
 * Lets a key script carry a few command-line options of its own. take_line() runs the words of a
 * marked line through the ordinary command-line parser and stores the permitted values, and
 * apply() later copies them into the run's options wherever the command line was silent. The first
 * error is kept and makes take_line() ignore further lines.
 */
#include "host/headless/script_options.h"

#include <algorithm>
#include <vector>

#include "host/headless/key_script.h"
#include "host/message_text.h"

namespace host::headless {

namespace {

constexpr std::string_view marker = "# options:";

// Looks at the names that were given, not at values, so an option explicitly set to its default
// still counts.
bool given(const Options& options, std::string_view name) {
  return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

void ScriptOptions::take_line(std::string_view line, uint64_t line_number, const std::string& source_name) {
  // The marker must start the line: with a space before it, the line is passed over.
  if (!error_.empty() || line.substr(0, marker.size()) != marker) return;
  std::vector<std::string> words = {"--headless"};
  // Words are split at white space alone, with no quoting: "# options: --paced" gives "--headless"
  // and "--paced".
  for (std::size_t at = marker.size(); at < line.size();) {
    while (at < line.size() && is_space(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !is_space(line[at])) ++at;
    if (at > start) words.emplace_back(line.substr(start, at - start));
  }
  const auto fail = [&](const std::string& why) {
    error_ = printable(source_name) + ":" + std::to_string(line_number) + ": " + why;
  };
  const ParseResult recorded = parse_command_line(words);
  if (!recorded.error.empty()) return fail(recorded.error);
  // Starts at 1 to pass over the "--headless" put in front above.
  for (std::size_t i = 1; i < recorded.options.given.size(); ++i) {
    const std::string& name = recorded.options.given[i];
    if (name != "--clock" && name != "--machine" && name != "--paced") {
      return fail("option " + name + ": not one a script may give (only --clock, --machine and --paced)");
    }
  }
  // Only options named on this line are stored, so a later line leaves earlier values alone unless
  // it names the same option again.
  if (given(recorded.options, "--clock")) clock_start_seconds_ = recorded.options.clock_start_seconds;
  if (given(recorded.options, "--machine")) graphics_ = recorded.options.graphics;
  if (given(recorded.options, "--paced")) paced_ = true;
}

void ScriptOptions::apply(Options& options) const {
  if (clock_start_seconds_ && !given(options, "--clock")) options.clock_start_seconds = clock_start_seconds_;
  if (graphics_ && !given(options, "--machine")) options.graphics = *graphics_;
  if (paced_ && !given(options, "--paced")) options.paced = true;
}

std::string apply_script_options(std::string_view script_text, const std::string& source_name, Options& options) {
  const ParsedScript script = parse_script(script_text, source_name);
  // The options stay untouched when one of the script's option lines is bad.
  if (!script.options.error().empty()) return script.options.error();
  script.options.apply(options);
  return {};
}

}  // namespace host::headless

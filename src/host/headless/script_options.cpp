#include "host/headless/script_options.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace host::headless {

namespace {

constexpr std::string_view marker = "# options:";

bool given(const Options& options, std::string_view name) {
  return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

// A line of the opening comments, at most this long, is read whole.
constexpr std::size_t longest_line = std::size_t{64} * 1024;

std::string apply_options(std::istream& lines, const std::string& source_name, Options& options) {
  int line_number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    if (line[start] != '#' || line.size() > longest_line) break;  // the first command: the comments are over
    if (line.compare(start, marker.size(), marker) != 0) continue;
    auto fail = [&](const std::string& why) {
      std::string message = source_name;
      message += ':';
      message += std::to_string(line_number);
      message += ": ";
      message += why;
      return message;
    };

    std::vector<std::string> words = {"--headless"};
    std::istringstream rest(line.substr(start + marker.size()));
    for (std::string word; rest >> word;) words.push_back(word);
    const ParseResult recorded = parse_command_line(words);
    if (!recorded.error.empty()) return fail(recorded.error);
    for (std::size_t i = 1; i < recorded.options.given.size(); ++i) {
      const std::string& name = recorded.options.given[i];
      if (name != "--clock" && name != "--machine" && name != "--paced") {
        return fail("option " + name + ": not one a script may give (only --clock, --machine and --paced)");
      }
    }
    if (given(recorded.options, "--clock") && !given(options, "--clock")) {
      options.clock_start_seconds = recorded.options.clock_start_seconds;
    }
    if (given(recorded.options, "--machine") && !given(options, "--machine")) {
      options.graphics = recorded.options.graphics;
    }
    if (given(recorded.options, "--paced") && !given(options, "--paced")) options.paced = true;
  }
  return {};
}

}  // namespace

std::string apply_script_options(const std::string& script_text, const std::string& source_name, Options& options) {
  std::istringstream lines(script_text);
  return apply_options(lines, source_name, options);
}

std::string apply_script_file_options(const std::string& path, Options& options) {
  std::ifstream lines(path, std::ios::binary);
  return lines ? apply_options(lines, path, options) : std::string();
}

}  // namespace host::headless

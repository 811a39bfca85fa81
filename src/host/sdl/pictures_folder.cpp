/*
 * Looks up the user's pictures folder in the desktop's user-dirs.dirs and falls back to Pictures
 * in the home directory, giving an empty string when neither is found. The parser works only on
 * the text and home path handed to it, while pictures_folder reads the environment and the file.
 */
#include "host/sdl/pictures_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace host::sdl {

namespace {

// user-dirs.dirs is a few lines long; more than this is not one.
constexpr std::size_t max_user_dirs_bytes = std::size_t{64} * 1024;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The value of a double-quoted shell word without its quotes: a backslash keeps its meaning
// only before $ ` " \ as in the shell. None when the word is not closed.
std::optional<std::string> unquote(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Only blanks or a comment may follow the closing quote.
      const std::size_t rest = text.find_first_not_of(" \t", i + 1);
      // So "/a" # note is accepted, but "/a"b is refused as a whole.
      if (rest != std::string_view::npos && text[rest] != '#') return std::nullopt;
      return value;
    }
    if (c == '\\' && i + 1 < text.size() && std::string_view("$`\"\\").find(text[i + 1]) != std::string_view::npos) {
      value += text[++i];
    } else {
      value += c;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> pictures_folder_in_user_dirs(std::string_view text, const std::string& home) {
  constexpr std::string_view key = "XDG_PICTURES_DIR=";
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a newline, end + 1 would wrap round to 0 and the same last line would be read for
    // ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    if (line.substr(0, key.size()) != key) continue;
    const auto value = unquote(line.substr(key.size()));
    if (!value) continue;
    // $HOME counts only as a whole path part: with home /home/a, "$HOME/Bilder" gives
    // /home/a/Bilder, while "$HOMER/x" is passed over, as is a relative path.
    if (value->rfind("$HOME", 0) == 0 && (value->size() == 5 || (*value)[5] == '/')) {
      if (home.empty()) continue;
      found = home + value->substr(5);
    } else if (value->rfind("/", 0) == 0) {
      found = *value;
    }
  }
  // The last usable assignment wins; a malformed one after it changes nothing.
  return found;
}

std::string pictures_folder() {
  const std::string home = environment("HOME");
  std::string config = environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is treated as if it were unset.
  if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
  if (!config.empty()) {
    std::ifstream file(config + "/user-dirs.dirs", std::ios::binary);
    std::string text;
    if (file) {
      text.resize(max_user_dirs_bytes);
      file.read(text.data(), static_cast<std::streamsize>(text.size()));
      // A file shorter than the buffer makes read() fail, yet gcount() still tells how much
      // arrived.
      text.resize(static_cast<std::size_t>(file.gcount()));
    }
    if (auto folder = pictures_folder_in_user_dirs(text, home)) return *folder;
  }
  if (!home.empty()) {
    std::error_code error;
    // The error_code form makes a missing or unreachable folder a plain false instead of an
    // exception.
    if (std::filesystem::is_directory(home + "/Pictures", error)) return home + "/Pictures";
  }
  return {};
}

}  // namespace host::sdl

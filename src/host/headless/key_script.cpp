#include "host/headless/key_script.h"

#include <charconv>

namespace host::headless {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A key name as an error shows it: control and non-ASCII bytes as \xHH, so the error stays one line.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool parse_whole_number(std::string_view text, long long low, long long high, long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

bool parse_keys(const std::vector<std::string_view>& words, std::size_t first, std::vector<machine::KeyCode>& keys,
                std::string& error) {
  for (std::size_t i = first; i < words.size(); ++i) {
    if (!parse_chord(words[i], keys, error)) return false;
  }
  return true;
}

}  // namespace

bool parse_chord(std::string_view text, std::vector<machine::KeyCode>& keys, std::string& error) {
  // Names may themselves hold a '+' (KP+), so take at each place the longest name that
  // ends at the end of the text or before a '+'.
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t best = 0;
    machine::KeyCode best_code = 0;
    for (const auto& key : machine::key_names()) {
      const std::size_t n = key.name.size();
      if (n <= best || at + n > text.size()) continue;
      if (at + n != text.size() && text[at + n] != '+') continue;
      if (auto code = machine::key_by_name(text.substr(at, n)); code && *code == key.code) {
        best = n;
        best_code = key.code;
      }
    }
    if (best == 0) {
      const std::size_t plus = text.find('+', at);
      const std::string_view bad = text.substr(at, plus == std::string_view::npos ? std::string_view::npos : plus - at);
      error = bad.empty() ? "empty key name in '" + printable(text) + "'"
                          : "unknown key '" + printable(bad) + "' (see --list-keys)";
      return false;
    }
    keys.push_back(best_code);
    at += best;
    if (at == text.size()) return true;
    ++at;  // the '+'
    if (at == text.size()) {
      error = "empty key name in '" + printable(text) + "'";
      return false;
    }
  }
  return true;
}

ParsedScript parse_key_list(std::string_view keys) {
  ParsedScript script;
  for (std::string_view word : words_of(keys)) {
    TapCommand tap;
    std::string error;
    if (!parse_chord(word, tap.keys, error)) {
      script.error = "option --keys: " + error;
      script.commands.clear();
      return script;
    }
    script.commands.emplace_back(std::move(tap));
  }
  return script;
}

ParsedScript parse_script(std::string_view text, const std::string& source_name) {
  ParsedScript script;
  int line_number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    ++line_number;
    start = end + 1;
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto words = words_of(line);
    if (words.empty()) {
      if (end == text.size()) break;
      continue;
    }
    std::string error;
    const std::string_view verb = words[0];
    if (verb == "tap" || verb == "down" || verb == "up") {
      std::vector<machine::KeyCode> keys;
      if (words.size() < 2) {
        error = "'" + std::string(verb) + "' needs at least one key";
      } else if (verb == "tap" && words.size() > 2) {
        error = "'tap' takes one key or chord (join keys with '+')";
      } else if (parse_keys(words, 1, keys, error)) {
        if (verb == "tap") script.commands.emplace_back(TapCommand{std::move(keys)});
        if (verb == "down") script.commands.emplace_back(DownCommand{std::move(keys)});
        if (verb == "up") script.commands.emplace_back(UpCommand{std::move(keys)});
      }
    } else if (verb == "wait") {
      long long ms = 0;
      if (words.size() != 2 || !parse_whole_number(words[1], 0, 86'400'000, ms)) {
        error = "'wait' takes one whole number of milliseconds (0 to 86400000)";
      } else {
        script.commands.emplace_back(WaitCommand{static_cast<double>(ms)});
      }
    } else if (verb == "repeat") {
      long long count = 0;
      std::vector<machine::KeyCode> keys;
      if (words.size() != 3) {
        error = "'repeat' takes a key and a count";
      } else if (parse_chord(words[1], keys, error)) {
        if (keys.size() != 1) {
          error = "'repeat' takes one key";
        } else if (!parse_whole_number(words[2], 0, 1'000'000, count)) {
          error = "'repeat' count must be a whole number from 0 to 1000000";
        } else {
          script.commands.emplace_back(RepeatCommand{keys[0], static_cast<int>(count)});
        }
      }
    } else if (verb == "shot") {
      if (words.size() != 2) {
        error = "'shot' takes one file name";
      } else {
        script.commands.emplace_back(ShotCommand{std::string(words[1])});
      }
    } else {
      error = "unknown command '" + printable(verb) + "' (tap, down, up, wait, repeat, shot)";
    }
    if (!error.empty()) {
      script.error = source_name + ":" + std::to_string(line_number) + ": " + error;
      script.commands.clear();
      return script;
    }
    if (end == text.size()) break;
  }
  return script;
}

}  // namespace host::headless

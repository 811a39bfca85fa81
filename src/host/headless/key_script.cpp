#include "host/headless/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "host/message_text.h"

namespace host::headless {

namespace {

using host::printable;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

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
    script.commands.push_back(tap);
  }
  return script;
}

namespace {

uint64_t pack_double(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double unpack_double(uint32_t low, uint32_t high) {
  const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t pool_offset(std::size_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) throw std::length_error("key script too large");
  return static_cast<uint32_t>(size);
}

// "256 MiB", "64 KiB", or the bytes when the size is not a whole number of either.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kib = std::size_t{1} << 10;
  constexpr std::size_t mib = std::size_t{1} << 20;
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

Script::Script(const std::vector<ScriptCommand>& commands) {
  for (const ScriptCommand& command : commands) push_back(command);
}

void Script::clear() {
  entries_.clear();
  keys_.clear();
  paths_.clear();
}

uint64_t Script::command_count() const {
  uint64_t count = 0;
  for (const Entry& entry : entries_) count += entry.times;
  return count;
}

void Script::add(Entry entry) {
  if (!entries_.empty()) {
    Entry& last = entries_.back();
    const bool same_kind = last.kind == entry.kind;
    bool same = false;
    if (same_kind) {
      switch (entry.kind) {
        case Kind::Tap:
        case Kind::Down:
        case Kind::Up: {
          const auto a = keys(last);
          const auto b = std::span<const machine::KeyCode>(keys_).subspan(entry.first, entry.length);
          same = std::equal(a.begin(), a.end(), b.begin(), b.end());
          break;
        }
        case Kind::Shot: same = shot_path(last) == std::string_view(paths_).substr(entry.first, entry.length); break;
        case Kind::Wait:
        case Kind::Repeat: same = last.first == entry.first && last.length == entry.length; break;
      }
    }
    if (same && last.times < std::numeric_limits<uint64_t>::max()) {
      // The pooled copy of a repeated command's keys or name is not needed.
      if (entry.kind == Kind::Shot) paths_.resize(entry.first);
      if (entry.kind == Kind::Tap || entry.kind == Kind::Down || entry.kind == Kind::Up) keys_.resize(entry.first);
      ++last.times;
      return;
    }
  }
  entries_.push_back(entry);
}

void Script::push_back(const ScriptCommand& command) {
  const auto add_keys = [this](Kind kind, const std::vector<machine::KeyCode>& keys) {
    const uint32_t first = pool_offset(keys_.size());
    keys_.insert(keys_.end(), keys.begin(), keys.end());
    add(Entry{kind, first, pool_offset(keys.size()), 1});
  };
  if (const auto* tap = std::get_if<TapCommand>(&command)) {
    add_keys(Kind::Tap, tap->keys);
  } else if (const auto* down = std::get_if<DownCommand>(&command)) {
    add_keys(Kind::Down, down->keys);
  } else if (const auto* up = std::get_if<UpCommand>(&command)) {
    add_keys(Kind::Up, up->keys);
  } else if (const auto* wait = std::get_if<WaitCommand>(&command)) {
    const uint64_t bits = pack_double(wait->duration_ms);
    add(Entry{Kind::Wait, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), 1});
  } else if (const auto* repeat = std::get_if<RepeatCommand>(&command)) {
    add(Entry{Kind::Repeat, repeat->key, static_cast<uint32_t>(std::max(repeat->count, 0)), 1});
  } else if (const auto* shot = std::get_if<ShotCommand>(&command)) {
    const uint32_t first = pool_offset(paths_.size());
    paths_ += shot->path;
    add(Entry{Kind::Shot, first, pool_offset(shot->path.size()), 1});
  }
}

ScriptCommand Script::command(const Entry& entry) const {
  const auto key_list = [&] {
    const auto span = keys(entry);
    return std::vector<machine::KeyCode>(span.begin(), span.end());
  };
  switch (entry.kind) {
    case Kind::Tap: return TapCommand{key_list()};
    case Kind::Down: return DownCommand{key_list()};
    case Kind::Up: return UpCommand{key_list()};
    case Kind::Wait: return WaitCommand{wait_ms(entry)};
    case Kind::Repeat: return RepeatCommand{static_cast<machine::KeyCode>(entry.first), static_cast<int>(entry.length)};
    case Kind::Shot: return ShotCommand{std::string(shot_path(entry))};
  }
  return WaitCommand{};
}

double Script::wait_ms(const Entry& entry) { return unpack_double(entry.first, entry.length); }

ScriptReader::ScriptReader(std::string source_name, std::size_t limit_bytes)
    : source_name_(std::move(source_name)), limit_bytes_(limit_bytes) {}

void ScriptReader::set_error(const std::string& why) {
  script_.error = printable(source_name_) + ":" + std::to_string(line_number_) + ": " + why;
  script_.commands.clear();
  partial_line_.clear();
}

bool ScriptReader::feed(std::string_view text) {
  if (failed()) return false;
  // What fits under the limit is read first, so that a bad line before it is the error.
  const bool over_limit = text.size() > limit_bytes_ - total_bytes_;
  if (over_limit) text = text.substr(0, limit_bytes_ - total_bytes_);
  total_bytes_ += text.size();
  if (!feed_lines(text)) return false;
  if (over_limit) {
    script_.error = printable(source_name_) + ": larger than " + size_text(limit_bytes_) + ", the most a script may be";
    script_.commands.clear();
    partial_line_.clear();
    return false;
  }
  return true;
}

bool ScriptReader::feed_lines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view piece = text.substr(0, newline);
    if (partial_line_.size() + piece.size() > max_script_line_bytes) {
      ++line_number_;
      set_error("a line longer than " + size_text(max_script_line_bytes));
      return false;
    }
    if (newline == std::string_view::npos) {
      partial_line_ += piece;
      return true;
    }
    ++line_number_;
    if (partial_line_.empty()) {
      parse_line(piece);
    } else {
      partial_line_ += piece;
      parse_line(partial_line_);
      partial_line_.clear();
    }
    if (failed()) return false;
    text.remove_prefix(newline + 1);
  }
  return true;
}

ParsedScript ScriptReader::finish() {
  if (!failed() && !partial_line_.empty()) {
    ++line_number_;
    parse_line(partial_line_);
    partial_line_.clear();
  }
  return std::move(script_);
}

void ScriptReader::parse_line(std::string_view line) {
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  const auto words = words_of(line);
  if (words.empty()) return;
  std::string error;
  const std::string_view verb = words[0];
  Script& commands = script_.commands;
  if (verb == "tap" || verb == "down" || verb == "up") {
    std::vector<machine::KeyCode> keys;
    if (words.size() < 2) {
      error = std::string("'").append(verb).append("' needs at least one key");
    } else if (verb == "tap" && words.size() > 2) {
      error = "'tap' takes one key or chord (join keys with '+')";
    } else if (parse_keys(words, 1, keys, error)) {
      if (verb == "tap") {
        commands.push_back(TapCommand{std::move(keys)});
      } else if (verb == "down") {
        commands.push_back(DownCommand{std::move(keys)});
      } else {
        commands.push_back(UpCommand{std::move(keys)});
      }
    }
  } else if (verb == "wait") {
    long long ms = 0;
    if (words.size() != 2 || !parse_whole_number(words[1], 0, 86'400'000, ms)) {
      error = "'wait' takes one whole number of milliseconds (0 to 86400000)";
    } else {
      commands.push_back(WaitCommand{static_cast<double>(ms)});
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
        commands.push_back(RepeatCommand{keys[0], static_cast<int>(count)});
      }
    }
  } else if (verb == "shot") {
    if (words.size() != 2) {
      error = "'shot' takes one file name";
    } else {
      commands.push_back(ShotCommand{std::string(words[1])});
    }
  } else {
    error = "unknown command '" + printable(verb) + "' (tap, down, up, wait, repeat, shot)";
  }
  if (!error.empty()) set_error(error);
}

ParsedScript parse_script(std::string_view text, const std::string& source_name, std::size_t limit_bytes) {
  ScriptReader reader(source_name, limit_bytes);
  reader.feed(text);
  return reader.finish();
}

ParsedScript read_script_file(const std::string& path, std::size_t limit_bytes) {
  ParsedScript result;
  const auto cannot_read = [&](int error_number) {
    result.error = printable(path) + ": cannot be read: " + std::strerror(error_number);
    return result;
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot_read(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error_number = errno;
    close(fd);
    return cannot_read(error_number);
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return cannot_read(EISDIR);
  }
  ScriptReader reader(path, limit_bytes);
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error_number = errno;
      close(fd);
      return cannot_read(error_number);
    }
    if (got == 0) break;
    if (!reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  close(fd);
  return reader.finish();
}

}  // namespace host::headless

/*
 * Turns key-script text into a compact byte stream of commands and decodes that stream again one
 * entry at a time. Text may arrive in pieces of any size: ScriptReader joins them into lines,
 * parses each line into a command and adds it to a Script, and whole strings and files go through
 * the same reader. Script encodes each command into a scratch record, then either appends it or
 * raises the count of an identical command just before it. Decoding keeps its place in a Position
 * owned by the caller, so it leaves the script unchanged. The first error empties the command list
 * and stops the reading, and finish() hands the result over once.
 */
#include "host/headless/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "host/message_text.h"

namespace host::headless {

namespace {

using host::printable;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The words are views into `text`, so they hold only while its storage does. The caller's vector
// is cleared but keeps its capacity for the next line.
void split_words(std::string_view text, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
}

// The whole text must be the number: "5ms" fails because parsing ends before the text does, and a
// number too large for long long fails through the error code. A leading '+' or blank is refused
// as well. `value` may have been changed even when this returns false.
bool parse_whole_number(std::string_view text, long long low, long long high, long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

// Key names by their upper-case spelling, each with the key that key_by_name gives for it.
class KeyNameIndex {
 public:
  KeyNameIndex() {
    for (const auto& key : machine::key_names()) {
      std::string upper = upper_case(key.name);
      longest_ = std::max(longest_, upper.size());
      // try_emplace keeps the first key when two names have the same upper-case spelling, so the
      // order of key_names() decides.
      codes_.try_emplace(std::move(upper), key.code);
    }
  }
  std::optional<machine::KeyCode> find(std::string_view name) const {
    // Over-long text is refused before upper_case copies it. parse_chord relies on this, since it
    // may try many long pieces of one word.
    if (name.empty() || name.size() > longest_) return std::nullopt;
    const auto found = codes_.find(upper_case(name));
    if (found == codes_.end()) return std::nullopt;
    return found->second;
  }

 private:
  static std::string upper_case(std::string_view name) {
    std::string upper(name);
    // toupper is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
  std::unordered_map<std::string, machine::KeyCode> codes_;
  std::size_t longest_ = 0;
};

// Built on the first call and shared from then on; nothing changes it after construction.
const KeyNameIndex& key_name_index() {
  static const KeyNameIndex index;
  return index;
}

// "256 MiB", "64 KiB", or the bytes when the size is not a whole number of either.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kib = std::size_t{1} << 10;
  constexpr std::size_t mib = std::size_t{1} << 20;
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// How a command is kept: its first byte holds the kind in its low 3 bits and, for keys, their
// number in the other 5 (0: the number follows as a count); counts are 7 bits a byte, low
// first. A repeat of the command before it is a record of its own, holding the extra times.
enum Record : uint8_t { tap = 0, down = 1, up = 2, wait = 3, repeat = 4, shot = 5, again = 6 };
constexpr uint8_t kind_bits = 7;
// The largest number that 5 bits hold. It goes with the shift by 3 in add_keys and next, so the
// three must change together.
constexpr unsigned inline_key_count = 31;
constexpr uint8_t fraction_flag = 8;  // a wait that is not a whole number of ms: 8 bytes of double follow

}  // namespace

// ---- Script

Script::Bytes::Bytes(const Bytes& other) : size_(other.size_) {
  // Blocks are held by unique_ptr, so a copy needs blocks of its own; each is copied whole,
  // including the unused end of the last one.
  for (const auto& block : other.blocks_) {
    blocks_.push_back(std::make_unique<uint8_t[]>(block_bytes));
    std::memcpy(blocks_.back().get(), block.get(), block_bytes);
  }
}

Script::Bytes& Script::Bytes::operator=(const Bytes& other) {
  // The copy is completed in a temporary first, so an allocation that fails leaves this object as
  // it was.
  if (this != &other) *this = Bytes(other);
  return *this;
}

void Script::Bytes::push(uint8_t byte) {
  // A new block is added only when all the present ones are full. Bytes already stored are not
  // moved as the script grows, only the list of block pointers is.
  if (size_ == blocks_.size() * block_bytes) blocks_.push_back(std::make_unique<uint8_t[]>(block_bytes));
  blocks_[size_ / block_bytes][size_ % block_bytes] = byte;
  ++size_;
}

void Script::Bytes::shrink_to(std::size_t size) {
  size_ = std::min(size_, size);
  // Rounds up to whole blocks: size 0 keeps none, 1 to block_bytes keeps one, block_bytes + 1
  // keeps two.
  blocks_.resize((size_ + block_bytes - 1) / block_bytes);
}

void Script::Bytes::clear() {
  blocks_.clear();
  size_ = 0;
}

Script::Script(const std::vector<ScriptCommand>& commands) {
  for (const ScriptCommand& command : commands) push_back(command);
}

void Script::clear() {
  bytes_.clear();
  record_.clear();
  last_start_ = last_end_ = 0;
  // Zero means there is no earlier command to compare with, so add_record won't look for one in
  // the emptied bytes.
  last_times_ = 0;
  command_count_ = 0;
  shot_names_.clear();
  shot_numbers_.clear();
}

// Writes 7 bits a byte, lowest first, with the top bit set on every byte but the last. For example
// 300 becomes 0xAC 0x02: its low 7 bits are 0x2C, marked with 0x80, and 300 >> 7 is 2. Zero still
// takes one byte.
void Script::put_count(uint64_t value) {
  while (value >= 0x80) {
    record_.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  record_.push_back(static_cast<uint8_t>(value));
}

// Stores the command waiting in record_. If it equals the previous command byte for byte, only a
// count is written: "wait 5" three times is stored as 3 5 6 2, the command once and then two extra
// times. command_count_ still goes up for each one.
void Script::add_record() {
  ++command_count_;
  // last_start_ and last_end_ enclose the previous command without its count. The check against
  // the maximum keeps last_times_ from wrapping; at that value a new record is started instead.
  if (last_times_ > 0 && last_times_ < std::numeric_limits<uint64_t>::max() &&
      last_end_ - last_start_ == record_.size()) {
    bool same = true;
    for (std::size_t i = 0; i < record_.size() && same; ++i) same = bytes_[last_start_ + i] == record_[i];
    if (same) {
      // The count after the command is written again, one more.
      ++last_times_;
      // Cuts off the old count, if there is one, and keeps the command itself. Without this a
      // second count would follow the first, and next() reads just one per command.
      bytes_.shrink_to(last_end_);
      record_.clear();
      record_.push_back(again);
      put_count(last_times_ - 1);
      for (const uint8_t byte : record_) bytes_.push(byte);
      return;
    }
  }
  last_start_ = bytes_.size();
  for (const uint8_t byte : record_) bytes_.push(byte);
  last_end_ = bytes_.size();
  last_times_ = 1;
}

void Script::add_keys(Kind kind, std::span<const machine::KeyCode> keys) {
  record_.clear();
  const auto record = static_cast<uint8_t>(kind == Kind::Tap ? tap : kind == Kind::Down ? down : up);
  // One to 31 keys fit in the first byte: a tap of two keys starts with 0 | 2 << 3 = 16. An empty
  // list must take the other branch, because 0 in those bits tells next() that a count follows.
  if (!keys.empty() && keys.size() <= inline_key_count) {
    record_.push_back(static_cast<uint8_t>(record | keys.size() << 3));
  } else {
    record_.push_back(record);
    put_count(keys.size());
  }
  record_.insert(record_.end(), keys.begin(), keys.end());
  add_record();
}

void Script::add_wait(double duration_ms) {
  record_.clear();
  // Whole values up to 1e15 are exact in a double and survive the trip through an integer.
  // Fractions, negative values, larger ones and NaN, which fails each comparison, keep their exact
  // bits in the other branch.
  if (duration_ms >= 0 && duration_ms <= 1e15 && duration_ms == std::floor(duration_ms)) {
    record_.push_back(wait);
    put_count(static_cast<uint64_t>(duration_ms));
  } else {
    record_.push_back(wait | fraction_flag);
    uint64_t bits = 0;
    std::memcpy(&bits, &duration_ms, sizeof bits);
    // Written lowest byte first by shifting, whatever the machine's byte order; next() puts the
    // bits together the same way.
    for (int i = 0; i < 8; ++i) record_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  add_record();
}

void Script::add_repeat(machine::KeyCode key, uint32_t count) {
  record_.clear();
  record_.push_back(repeat);
  record_.push_back(key);
  put_count(count);
  add_record();
}

// Each different path is stored once and the record holds its index in shot_names_. Equal paths
// therefore give equal records, which add_record can fold together.
void Script::add_shot(std::string_view path) {
  auto found = shot_numbers_.find(path);
  if (found == shot_numbers_.end()) {
    found = shot_numbers_.emplace(std::string(path), static_cast<uint32_t>(shot_names_.size())).first;
    shot_names_.emplace_back(path);
  }
  record_.clear();
  record_.push_back(shot);
  put_count(found->second);
  add_record();
}

void Script::push_back(const ScriptCommand& command) {
  if (const auto* tap_command = std::get_if<TapCommand>(&command)) {
    add_keys(Kind::Tap, tap_command->keys);
  } else if (const auto* down_command = std::get_if<DownCommand>(&command)) {
    add_keys(Kind::Down, down_command->keys);
  } else if (const auto* up_command = std::get_if<UpCommand>(&command)) {
    add_keys(Kind::Up, up_command->keys);
  } else if (const auto* wait_command = std::get_if<WaitCommand>(&command)) {
    add_wait(wait_command->duration_ms);
  } else if (const auto* repeat_command = std::get_if<RepeatCommand>(&command)) {
    // A negative count becomes 0; cast directly, -1 would turn into 4294967295 repetitions.
    add_repeat(repeat_command->key, static_cast<uint32_t>(std::max(repeat_command->count, 0)));
  } else if (const auto* shot_command = std::get_if<ShotCommand>(&command)) {
    add_shot(shot_command->path);
  }
}

// Decodes the command at `position` together with its repeat count, then moves the position past
// both. Returns false at the end and leaves both arguments alone. The position must be at the
// start or where an earlier call left it, since nothing in the bytes marks where a record begins.
bool Script::next(Position& position, Entry& entry) const {
  std::size_t at = position.at;
  if (at >= bytes_.size()) return false;
  const auto count = [&] {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t byte = bytes_[at++];
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  };
  const uint8_t first = bytes_[at++];
  // Only the fields of the entry's own kind are filled in below. When the caller reuses an entry,
  // its other fields still hold values from earlier commands.
  entry.times = 1;
  switch (first & kind_bits) {
    case tap:
    case down:
    case up: {
      const auto record = first & kind_bits;
      entry.kind = record == tap ? Kind::Tap : record == down ? Kind::Down : Kind::Up;
      // Zero in the upper 5 bits means the number of keys follows as a count, as add_keys writes
      // it for no keys or more than 31.
      const std::size_t keys = (first >> 3) != 0 ? (first >> 3) : static_cast<std::size_t>(count());
      entry.keys.resize(keys);
      for (std::size_t i = 0; i < keys; ++i) entry.keys[i] = bytes_[at++];
      break;
    }
    case wait:
      entry.kind = Kind::Wait;
      if ((first & fraction_flag) != 0) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes_[at++]) << (8 * i);
        std::memcpy(&entry.wait_ms, &bits, sizeof bits);
      } else {
        entry.wait_ms = static_cast<double>(count());
      }
      break;
    case repeat:
      entry.kind = Kind::Repeat;
      entry.key = bytes_[at++];
      entry.count = static_cast<uint32_t>(count());
      break;
    default:
      entry.kind = Kind::Shot;
      entry.shot = static_cast<uint32_t>(count());
      break;
  }
  // The stored number is the extra times, so it is added to the 1 set above: a stored 2 gives
  // times = 3.
  if (at < bytes_.size() && (bytes_[at] & kind_bits) == again) {
    ++at;
    entry.times += count();
  }
  position.at = at;
  return true;
}

std::vector<Script::Entry> Script::entries() const {
  std::vector<Entry> all;
  Position at;
  for (Entry entry; next(at, entry);) all.push_back(entry);
  return all;
}

// Gives the command once, whatever entry.times says; a caller that wants every repetition must use
// that count itself.
ScriptCommand Script::command(const Entry& entry) const {
  switch (entry.kind) {
    case Kind::Tap: return TapCommand{entry.keys};
    case Kind::Down: return DownCommand{entry.keys};
    case Kind::Up: return UpCommand{entry.keys};
    case Kind::Wait: return WaitCommand{entry.wait_ms};
    case Kind::Repeat: return RepeatCommand{entry.key, static_cast<int>(entry.count)};
    case Kind::Shot: return ShotCommand{std::string(shot_path(entry))};
  }
  return WaitCommand{};
}

// ---- Parsing

bool parse_chord(std::string_view text, std::vector<machine::KeyCode>& keys, std::string& error) {
  // Names may themselves hold a '+' (KP+), so take at each place the longest name that
  // ends at the end of the text or before a '+'.
  const KeyNameIndex& index = key_name_index();
  // For "KP++A" the first round finds "KP+" (3 characters), skips the '+' that joins, and goes on
  // at "A". Keys are appended to `keys` without clearing it, and those found before an error stay
  // there.
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t best = 0;
    machine::KeyCode best_code = 0;
    for (std::size_t end = at;; ++end) {
      if (end == text.size() || text[end] == '+') {
        if (auto code = index.find(text.substr(at, end - at))) {
          // `end` only grows, so a later match is a longer one and simply replaces the earlier.
          best = end - at;
          best_code = *code;
        }
      }
      if (end == text.size()) break;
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
    // A joining '+' with nothing after it is an error. The check is needed here because the text
    // has been used up; a name that itself ends in '+' has already returned above.
    if (at == text.size()) {
      error = "empty key name in '" + printable(text) + "'";
      return false;
    }
  }
  return true;
}

// Each blank-separated word becomes one tap of a key or chord. One bad word discards the taps
// before it too, so the result is either complete or empty.
ParsedScript parse_key_list(std::string_view keys) {
  ParsedScript script;
  std::vector<std::string_view> words;
  split_words(keys, words);
  std::vector<machine::KeyCode> chord;
  for (std::string_view word : words) {
    chord.clear();
    std::string error;
    if (!parse_chord(word, chord, error)) {
      script.error = "option --keys: " + error;
      script.commands.clear();
      return script;
    }
    script.commands.add_keys(Script::Kind::Tap, chord);
  }
  return script;
}

ScriptReader::ScriptReader(std::string source_name, std::size_t limit_bytes, std::size_t max_shot_names)
    : source_name_(std::move(source_name)), limit_bytes_(limit_bytes), max_shot_names_(max_shot_names) {}

// Clearing partial_line_ ends the life of any word views into it, so callers must finish building
// their message before they call this.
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
    // Checked before the piece is buffered, so input without any newline cannot make partial_line_
    // grow past the limit.
    if (partial_line_.size() + piece.size() > max_script_line_bytes) {
      // The line is not complete and so not yet counted; counting it here makes the message name
      // the right line.
      ++line_number_;
      set_error("a line longer than " + size_text(max_script_line_bytes));
      return false;
    }
    if (newline == std::string_view::npos) {
      partial_line_ += piece;
      return true;
    }
    ++line_number_;
    // A line that lies whole inside this piece is parsed in place; only one split between pieces
    // is copied together first.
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

// Parses a last line that has no newline at its end. The script is moved out, so the reader is
// used up after this call.
ParsedScript ScriptReader::finish() {
  if (!failed() && !partial_line_.empty()) {
    ++line_number_;
    parse_line(partial_line_);
    partial_line_.clear();
  }
  return std::move(script_);
}

void ScriptReader::parse_line(std::string_view line) {
  // A byte-order mark, as some editors save UTF-8, is not part of the first line.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (line_number_ == 1 && line.substr(0, byte_order_mark.size()) == byte_order_mark) {
    line.remove_prefix(byte_order_mark.size());
  }
  // Option lines count only before the first command. Blank lines don't end the opening comments,
  // but the first line with anything other than a comment does.
  if (in_opening_comments_) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start != std::string_view::npos) {
      if (line[start] == '#') {
        script_.options.take_line(line.substr(start), line_number_, source_name_);
      } else {
        in_opening_comments_ = false;  // the first command
      }
    }
  }
  // A comment starts at '#', wherever it is; one that follows a word at once cuts the word.
  const std::size_t hash = line.find('#');
  // True for "shot a#b.png", where the '#' touches the word, and false for "shot a.png #b". Only
  // 'shot' uses it, since a shortened file name would otherwise pass as a good one.
  const bool cut_by_comment = hash != std::string_view::npos && hash > 0 && !is_blank(line[hash - 1]);
  parse_command(line.substr(0, hash), cut_by_comment);
}

// Adds at most one command, and only after the whole line has been checked. words_ and keys_ are
// members so that their storage is reused from line to line.
void ScriptReader::parse_command(std::string_view line, bool cut_by_comment) {
  split_words(line, words_);
  const auto& words = words_;
  if (words.empty()) return;
  std::string error;
  const std::string_view verb = words[0];
  Script& commands = script_.commands;
  keys_.clear();
  if (verb == "tap" || verb == "down" || verb == "up") {
    if (words.size() < 2) {
      error = std::string("'").append(verb).append("' needs at least one key");
    } else if (verb == "tap" && words.size() > 2) {
      error = "'tap' takes one key or chord (join keys with '+')";
    } else {
      bool good = true;
      // All words of 'down' and 'up' gather in one key list, so "down A+B C" becomes a single
      // command with three keys.
      for (std::size_t i = 1; i < words.size() && good; ++i) good = parse_chord(words[i], keys_, error);
      if (good) {
        commands.add_keys(verb == "tap"    ? Script::Kind::Tap
                          : verb == "down" ? Script::Kind::Down
                                           : Script::Kind::Up,
                          keys_);
      }
    }
  } else if (verb == "wait") {
    long long ms = 0;
    if (words.size() != 2 || !parse_whole_number(words[1], 0, 86'400'000, ms)) {
      error = "'wait' takes one whole number of milliseconds (0 to 86400000)";
    } else {
      commands.add_wait(static_cast<double>(ms));
    }
  } else if (verb == "repeat") {
    long long count = 0;
    if (words.size() != 3) {
      error = "'repeat' takes a key and a count";
    } else if (parse_chord(words[1], keys_, error)) {
      if (keys_.size() != 1) {
        error = "'repeat' takes one key";
      } else if (!parse_whole_number(words[2], 0, 1'000'000, count)) {
        error = "'repeat' count must be a whole number from 0 to 1000000";
      } else {
        commands.add_repeat(keys_[0], static_cast<uint32_t>(count));
      }
    }
  } else if (verb == "shot") {
    if (words.size() != 2) {
      // Words are views into `line`, so equal end pointers mean that this word is the one the '#'
      // cut.
      error = "'shot' takes one file name";
    } else if (cut_by_comment && words[1].data() + words[1].size() == line.data() + line.size()) {
      error = "'shot' file name '" + printable(words[1]) +
              "' is cut short by a '#', which starts a comment (a file name in a script cannot hold '#')";
    } else if (words[1].size() > max_shot_name_bytes) {
      error = "'shot' file name longer than " + std::to_string(max_shot_name_bytes) + " bytes";
    } else if (commands.shot_names().size() >= max_shot_names_ && !commands.has_shot_name(words[1])) {
      error = "shots of more than " + std::to_string(max_shot_names_) + " different files";
    } else {
      commands.add_shot(words[1]);
    }
  } else {
    error = "unknown command '" + printable(verb) + "' (tap, down, up, wait, repeat, shot)";
  }
  if (!error.empty()) set_error(error);
}

ParsedScript parse_script(std::string_view text, const std::string& source_name, std::size_t limit_bytes) {
  ScriptReader reader(source_name, limit_bytes);
  // The result of feed can be ignored: an error stays in the reader and finish() returns it.
  reader.feed(text);
  return reader.finish();
}

ParsedScript read_script_file(const std::string& path, std::size_t limit_bytes, struct stat* info) {
  ParsedScript result;
  const auto cannot_read = [&](int error_number) {
    result.error = printable(path) + ": cannot be read: " + std::strerror(error_number);
    return result;
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot_read(errno);
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    // errno is saved first because close may change it; the read loop below does the same.
    const int error_number = errno;
    close(fd);
    return cannot_read(error_number);
  }
  // Opening a directory for reading succeeds, so it is turned away here with the matching reason.
  if (S_ISDIR(opened.st_mode)) {
    close(fd);
    return cannot_read(EISDIR);
  }
  // Describes the file that was opened, even if the path has since come to name another. It is
  // left unset when the file can't be opened or is a directory.
  if (info != nullptr) *info = opened;
  ScriptReader reader(path, limit_bytes);
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal has taken no data and is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error_number = errno;
      close(fd);
      return cannot_read(error_number);
    }
    if (got == 0) break;
    // Stops at the first bad line or at the size limit, so even an input that never ends is read
    // no further than that.
    if (!reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
  }
  close(fd);
  return reader.finish();
}

}  // namespace host::headless

#pragma once
// Key scripts for the headless runner: "--keys" lists and script files, parsed into commands.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "machine/keys.h"

namespace host::headless {

// Press together at the next key wait.
struct TapCommand {
  std::vector<machine::KeyCode> keys;
  bool operator==(const TapCommand&) const = default;
};
struct DownCommand {
  std::vector<machine::KeyCode> keys;
  bool operator==(const DownCommand&) const = default;
};
struct UpCommand {
  std::vector<machine::KeyCode> keys;
  bool operator==(const UpCommand&) const = default;
};
// Let machine time pass.
struct WaitCommand {
  double duration_ms = 0;
  bool operator==(const WaitCommand&) const = default;
};
// Typematic repeats of a held key.
struct RepeatCommand {
  machine::KeyCode key = 0;
  int count = 0;
  bool operator==(const RepeatCommand&) const = default;
};
// A screenshot now.
struct ShotCommand {
  std::string path;
  bool operator==(const ShotCommand&) const = default;
};

using ScriptCommand = std::variant<TapCommand, DownCommand, UpCommand, WaitCommand, RepeatCommand, ShotCommand>;

// Commands held compactly: a run of identical commands is one entry with a count, keys and
// shot names sit in shared pools. A script of millions of lines costs what it holds, not
// a variant and an allocation per line.
class Script {
 public:
  enum class Kind : uint8_t { Tap, Down, Up, Wait, Repeat, Shot };
  struct Entry {
    Kind kind = Kind::Wait;
    uint32_t first = 0;   // keys and shots: where in the pool; repeat: the key; wait: ms
    uint32_t length = 0;  // keys and shots: how many bytes; repeat: the count
    uint64_t times = 1;   // how many times in a row the command comes
  };

  Script() = default;
  Script(const std::vector<ScriptCommand>& commands);  // NOLINT: a list of commands is a script

  void push_back(const ScriptCommand& command);
  void clear();
  bool empty() const { return entries_.empty(); }
  // Commands in all, counting each repetition.
  uint64_t command_count() const;

  std::span<const Entry> entries() const { return entries_; }
  std::span<const machine::KeyCode> keys(const Entry& entry) const {
    return std::span<const machine::KeyCode>(keys_).subspan(entry.first, entry.length);
  }
  std::string_view shot_path(const Entry& entry) const {
    return std::string_view(paths_).substr(entry.first, entry.length);
  }
  static double wait_ms(const Entry& entry);
  // The entry as one command (for checks and tests; the driver reads entries directly).
  ScriptCommand command(const Entry& entry) const;

 private:
  void add(Entry entry);
  std::vector<Entry> entries_;
  std::vector<machine::KeyCode> keys_;
  std::string paths_;
};

struct ParsedScript {
  Script commands;
  std::string error;  // one line naming where, when parsing failed
};

// The largest script file read, in bytes, and the longest line in one.
inline constexpr std::size_t default_script_limit_bytes = std::size_t{256} << 20;
inline constexpr std::size_t max_script_line_bytes = std::size_t{64} * 1024;

// Keys pressed together, "A", "SHIFT+A", "KP++KP-": names joined by '+'.
bool parse_chord(std::string_view text, std::vector<machine::KeyCode>& keys, std::string& error);

// "SPACE A KP7 ESC": one tap per word.
ParsedScript parse_key_list(std::string_view keys);

// Reads a script as it arrives, in pieces of any size, and stops at the first error: a
// stream of garbage (/dev/urandom) fails on its first line and an endless one (/dev/zero)
// at the line limit, without keeping what was read. Text past limit_bytes is an error.
class ScriptReader {
 public:
  ScriptReader(std::string source_name, std::size_t limit_bytes = default_script_limit_bytes);

  // Takes the next piece of text. Returns false once there is an error (further text is ignored).
  bool feed(std::string_view text);
  // The end of the text: parses the last line, and gives the script or the error.
  ParsedScript finish();
  bool failed() const { return !script_.error.empty(); }

 private:
  bool feed_lines(std::string_view text);
  void parse_line(std::string_view line);
  void set_error(const std::string& why);

  std::string source_name_;
  std::size_t limit_bytes_;
  std::size_t total_bytes_ = 0;
  uint64_t line_number_ = 0;
  std::string partial_line_;  // the text since the last newline
  ParsedScript script_;
};

// A script's whole text; source_name names it in errors ("FILE:LINE: ...").
ParsedScript parse_script(std::string_view text, const std::string& source_name,
                          std::size_t limit_bytes = default_script_limit_bytes);

// Reads and parses the script file at path (a file, pipe or terminal; not a directory), with
// the size limit. Errors name the file and give the system's reason.
ParsedScript read_script_file(const std::string& path, std::size_t limit_bytes = default_script_limit_bytes);

}  // namespace host::headless

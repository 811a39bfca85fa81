#pragma once
// Key scripts for the headless runner: "--keys" lists and script files, parsed into commands.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "host/headless/script_options.h"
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

// Commands held compactly: each as a few bytes (a key, a whole number of ms, a count) in
// blocks that never move, a run of identical commands as one command and a count, and each
// shot's name once. A script of millions of lines costs about two bytes a line, and a run
// of one line repeated costs what the line does.
class Script {
 public:
  enum class Kind : uint8_t { Tap, Down, Up, Wait, Repeat, Shot };
  // One command, as read back, and how many times in a row it comes.
  struct Entry {
    Kind kind = Kind::Wait;
    uint64_t times = 1;
    std::vector<machine::KeyCode> keys;  // tap, down, up
    double wait_ms = 0;                  // wait
    machine::KeyCode key = 0;            // repeat
    uint32_t count = 0;                  // repeat
    uint32_t shot = 0;                   // shot: the number of its name (shot_name)
  };
  // Where a reading of the commands has got to.
  struct Position {
    std::size_t at = 0;
  };

  Script() = default;
  Script(const std::vector<ScriptCommand>& commands);  // NOLINT: a list of commands is a script

  void push_back(const ScriptCommand& command);
  void add_keys(Kind kind, std::span<const machine::KeyCode> keys);  // tap, down or up
  void add_wait(double duration_ms);
  void add_repeat(machine::KeyCode key, uint32_t count);
  void add_shot(std::string_view path);
  void clear();
  bool empty() const { return command_count_ == 0; }
  // Commands in all, counting each repetition.
  uint64_t command_count() const { return command_count_; }

  // Reads the entry at `at` into `entry` and moves past it; false at the end.
  bool next(Position& at, Entry& entry) const;
  // Every entry, read back (for checks and tests; the driver reads them one at a time).
  std::vector<Entry> entries() const;
  std::span<const machine::KeyCode> keys(const Entry& entry) const { return entry.keys; }
  std::string_view shot_path(const Entry& entry) const { return shot_names_[entry.shot]; }
  static double wait_ms(const Entry& entry) { return entry.wait_ms; }
  // The entry as one command.
  ScriptCommand command(const Entry& entry) const;
  // The names of its shots, each once, in the order they first come.
  std::span<const std::string> shot_names() const { return shot_names_; }
  bool has_shot_name(std::string_view name) const { return shot_numbers_.find(name) != shot_numbers_.end(); }
  // The bytes its commands take.
  std::size_t stored_bytes() const { return bytes_.size(); }

 private:
  // Bytes in blocks of a fixed size: growing never copies what is held.
  class Bytes {
   public:
    Bytes() = default;
    Bytes(const Bytes& other);
    Bytes& operator=(const Bytes& other);
    Bytes(Bytes&&) noexcept = default;
    Bytes& operator=(Bytes&&) noexcept = default;
    ~Bytes() = default;

    void push(uint8_t byte);
    uint8_t operator[](std::size_t at) const { return blocks_[at / block_bytes][at % block_bytes]; }
    std::size_t size() const { return size_; }
    void shrink_to(std::size_t size);  // drops the bytes from size on
    void clear();

   private:
    static constexpr std::size_t block_bytes = std::size_t{64} * 1024;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::size_t size_ = 0;
  };

  // Appends the command encoded in record_, or counts it again when it is the last one.
  void add_record();
  void put_count(uint64_t value);  // into record_

  Bytes bytes_;
  std::vector<uint8_t> record_;  // the command being added
  std::size_t last_start_ = 0;   // the last command's bytes: [last_start_, last_end_)
  std::size_t last_end_ = 0;     // ... followed by its repetition count, when above 1
  uint64_t last_times_ = 0;      // 0: no command yet
  uint64_t command_count_ = 0;
  // Looks names up by a view, without making a string.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::vector<std::string> shot_names_;
  std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> shot_numbers_;
};

struct ParsedScript {
  Script commands;
  ScriptOptions options;  // what its "# options:" lines give
  std::string error;      // one line naming where, when parsing failed
};

// The largest script file read, in bytes, and the longest line in one.
inline constexpr std::size_t default_script_limit_bytes = std::size_t{256} << 20;
inline constexpr std::size_t max_script_line_bytes = std::size_t{64} * 1024;
// The most different files a script's shots may name, and the longest name (a longer one
// can never be opened).
inline constexpr std::size_t default_max_shot_names = 10'000;
inline constexpr std::size_t max_shot_name_bytes = 4095;

// Keys pressed together, "A", "SHIFT+A", "KP++KP-": names joined by '+'.
bool parse_chord(std::string_view text, std::vector<machine::KeyCode>& keys, std::string& error);

// "SPACE A KP7 ESC": one tap per word.
ParsedScript parse_key_list(std::string_view keys);

// Reads a script as it arrives, in pieces of any size, and stops at the first error: a
// stream of garbage (/dev/urandom) fails on its first line and an endless one (/dev/zero)
// at the line limit, without keeping what was read. Text past limit_bytes is an error, and
// so are shots of more than max_shot_names files. A byte-order mark at the start is skipped,
// and the "# options:" lines of the opening comments are taken as they come.
class ScriptReader {
 public:
  ScriptReader(std::string source_name, std::size_t limit_bytes = default_script_limit_bytes,
               std::size_t max_shot_names = default_max_shot_names);

  // Takes the next piece of text. Returns false once there is an error (further text is ignored).
  bool feed(std::string_view text);
  // The end of the text: parses the last line, and gives the script or the error.
  ParsedScript finish();
  bool failed() const { return !script_.error.empty(); }

 private:
  bool feed_lines(std::string_view text);
  void parse_line(std::string_view line);
  void parse_command(std::string_view line, bool cut_by_comment);
  void set_error(const std::string& why);

  std::string source_name_;
  std::size_t limit_bytes_;
  std::size_t max_shot_names_;
  std::size_t total_bytes_ = 0;
  uint64_t line_number_ = 0;
  bool in_opening_comments_ = true;
  std::string partial_line_;             // the text since the last newline
  std::vector<std::string_view> words_;  // of the line being parsed
  std::vector<machine::KeyCode> keys_;   // of the line being parsed
  ParsedScript script_;
};

// A script's whole text; source_name names it in errors ("FILE:LINE: ...").
ParsedScript parse_script(std::string_view text, const std::string& source_name,
                          std::size_t limit_bytes = default_script_limit_bytes);

// Reads and parses the script file at path (a file, pipe, FIFO or terminal; not a directory),
// once, with the size limit; `info`, when given, gets what the opened file is. Errors name
// the file and give the system's reason.
ParsedScript read_script_file(const std::string& path, std::size_t limit_bytes = default_script_limit_bytes,
                              struct stat* info = nullptr);

}  // namespace host::headless

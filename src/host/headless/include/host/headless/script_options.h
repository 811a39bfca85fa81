#pragma once
// A key script's own options: a recorded window session says, in a "# options:" comment
// line, what its replay needs (the clock at machine time 0, the machine, the show's pace).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/command_line.h"
#include "machine/machine.h"

namespace host::headless {

// What a script's "# options:" lines (in its opening comments) give, gathered while the
// script is read. Only --clock, --machine and --paced may appear there: a script names no
// files to write.
class ScriptOptions {
 public:
  // Takes one line of the opening comments (from its '#' on); lines other than "# options:"
  // ones change nothing.
  void take_line(std::string_view line, uint64_t line_number, const std::string& source_name);
  // "" or the first refused line, as one line naming the file and line.
  const std::string& error() const { return error_; }
  // Gives the options that the command line did not give (the command line's own win).
  void apply(Options& options) const;

 private:
  std::optional<int> clock_start_seconds_;
  std::optional<machine::GraphicsHardware> graphics_;
  bool paced_ = false;
  std::string error_;
};

// Applies the options of a script's text (see ScriptOptions). Returns "" or one line naming
// the file and line.
std::string apply_script_options(std::string_view script_text, const std::string& source_name, Options& options);

}  // namespace host::headless

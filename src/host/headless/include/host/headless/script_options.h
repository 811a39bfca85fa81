#pragma once
// A key script's own options: a recorded window session says, in a "# options:" comment
// line, what its replay needs (the clock at machine time 0, the machine, the show's pace).
#include <string>

#include "host/command_line.h"

namespace host::headless {

// Applies the options of the script's "# options:" lines (in its opening comments) that the command line did not
// give (the command line's own win). Only --clock, --machine and --paced may appear there:
// a script names no files to write. Returns "" or one line naming the file and line.
std::string apply_script_options(const std::string& script_text, const std::string& source_name, Options& options);

// The same for a script file, reading only its opening comment lines (where --record puts
// the line): the first command ends the search.
std::string apply_script_file_options(const std::string& path, Options& options);

}  // namespace host::headless

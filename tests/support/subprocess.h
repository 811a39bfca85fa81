#pragma once
// Runs the built program as a user would, capturing its output and exit status.
#include <string>
#include <vector>

namespace test {

struct CommandResult {
  int status = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs the keyboard-practice executable with the arguments, in the working directory.
CommandResult run_program_binary(const std::vector<std::string>& arguments, const std::string& working_directory = ".");

// A fresh empty directory under the system's temporary directory.
std::string make_temporary_directory();

// The whole content of a file, or "" if it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace test

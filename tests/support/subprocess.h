#pragma once
// Runs the built program as a user would, capturing its output and exit status.
#include <sys/types.h>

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

// Runs a command (argv[0] a path) to its end, in the working directory, as start_command does.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& working_directory = ".");

// Starts a command (argv[0] a path) in the working directory with standard input from
// /dev/null and standard output and error into the files named ("" for /dev/null). It starts
// with no signal blocked and SIGINT, SIGTERM and SIGHUP at their defaults, whatever the
// test's own are (a test run under nohup). Its process id, or -1 if it could not be started.
pid_t start_command(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path,
                    const std::string& working_directory = ".");

// Waits for a started command to end: its exit status, or 128 + the signal that ended it.
int wait_for_status(pid_t pid);

// A fresh empty directory under the system's temporary directory.
std::string make_temporary_directory();

// The whole content of a file, or "" if it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace test

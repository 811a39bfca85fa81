/*
 * Starts other programs for tests and collects their exit status and output. run_program_binary
 * puts the executable in front of the arguments and passes them to run_command, which sends both
 * output streams to files in a scratch directory, waits, reads the files back and deletes them.
 * start_command and wait_for_status are the two halves of that, usable separately when a test
 * needs the process id while the child runs.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test {

// mkdtemp replaces the six X characters in place, so the string it was given holds the real name
// afterwards. Removing the directory is left to the caller.
std::string make_temporary_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kp-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A file that cannot be opened reads as an empty string, so a caller that must tell missing from
// empty needs file_exists as well.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

pid_t start_command(const std::vector<std::string>& words, const std::string& out_path, const std::string& err_path,
                    const std::string& working_directory) {
  if (words.empty()) return -1;
  // posix_spawn takes pointers to non-const characters, ended by a null pointer. They point into
  // this copy, which must stay unchanged until the spawn.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto output = [](const std::string& path) { return path.empty() ? std::string("/dev/null") : path; };

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they were added: the output files are opened before the change
  // of directory, so relative output paths refer to the caller's directory.
  posix_spawn_file_actions_addopen(&actions, 1, output(out_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, output(err_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits blocked and ignored signals. The empty mask and the default handlers let
  // SIGINT, SIGTERM and SIGHUP reach it normally, whatever the test runner had set.
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without these flags the mask and the default set stored above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of -1, so any nonzero result counts as failure.
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// An interrupted wait is repeated. A child ended by a signal reports 128 plus its number, as
// shells do: SIGTERM, 15, gives 143.
int wait_for_status(pid_t pid) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

CommandResult run_command(const std::vector<std::string>& argv, const std::string& working_directory) {
  const std::string scratch = make_temporary_directory();
  const std::string out_path = scratch + "/stdout";
  const std::string err_path = scratch + "/stderr";
  const pid_t pid = start_command(argv, out_path, err_path, working_directory);
  if (pid < 0) {
    rmdir(scratch.c_str());
    throw std::runtime_error("cannot start " + (argv.empty() ? std::string("nothing") : argv[0]));
  }
  CommandResult result;
  // Waiting comes before reading so that the files are complete. Because output goes to files, a
  // child that writes a lot cannot stall on a full pipe.
  result.status = wait_for_status(pid);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  // rmdir removes only an empty directory, so both files go first.
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  rmdir(scratch.c_str());
  return result;
}

CommandResult run_program_binary(const std::vector<std::string>& arguments, const std::string& working_directory) {
  std::vector<std::string> words = {KP_EXECUTABLE};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run_command(words, working_directory);
}

}  // namespace test

#pragma once
// A desktop for tests of the window: a virtual X display of its own, the program started
// on it as a user would, keys typed with xdotool and the window's picture taken with xwd.
// Every wait is for a condition and bounded; a wait that runs out fails the test.
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace window_test {

using namespace std::chrono_literals;

// How long a wait for what must come may take: enough for a loaded 2-core machine running
// the program under a sanitizer. A wait ends as soon as its condition holds.
inline constexpr std::chrono::milliseconds patience = 60s;

// A child process with its standard output and error in files.
class Process {
 public:
  // Starts argv[0] (a path, or a name on PATH) with the environment given, in the working
  // directory; its output files are removed at the end unless kept.
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
          const std::string& working_directory, const std::string& output_directory, bool keep_output = false);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until the process ends; its exit status (128 + signal if killed), or none if it
  // is still running when the time is up.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  bool running();
  void send_signal(int signal_number);
  std::string standard_output() const;
  std::string standard_error() const;
  const std::string& error_path() const { return err_path_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_;
  std::string err_path_;
  bool keep_output_ = false;
};

// The environment of this process, for a child to start from.
std::map<std::string, std::string> inherited_environment();

// Starts argv[0] (a path, or a name on PATH) with the environment and the file actions; the
// child's signals start at their defaults, unblocked. Throws if it cannot start.
pid_t spawn_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                    posix_spawn_file_actions_t* actions);

// A trace's lines without their machine times.
std::vector<std::string> untimed(const std::string& trace);

// The picture of a window, as 0x00RRGGBB pixels.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads an X window dump (xwd's format, 24- or 32-bit TrueColor); empty on failure.
Picture read_xwd(const std::string& bytes);

// An Xvfb server on a free display number (chosen by the server itself), ended when destroyed.
// Its standard error goes to error_path; a server that does not start throws, with what it said.
class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height, const std::string& error_path);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N".
  const std::string& name() const { return name_; }

 private:
  void stop();
  pid_t pid_ = -1;
  std::string name_;
};

// One test's scratch directory, the display and the program on it.
class Desktop {
 public:
  enum class Screen { None, Bare, WithWindowManager };
  // A scratch directory and a 1280 x 1024 display, bare or with a window manager (evilwm).
  // A display or window manager that does not start throws (the test fails at once) with its
  // standard error in the message.
  explicit Desktop(Screen screen = Screen::Bare);
  ~Desktop();

  const std::string& directory() const { return directory_; }
  // ":N", or "" when there is no display.
  std::string display() const { return display_ ? display_->name() : std::string(); }
  // A path in the scratch directory.
  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  // The environment the program gets: this one's, on this display, with the extra settings
  // (an empty value removes a variable).
  std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const;
  // Starts keyboard-practice with the arguments, in the scratch directory.
  Process& start_program(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& extra_environment = {});
  // The same, started by a command that execs it as its last words ("/bin/sh", "-c", "...;
  // exec \"$0\" \"$@\""): the program keeps the command's process.
  Process& start_program_through(const std::vector<std::string>& command, const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& extra_environment = {});
  Process& program() { return *program_; }

  // Runs xdotool with the arguments on this display; its standard output, or none if it failed.
  std::optional<std::string> xdotool(const std::vector<std::string>& arguments);
  // Waits for the program's window to appear and gives it the keyboard; its X id, or 0.
  unsigned long wait_for_window(std::chrono::milliseconds timeout = patience);
  // Holds a key down (xdotool key names) for a while and lets it go, in one xdotool run.
  // The program reads the key matrix after a key's byte: a tap that comes and goes while it
  // plays a note is not seen. Where a late program must still see the key, hold it until
  // its effect shows (hold_key_until).
  void hold_key(const std::string& key, std::chrono::milliseconds held = 150ms);
  void key_down(const std::string& key);
  void key_up(const std::string& key);
  // Holds a key down until the window's picture satisfies a test, then lets it go; the last
  // picture taken.
  template <typename Test>
  Picture hold_key_until(unsigned long window, const std::string& key, Test&& test,
                         std::chrono::milliseconds timeout = patience);
  // Holds ESC until the program ends, then lets it go: its exit status, or none if it still
  // runs when the time is up.
  std::optional<int> hold_escape_until_exit(std::chrono::milliseconds timeout = patience);
  // The window's picture now, taken with xwd; empty if it could not be taken.
  Picture picture(unsigned long window);
  // Waits until the window's picture satisfies a test; the last picture taken.
  template <typename Test>
  Picture picture_when(unsigned long window, Test&& test, std::chrono::milliseconds timeout = patience);
  // The window's picture once two taken in a row are the same. This alone does not show that
  // the program has seen a key sent just before: on a busy machine it may not have woken yet.
  Picture settled_picture(unsigned long window, std::chrono::milliseconds timeout = patience);
  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  bool close_window(unsigned long window);
  // Takes the keyboard away from every window, or gives it to the window.
  bool focus_nothing();
  bool focus(unsigned long window);

 private:
  std::string directory_;
  std::optional<VirtualDisplay> display_;
  std::unique_ptr<Process> window_manager_;
  std::unique_ptr<Process> program_;
};

template <typename Test>
Picture Desktop::picture_when(unsigned long window, Test&& test, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Picture shot;
  for (;;) {
    shot = picture(window);
    if (!shot.pixels.empty() && test(shot)) return shot;
    if (std::chrono::steady_clock::now() >= deadline) return shot;
    std::this_thread::sleep_for(50ms);
  }
}

template <typename Test>
Picture Desktop::hold_key_until(unsigned long window, const std::string& key, Test&& test,
                                std::chrono::milliseconds timeout) {
  key_down(key);
  Picture shot = picture_when(window, std::forward<Test>(test), timeout);
  key_up(key);
  return shot;
}

// How often `what` occurs in a text (a program's standard error, a trace).
int occurrences(const std::string& text, const std::string& what);

// The path of the keyboard-practice executable under test.
std::string program_path();

// Waits until the file (one that a program writes as it goes) holds the text; whether it did
// before the time was up.
bool file_comes_to_hold(const std::string& path, const std::string& text, std::chrono::milliseconds timeout = patience);

}  // namespace window_test

#pragma once
// A Wayland desktop for tests of the window: sway with its headless backend and software
// rendering, run as an unprivileged user (sway refuses root; tests run as root in CI use
// "nobody" with a scratch HOME and XDG_RUNTIME_DIR of its own), a keyboard of the tests' own
// on its seat (tests/window/virtual_keyboard.cpp), pictures taken with grim and the window
// found in sway's tree. Every wait is for a condition and bounded.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window/desktop.h"

namespace window_test {

// Linux evdev key codes, as the tests' keyboard types them.
namespace evdev {
inline constexpr int escape = 1;
inline constexpr int a = 30;
inline constexpr int m = 50;
inline constexpr int space = 57;
inline constexpr int f11 = 87;
inline constexpr int enter = 28;
inline constexpr int left_super = 125;
}  // namespace evdev

// A window in sway's tree.
struct View {
  std::string title;
  std::string app_id;
  int pid = 0;
  std::string output;  // the output (monitor) it is on
  int x = 0, y = 0, width = 0, height = 0;
  bool fullscreen = false;
  bool focused = false;
};

// An output (monitor) of sway's.
struct Output {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

// The keyboard process: one line a key, answered once sway has taken it.
class VirtualKeyboard;

class WaylandDesktop {
 public:
  // A scratch directory and a 1280 x 1024 output, with these lines added to sway's
  // configuration. A sway or keyboard that does not start throws (the test fails at once)
  // with what it said.
  explicit WaylandDesktop(const std::string& extra_configuration = "");
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  const std::string& directory() const { return directory_; }
  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  // Starts keyboard-practice on the desktop, as the desktop's user, in the scratch directory
  // (where it may write), with the environment a session gives it (and the extra settings).
  Process& start_program(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& extra_environment = {});
  Process& program() { return *program_; }

  // Runs swaymsg with the arguments; its standard output, or none if it failed.
  std::optional<std::string> swaymsg(const std::vector<std::string>& arguments);
  // sway's windows and outputs now.
  std::vector<View> views();
  std::vector<Output> outputs();
  // Waits for a window of the program's that satisfies a test; the last one seen.
  template <typename Test>
  std::optional<View> view_when(Test&& test, std::chrono::milliseconds timeout = patience);
  // The program's window (not a cover), once sway shows it.
  std::optional<View> wait_for_window(std::chrono::milliseconds timeout = patience);

  // A part of the desktop as sway shows it (layout pixels), or an output whole; empty if it
  // could not be taken.
  Picture picture(int x, int y, int width, int height);
  Picture output_picture(const std::string& output);
  // Waits until the picture of a window's area satisfies a test; the last picture taken.
  template <typename Test>
  Picture picture_when(const View& view, Test&& test, std::chrono::milliseconds timeout = patience);

  // Keys on the tests' keyboard (evdev codes), each taken by sway when the call returns.
  void key_down(int code);
  void key_up(int code);
  void tap(int code);
  // Holds a key until the window's picture satisfies a test, then lets it go.
  template <typename Test>
  Picture hold_key_until(const View& view, int code, Test&& test, std::chrono::milliseconds timeout = patience);
  // Holds ESC until the program ends: its exit status, or none if it still runs.
  std::optional<int> hold_escape_until_exit(std::chrono::milliseconds timeout = patience);

 private:
  // Runs a process as the desktop's user, with the desktop's environment.
  std::unique_ptr<Process> start_as_user(const std::vector<std::string>& argv,
                                         const std::map<std::string, std::string>& environment, bool keep_output);
  std::map<std::string, std::string> session_environment() const;
  void stop();

  std::string directory_;
  std::string runtime_directory_;  // the user's XDG_RUNTIME_DIR
  std::string home_;
  std::string program_copy_;  // the program, where the desktop's user can run it
  uid_t uid_ = 0;             // the desktop's user
  gid_t gid_ = 0;
  bool switch_user_ = false;  // the tests run as root: the desktop runs as nobody
  std::string wayland_display_;
  std::string sway_socket_;
  std::unique_ptr<Process> sway_;
  std::unique_ptr<VirtualKeyboard> keyboard_;
  std::unique_ptr<Process> program_;
};

// The path of the tests' virtual keyboard executable.
std::string virtual_keyboard_path();

template <typename Test>
std::optional<View> WaylandDesktop::view_when(Test&& test, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<View> last;
  for (;;) {
    for (const View& view : views()) {
      if (program_ && view.pid == program_->pid()) {
        last = view;
        if (test(view)) return view;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline || !program_ || !program_->running()) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

template <typename Test>
Picture WaylandDesktop::picture_when(const View& view, Test&& test, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Picture shot;
  for (;;) {
    shot = picture(view.x, view.y, view.width, view.height);
    if (!shot.pixels.empty() && test(shot)) return shot;
    if (std::chrono::steady_clock::now() >= deadline) return shot;
    std::this_thread::sleep_for(50ms);
  }
}

template <typename Test>
Picture WaylandDesktop::hold_key_until(const View& view, int code, Test&& test, std::chrono::milliseconds timeout) {
  key_down(code);
  Picture shot = picture_when(view, std::forward<Test>(test), timeout);
  key_up(code);
  return shot;
}

}  // namespace window_test

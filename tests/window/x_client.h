#pragma once
// Talking to the X server directly, for what no command-line tool does.
#include <chrono>
#include <optional>
#include <string>

namespace window_test {

// Sends the window the request a window manager's close button sends (WM_DELETE_WINDOW).
bool send_close_request(const std::string& display, unsigned long window);

// Asks the window manager to close the window, as a taskbar or pager does (EWMH _NET_CLOSE_WINDOW).
bool send_net_close_window(const std::string& display, unsigned long window);

// Whether some client holds the keyboard: another client's grab of it is refused.
bool keyboard_grabbed(const std::string& display);

// The window that has the keyboard focus, or 0.
unsigned long focused_window(const std::string& display);

// A plain window of another client, mapped while it lives: somewhere for the window
// manager's Alt+Tab to go.
class OtherWindow {
 public:
  explicit OtherWindow(const std::string& display);
  ~OtherWindow();
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  unsigned long id() const { return window_; }

 private:
  void* x_ = nullptr;  // the connection (Display*)
  unsigned long window_ = 0;
};

// Listens on the root window, as a window manager does, for client messages of one type
// (sent to the root window with the substructure masks, as window managers expect them).
class RootMessages {
 public:
  RootMessages(const std::string& display, const std::string& type);
  ~RootMessages();
  RootMessages(const RootMessages&) = delete;
  RootMessages& operator=(const RootMessages&) = delete;

  struct Message {
    unsigned long window = 0;  // the window it names
    long first_word = 0;       // data.l[0]
  };
  // Waits for the next message of the type; none if none came in time.
  std::optional<Message> wait(std::chrono::milliseconds timeout);

 private:
  void* x_ = nullptr;  // the connection (Display*)
  unsigned long type_ = 0;
};

// Gives the keyboard focus to the root window, away from every client's window.
bool focus_root_window(const std::string& display);

// Whether a window manager runs on the display (it has announced itself on the root window).
bool window_manager_running(const std::string& display);

// Turns the server's repeating of held keys on or off (as xset r does).
bool set_key_repeat(const std::string& display, bool on);

}  // namespace window_test

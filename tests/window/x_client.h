#pragma once
// Talking to the X server directly, for what no command-line tool does.
#include <string>

namespace window_test {

// Sends the window the request a window manager's close button sends (WM_DELETE_WINDOW).
bool send_close_request(const std::string& display, unsigned long window);

// Gives the keyboard focus to the root window, away from every client's window.
bool focus_root_window(const std::string& display);

// Whether a window manager runs on the display (it has announced itself on the root window).
bool window_manager_running(const std::string& display);

}  // namespace window_test

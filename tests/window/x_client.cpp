/*
 * Drives an X server directly through Xlib, so that tests can send close requests, probe focus and
 * grabs, and change keyboard settings. Each free function opens its own connection, does one job
 * and closes it; a display that cannot be opened gives false or 0. The two classes keep a
 * connection for their lifetime instead, because X ties a window or an event selection to the
 * client that made it. Xlib may hold requests back in a buffer, so functions end with XSync or a
 * request that waits for a reply.
 */
#include "window/x_client.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <thread>

namespace window_test {

bool send_close_request(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window, bypassing
  // the window manager. A nonzero result means the event was sent, not that the window closed.
  const Status sent = XSendEvent(x, window, False, NoEventMask, &event);
  XSync(x, False);
  XCloseDisplay(x);
  return sent != 0;
}

bool send_net_close_window(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager: the user's own request
  // Sent to the root window with the substructure masks, this reaches the window manager, which
  // then handles the closing.
  const Status sent =
      XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(x, False);
  XCloseDisplay(x);
  return sent != 0;
}

bool keyboard_grabbed(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  // Trying the grab is the probe: AlreadyGrabbed means another client holds the keyboard. A grab
  // that succeeds is released at once.
  const int result = XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (result == GrabSuccess) XUngrabKeyboard(x, CurrentTime);
  XSync(x, False);
  XCloseDisplay(x);
  return result == AlreadyGrabbed;
}

unsigned long focused_window(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  XCloseDisplay(x);
  return focus;
}

OtherWindow::OtherWindow(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  x_ = x;
  window_ = XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 200, 150, 0, 0, 0);
  XStoreName(x, window_, "other window");
  XMapWindow(x, window_);
  XSync(x, False);
}

OtherWindow::~OtherWindow() {
  // Closing the connection also destroys the window, since the server frees a client's resources
  // by default.
  if (x_ != nullptr) XCloseDisplay(static_cast<Display*>(x_));
}

bool focus_root_window(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XSetInputFocus(x, DefaultRootWindow(x), RevertToNone, CurrentTime);
  XSync(x, False);
  XCloseDisplay(x);
  return true;
}

bool window_manager_running(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  // A missing property still returns Success, so the count of one item is what tells.
  const int status = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type, &format,
                                        &count, &remaining, &data);
  const bool announced = status == Success && count == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(x);
  return announced;
}

bool set_key_repeat(const std::string& display, bool on) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XKeyboardControl control{};
  control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
  XChangeKeyboardControl(x, KBAutoRepeatMode, &control);
  XKeyboardState state{};
  // Reading the setting back waits for the server to apply the change; with on false, a mode of
  // Off compares as false == false and returns true.
  XGetKeyboardControl(x, &state);
  XCloseDisplay(x);
  return (state.global_auto_repeat == AutoRepeatModeOn) == on;
}

}  // namespace window_test

namespace window_test {

RootMessages::RootMessages(const std::string& display, const std::string& type) {
  Display* x = XOpenDisplay(display.c_str());
  x_ = x;
  if (x == nullptr) return;
  type_ = XInternAtom(x, type.c_str(), False);
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  // The selection is in force once this returns, so messages sent afterwards are not missed.
  XSync(x, False);
}

RootMessages::~RootMessages() {
  if (x_ != nullptr) XCloseDisplay(static_cast<Display*>(x_));
}

std::optional<RootMessages::Message> RootMessages::wait(std::chrono::milliseconds timeout) {
  auto* x = static_cast<Display*>(x_);
  if (x == nullptr) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Drain Xlib's own queue before polling, as events already read no longer make the socket
    // readable. Other events are dropped; matches after the first stay for the next call.
    while (XPending(x) > 0) {
      XEvent event{};
      XNextEvent(x, &event);
      if (event.type == ClientMessage && event.xclient.message_type == type_) {
        return Message{event.xclient.window, event.xclient.data.l[0]};
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pollfd readable{ConnectionNumber(x), POLLIN, 0};
    poll(&readable, 1, 50);
  }
}

}  // namespace window_test

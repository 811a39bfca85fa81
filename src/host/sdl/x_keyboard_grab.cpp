/*
 * Finds the X connection and window id behind an SDL window and talks to the X server over that
 * same connection about keyboard grabs. Each public function starts with x_window and, for a
 * window that is not on X, returns false or does nothing. No state is kept between calls.
 */
#include "x_keyboard_grab.h"

#include <SDL_syswm.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace host::sdl {

namespace {

// The window's X connection and its id, if it is on X.
bool x_window(SDL_Window* window, Display** display, ::Window* id) {
  SDL_SysWMinfo info;
  // SDL checks this version before it fills the struct in, so it must be set first.
  SDL_VERSION(&info.version);
  // The subsystem is tested before info.x11 is read, since that member shares a union with other
  // systems' data.
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr) {
    return false;
  }
  *display = info.info.x11.display;
  *id = info.info.x11.window;
  return true;
}

}  // namespace

bool window_on_x(SDL_Window* window) {
  Display* display = nullptr;
  ::Window id = 0;
  return x_window(window, &display, &id);
}

bool x_server_is_xwayland(SDL_Window* window) {
  Display* display = nullptr;
  ::Window id = 0;
  if (!x_window(window, &display, &id)) return false;
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (XQueryExtension(display, "XWAYLAND", &opcode, &first_event, &first_error) == True) return true;
  // XWayland before 23.1 (Debian 12's 22.1) has no such extension, but names its monitors
  // XWAYLAND0, XWAYLAND1...
  if (XQueryExtension(display, "RANDR", &opcode, &first_event, &first_error) != True) return false;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (resources == nullptr) return false;
  bool xwayland = false;
  // Stops at the first match: "XWAYLAND0" matches on its first 8 characters, "HDMI-1" does not.
  // The name belongs to output, so it is compared before the free.
  for (int i = 0; i < resources->noutput && !xwayland; ++i) {
    if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i])) {
      xwayland = output->name != nullptr && std::strncmp(output->name, "XWAYLAND", 8) == 0;
      XRRFreeOutputInfo(output);
    }
  }
  XRRFreeScreenResources(resources);
  return xwayland;
}

void allow_xwayland_keyboard_grab(SDL_Window* window) {
  Display* display = nullptr;
  ::Window id = 0;
  if (!x_window(window, &display, &id)) return;
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = id;
  message.xclient.message_type = XInternAtom(display, "_XWAYLAND_MAY_GRAB_KEYBOARD", False);
  message.xclient.format = 32;
  message.xclient.data.l[0] = 1;  // may grab
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &message);
  // Pushes the message out of Xlib's buffer now instead of at some later request.
  XFlush(display);
}

// The test is a real grab: on success this client holds the keyboard afterwards, even if it did
// not before.
bool x_keyboard_grab_holds(SDL_Window* window) {
  Display* display = nullptr;
  ::Window id = 0;
  if (!x_window(window, &display, &id)) return false;
  // As SDL grabs: the window's own keys still reported to it, nothing frozen.
  return XGrabKeyboard(display, id, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

}  // namespace host::sdl

#include "x_window_watch.h"

#include <SDL_syswm.h>

#include <atomic>

namespace host::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib's error handler takes no context: the watch's state is the process's.
std::atomic<Display*> watched_display{nullptr};
std::atomic<Window> watched_window{0};
std::atomic<bool> window_destroyed{false};
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  const Window window = watched_window.load();
  if (window != 0 && display == watched_display.load()) {
    // Only a window that no longer exists makes a request that names it fail for want of it.
    if (error->resourceid == window && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
      window_destroyed.store(true);
    }
    // Once it is gone, what SDL still asks about it and about its frame fails too (a failed
    // query leaves SDL asking about a window that never was): of no account.
    if (window_destroyed.load()) return 0;
  }
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void XWindowWatch::watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (watching_ || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr) {
    return;
  }
  watching_ = true;
  window_destroyed.store(false);
  watched_display.store(info.info.x11.display);
  watched_window.store(info.info.x11.window);
  previous_handler = XSetErrorHandler(on_x_error);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void XWindowWatch::see(const SDL_Event& event) {
  if (!watching_ || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return;
  }
  const XEvent& x_event = event.syswm.msg->msg.x11.event;
  if (x_event.type == DestroyNotify && x_event.xdestroywindow.window == watched_window.load()) {
    window_destroyed.store(true);
  }
}

bool XWindowWatch::window_gone() const { return watching_ && window_destroyed.load(); }

void XWindowWatch::stop() {
  if (!watching_) return;
  watching_ = false;
  SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
  Display* display = watched_display.load();
  XSync(display, False);  // the replies to what SDL sent for the window, errors included, come to on_x_error
  XSetErrorHandler(previous_handler);
  watched_window.store(0);
  watched_display.store(nullptr);
}

#else

void XWindowWatch::watch(SDL_Window*) {}
void XWindowWatch::see(const SDL_Event&) {}
bool XWindowWatch::window_gone() const { return false; }
void XWindowWatch::stop() {}

#endif

}  // namespace host::sdl

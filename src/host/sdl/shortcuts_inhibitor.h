#pragma once
// The child lock on Wayland: the window asks the desktop to hold back its shortcuts while the
// window has the keyboard (the keyboard-shortcuts-inhibit protocol), and tells the lock what
// the desktop answers. The only inhibitor on the window's surface: SDL's keyboard grab, which
// would make a second, stays off on Wayland.
#include "host/sdl/child_lock.h"

struct wl_surface;
struct zwp_keyboard_shortcuts_inhibitor_v1;

namespace host::sdl {

class WaylandConnection;

class ShortcutsInhibitor {
 public:
  // Asks for the inhibitor, or tells the lock that the desktop offers none.
  ShortcutsInhibitor(WaylandConnection& connection, wl_surface* surface, ChildLock& lock);
  ~ShortcutsInhibitor();
  ShortcutsInhibitor(const ShortcutsInhibitor&) = delete;
  ShortcutsInhibitor& operator=(const ShortcutsInhibitor&) = delete;

  // The desktop's answers (the listener's); not for other callers.
  void active() { lock_.held(); }
  void inactive() { lock_.released(); }

 private:
  WaylandConnection& connection_;
  ChildLock& lock_;
  zwp_keyboard_shortcuts_inhibitor_v1* inhibitor_ = nullptr;
};

}  // namespace host::sdl

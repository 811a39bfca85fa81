/*
 * Asks the Wayland compositor for a shortcuts inhibitor on the window's surface and passes its
 * answers on to the child lock. The lock hears at once if no request can be made, and otherwise
 * when the listener's events are dispatched.
 */
#include "shortcuts_inhibitor.h"

#include <keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h>
#include <unistd.h>
#include <wayland-client.h>

#include <fstream>
#include <string>

#include "wayland_connection.h"

namespace host::sdl {

namespace {

void inhibitor_active(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
  static_cast<ShortcutsInhibitor*>(data)->active();
}
void inhibitor_inactive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
  static_cast<ShortcutsInhibitor*>(data)->inactive();
}
constexpr zwp_keyboard_shortcuts_inhibitor_v1_listener inhibitor_listener{inhibitor_active, inhibitor_inactive};

// Whether the window was started by cage, a desktop that runs this one program and has no
// shortcuts of its own (and so no inhibitor): there the lock holds by itself.
bool started_by_cage() {
  // The parent process's name; if it cannot be read, the answer is no.
  std::ifstream name("/proc/" + std::to_string(getppid()) + "/comm");
  std::string command;
  return std::getline(name, command) && command == "cage";
}

}  // namespace

ShortcutsInhibitor::ShortcutsInhibitor(WaylandConnection& connection, wl_surface* surface, ChildLock& lock)
    : connection_(connection), lock_(lock) {
  zwp_keyboard_shortcuts_inhibit_manager_v1* manager = connection.inhibit_manager();
  if (manager == nullptr || connection.seat() == nullptr || surface == nullptr) {
    // Only a missing manager can mean cage; a missing seat or surface alone is refused.
    if (manager == nullptr && started_by_cage()) {
      lock_.held();
    } else {
      lock_.refuse(ChildLock::Reason::NoInhibitor);
    }
    return;
  }
  inhibitor_ = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(manager, surface, connection.seat());
  // The listener keeps this pointer, so the object must stay at its address while the inhibitor
  // lives.
  zwp_keyboard_shortcuts_inhibitor_v1_add_listener(inhibitor_, &inhibitor_listener, this);
  // Requests wait in libwayland's buffer until flushed.
  wl_display_flush(connection.display());
}

ShortcutsInhibitor::~ShortcutsInhibitor() {
  if (inhibitor_ == nullptr) return;
  zwp_keyboard_shortcuts_inhibitor_v1_destroy(inhibitor_);
  wl_display_flush(connection_.display());
}

}  // namespace host::sdl

/*
 * Binds the program's own Wayland objects on the display connection it is handed, and collects
 * their events on a private queue, apart from the default one. The C listeners do little more than
 * recover the WaylandConnection from their data pointer and call into it. open() drives them
 * through blocking round trips, so binding is finished when it returns. After that a caller waits
 * in three steps: prepare_wait(), a poll of fd(), then end_wait() to finish the read that a true
 * result began.
 */
#include "wayland_connection.h"

#include <keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace host::sdl {

namespace {

WaylandConnection& connection_of(void* data) { return *static_cast<WaylandConnection*>(data); }

void registry_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  connection_of(data).add_global(registry, name, interface, version);
}
void registry_global_remove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener registry_listener{registry_global, registry_global_remove};

void seat_capabilities(void* data, wl_seat*, uint32_t capabilities) {
  connection_of(data).seat_capabilities(capabilities);
}
void seat_name(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener seat_listener{seat_capabilities, seat_name};

// Only repeat_info matters; the keymap's descriptor is closed, the keys are SDL's to read.
void keyboard_keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void keyboard_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void keyboard_modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void keyboard_repeat_info(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
  connection_of(data).set_key_repeat(rate, delay);
}
// The handlers with nothing to do still need a slot: libwayland aborts the process when an event
// arrives for a null one.
constexpr wl_keyboard_listener keyboard_listener{keyboard_keymap, keyboard_enter,     keyboard_leave,
                                                 keyboard_key,    keyboard_modifiers, keyboard_repeat_info};

}  // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open(wl_display* display) {
  if (display == nullptr) return nullptr;
  std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
  connection->queue_ = wl_display_create_queue(display);
  connection->display_wrapper_ = static_cast<wl_proxy*>(wl_proxy_create_wrapper(display));
  if (connection->queue_ == nullptr || connection->display_wrapper_ == nullptr) return nullptr;
  // Objects made through the wrapper start life on queue_. A registry made on the plain display
  // would start on the default queue, where its first events could be dispatched elsewhere.
  wl_proxy_set_queue(connection->display_wrapper_, connection->queue_);
  connection->registry_ = wl_display_get_registry(reinterpret_cast<wl_display*>(connection->display_wrapper_));
  if (connection->registry_ == nullptr) return nullptr;
  wl_registry_add_listener(connection->registry_, &registry_listener, connection.get());
  // The globals, then what the seat says of itself, then what its keyboard says.
  for (int i = 0; i < 3; ++i) {
    if (!connection->round_trip()) return nullptr;
  }
  // Shared memory alone is required; the seat, keyboard and inhibitor manager may stay null.
  if (connection->shm_ == nullptr) return nullptr;
  return connection;
}

// Also runs on a half-built object when open() gives up, hence the null checks. The queue goes
// last, after the proxies attached to it, and the flush sends their release requests.
WaylandConnection::~WaylandConnection() {
  if (keyboard_ != nullptr) {
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(keyboard_)) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
      wl_keyboard_release(keyboard_);
    } else {
      wl_keyboard_destroy(keyboard_);
    }
  }
  if (inhibit_manager_ != nullptr) zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(inhibit_manager_);
  if (seat_ != nullptr) {
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(seat_)) >= WL_SEAT_RELEASE_SINCE_VERSION) {
      wl_seat_release(seat_);
    } else {
      wl_seat_destroy(seat_);
    }
  }
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_wrapper_ != nullptr) wl_proxy_wrapper_destroy(display_wrapper_);
  if (queue_ != nullptr) {
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
  }
}

int WaylandConnection::fd() const { return wl_display_get_fd(display_); }

bool WaylandConnection::failed() const { return wl_display_get_error(display_) != 0; }

void WaylandConnection::add_global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  // Binds at the lower of the offered version and the highest handled here: a seat offered at 8 is
  // bound at 5, one offered at 3 stays at 3.
  const auto bind = [&](const wl_interface* kind, uint32_t highest) {
    return wl_registry_bind(registry, name, kind, std::min(version, highest));
  };
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && shm_ == nullptr) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat_ == nullptr) {
    // The first seat: the one SDL takes its keyboard from too.
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(seat_, &seat_listener, this);
  } else if (std::strcmp(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) == 0 &&
             inhibit_manager_ == nullptr) {
    inhibit_manager_ = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
        bind(&zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
  }
}

// May be called again whenever capabilities change, so an existing keyboard is kept. The keyboard
// inherits the seat's version, which is why the seat's is tested.
void WaylandConnection::seat_capabilities(uint32_t capabilities) {
  // Only seat versions from 4 on tell how keys repeat.
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0 || keyboard_ != nullptr ||
      wl_proxy_get_version(reinterpret_cast<wl_proxy*>(seat_)) < WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
    return;
  }
  keyboard_ = wl_seat_get_keyboard(seat_);
  wl_keyboard_add_listener(keyboard_, &keyboard_listener, this);
}

bool WaylandConnection::round_trip() { return wl_display_roundtrip_queue(display_, queue_) >= 0; }

void WaylandConnection::dispatch_pending() { wl_display_dispatch_queue_pending(display_, queue_); }

// True means a read is announced and end_wait() must follow; false means none is held, so the
// caller must not poll.
bool WaylandConnection::prepare_wait() {
  // SDL's queue first: events read but not yet dispatched there would wait behind the poll.
  if (wl_display_prepare_read(display_) != 0) return false;
  wl_display_cancel_read(display_);
  // Announcing a read fails while queue_ still holds events, so they are dispatched until it is
  // empty.
  while (wl_display_prepare_read_queue(display_, queue_) != 0) {
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
  }
  // What could not be sent now goes with the next flush; the wait still wakes for events.
  wl_display_flush(display_);
  return true;
}

// Reading sorts events into every queue, but only queue_ is dispatched here. Without the cancel,
// other threads reading this display would block.
void WaylandConnection::end_wait(bool readable) {
  if (readable) {
    wl_display_read_events(display_);
    dispatch_pending();
  } else {
    wl_display_cancel_read(display_);
  }
}

}  // namespace host::sdl

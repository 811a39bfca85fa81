#pragma once
// The window's own objects on SDL's Wayland connection: the desktop's shared memory, seat and
// shortcuts inhibitor manager, on an event queue of their own so that SDL's dispatching never
// runs their listeners and theirs never runs SDL's. The window's thread alone uses it.
//
// The window waits on the connection itself (beside a wake descriptor of its own), so it keeps
// libwayland's rule for a thread that waits on the descriptor: every queue empty, a read
// prepared, the requests flushed; after the wait the events are read, or the read cancelled.
#include <cstdint>
#include <memory>

struct wl_display;
struct wl_event_queue;
struct wl_keyboard;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct zwp_keyboard_shortcuts_inhibit_manager_v1;

namespace host::sdl {

// How the desktop repeats a held key (wl_keyboard's repeat_info); SDL makes the repeats
// itself, when it is pumped. rate 0: keys do not repeat.
struct KeyRepeatInfo {
  int rate_per_second = 25;
  int delay_ms = 600;
};

class WaylandConnection {
 public:
  // Binds the globals on the display that SDL opened; none when that fails.
  static std::unique_ptr<WaylandConnection> open(wl_display* display);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  wl_event_queue* queue() const { return queue_; }
  int fd() const;
  wl_shm* shm() const { return shm_; }
  wl_seat* seat() const { return seat_; }
  // The desktop's shortcuts inhibitor manager, or null when it offers none.
  zwp_keyboard_shortcuts_inhibit_manager_v1* inhibit_manager() const { return inhibit_manager_; }
  const KeyRepeatInfo& key_repeat() const { return key_repeat_; }
  // Whether the connection has failed (the desktop went away or refused a request).
  bool failed() const;

  // Runs the listeners of every event of ours that has been read.
  void dispatch_pending();
  // Makes the connection ready to be waited on: false if SDL's queue holds events, which
  // SDL_PumpEvents must take first (nothing is prepared then). After a true, end_wait must
  // follow the wait.
  bool prepare_wait();
  // Reads what came during the wait (readable: the descriptor said so), or cancels the read.
  void end_wait(bool readable);

  // Listener entry points (C callbacks), not for other callers.
  void add_global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void seat_capabilities(uint32_t capabilities);
  void set_key_repeat(int32_t rate, int32_t delay) { key_repeat_ = KeyRepeatInfo{rate, delay}; }

 private:
  explicit WaylandConnection(wl_display* display) : display_(display) {}
  // Waits until the desktop has answered every request sent so far on this queue.
  bool round_trip();

  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  wl_proxy* display_wrapper_ = nullptr;  // the display, with this queue for what it makes
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;  // only to learn how keys repeat
  zwp_keyboard_shortcuts_inhibit_manager_v1* inhibit_manager_ = nullptr;
  KeyRepeatInfo key_repeat_{};
};

}  // namespace host::sdl

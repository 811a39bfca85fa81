#pragma once
// On Wayland a held key's repeats are made by SDL itself, from the desktop's rate and delay,
// and only when SDL is pumped; the window, which waits on the connection itself, must wake
// when one is due. This follows SDL's schedule: the last key pressed repeats, first after the
// delay from its press, then once an interval, until it comes up. Pure logic, on SDL's clock
// (milliseconds, SDL_GetTicks).
#include <cstdint>
#include <optional>

namespace host::sdl {

class KeyRepeatWake {
 public:
  // The desktop's repeat rate (0: none) and delay.
  void set_timing(int rate_per_second, int delay_ms);
  // A key went down (not a repeat) at this tick.
  void key_down(int key, uint32_t now_ms);
  // A repeat of a key came.
  void key_repeated(int key);
  void key_up(int key);
  // The window lost the keyboard: nothing repeats.
  void reset() { key_.reset(); }
  // How long the window may wait before a repeat is due (-1: none is coming). A repeat that
  // SDL has not made a little after it was due is taken as skipped, so a wait never spins.
  int wait_ms(uint32_t now_ms);

 private:
  int interval_ms_ = 40;
  int delay_ms_ = 600;
  bool repeats_ = true;
  std::optional<int> key_;  // the key that repeats
  uint32_t next_due_ms_ = 0;
};

}  // namespace host::sdl

#include "host/sdl/key_repeat_wake.h"

#include <algorithm>

namespace host::sdl {

namespace {

// How late SDL may be with a repeat before it counts as skipped.
constexpr uint32_t late_ms = 2;

}  // namespace

void KeyRepeatWake::set_timing(int rate_per_second, int delay_ms) {
  repeats_ = rate_per_second > 0;
  interval_ms_ = repeats_ ? std::max(1, 1000 / rate_per_second) : 0;  // SDL's whole milliseconds
  delay_ms_ = std::max(0, delay_ms);
  if (!repeats_) key_.reset();
}

void KeyRepeatWake::key_down(int key, uint32_t now_ms) {
  if (!repeats_) return;
  key_ = key;
  next_due_ms_ = now_ms + static_cast<uint32_t>(delay_ms_);
}

void KeyRepeatWake::key_repeated(int key) {
  if (key_ == key) next_due_ms_ += static_cast<uint32_t>(interval_ms_);
}

void KeyRepeatWake::key_up(int key) {
  if (key_ == key) key_.reset();
}

int KeyRepeatWake::wait_ms(uint32_t now_ms) {
  if (!key_) return -1;
  // Ticks wrap after 49 days: differences are taken as signed.
  while (static_cast<int32_t>(now_ms - (next_due_ms_ + late_ms)) > 0) {
    next_due_ms_ += static_cast<uint32_t>(interval_ms_);
  }
  // One past the due tick: SDL makes a repeat once the tick has reached it.
  return std::max(1, static_cast<int32_t>(next_due_ms_ + 1 - now_ms));
}

}  // namespace host::sdl

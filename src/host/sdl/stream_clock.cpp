#include "host/sdl/stream_clock.h"

#include <algorithm>

namespace host::sdl {

StreamStep StreamClock::next(int64_t now_sample, int64_t count) {
  if (!anchored_) {
    next_sample_ = start_sample_.value_or(now_sample - settings_.lag_samples - count);
    anchored_ = true;
  }
  const int64_t limit = now_sample - settings_.guard_samples;
  const int64_t end = next_sample_ + count;
  StreamStep step;
  if (end > limit) {
    // The device wants sound faster than machine time passes: hold it back, so that no
    // sample is rendered before its events can be known; beyond the longest hold, step back.
    const int64_t ahead = end - limit;
    step.wait_samples = std::min(ahead, settings_.max_wait_samples);
    next_sample_ -= ahead - step.wait_samples;
  } else if (limit - end > settings_.max_behind_samples) {
    // The device fell far behind (a stall): skip ahead so that sound keeps up with the screen.
    next_sample_ = now_sample - settings_.lag_samples - count;
  }
  step.first_sample = next_sample_;
  next_sample_ += count;
  return step;
}

}  // namespace host::sdl

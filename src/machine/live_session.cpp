#include "machine/live_session.h"

#include <algorithm>
#include <cmath>

namespace machine {

void LiveSession::end_timed_wait() {
  in_wait_ = false;
  replay_now_ms_ = wait_end_ms_;
}

void LiveSession::byte_came() {
  if (!in_key_wait_) return;
  in_wait_ = false;
  in_key_wait_ = false;
  replay_now_ms_ = static_cast<double>(last_stamp_ms_);
}

int64_t LiveSession::replay_stamp(double machine_time_ms) {
  // Where in the wait the event came, on the replay clock, in whole ms after the wait's
  // start (an event at its very start belongs to the wait before) and no later than its
  // end, nor before the last event.
  const double preferred = replay_now_ms_ + std::max(0.0, machine_time_ms - wait_began_at_ms_);
  int64_t stamp =
      std::max(static_cast<int64_t>(std::llround(preferred)), static_cast<int64_t>(std::floor(replay_now_ms_)) + 1);
  if (!in_key_wait_) stamp = std::min(stamp, static_cast<int64_t>(std::floor(wait_end_ms_)));
  stamp = std::max(stamp, last_stamp_ms_);
  last_stamp_ms_ = stamp;
  return stamp;
}

void LiveSession::log_key(KeyAction action, KeyCode code, double machine_time_ms) {
  if (key_log_ == nullptr || !keys_at_waits_) return;
  key_log_->on_key(action, code, replay_stamp(machine_time_ms));
}

}  // namespace machine

#pragma once
// The machine's one clock, running in virtual or real time (time_mode.h).
#include <chrono>

#include "machine/time_mode.h"

namespace machine {

class TimeBase {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TimeBase(TimeMode mode) : mode_(mode), start_(Clock::now()) {}

  TimeMode mode() const { return mode_; }
  // Machine time in milliseconds since the machine started.
  double now_ms() const;
  // Virtual time: moves machine time forward to t (never back). Real time: does nothing;
  // the caller sleeps until deadline(t).
  void advance_to(double machine_time_ms);
  // The steady-clock instant at which real machine time reaches t.
  Clock::time_point deadline(double machine_time_ms) const;

 private:
  TimeMode mode_;
  Clock::time_point start_;
  double virtual_now_ms_ = 0;
};

}  // namespace machine

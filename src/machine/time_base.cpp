/*
 * Gives machine time in milliseconds from one of two sources: a stored number in Virtual mode, or
 * the time elapsed on Clock since start_ in other modes. Only advance_to moves the stored number,
 * and deadline maps a machine time back to a point on Clock.
 */
#include "machine/time_base.h"

#include <algorithm>

namespace machine {

double TimeBase::now_ms() const {
  if (mode_ == TimeMode::Virtual) return virtual_now_ms_;
  return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
}

// Virtual time never runs backwards: at 50, a request for 40 leaves 50, and a NaN also leaves it
// unchanged because std::max keeps its first argument when the comparison is false. Outside
// Virtual mode the call does nothing, as the clock moves by itself.
void TimeBase::advance_to(double machine_time_ms) {
  if (mode_ == TimeMode::Virtual) virtual_now_ms_ = std::max(virtual_now_ms_, machine_time_ms);
}

// Machine time 0 corresponds to start_. The cast drops any fraction of a clock tick, so the
// deadline of a positive time can fall just under one tick early.
TimeBase::Clock::time_point TimeBase::deadline(double machine_time_ms) const {
  return start_ +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(machine_time_ms));
}

}  // namespace machine

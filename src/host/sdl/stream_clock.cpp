/*
 * Works out a stream's horizon, and a margin for live sound that grows with observed lateness and
 * shrinks again as that fades.
 */
#include "host/sdl/stream_clock.h"

#include <algorithm>
#include <cmath>

namespace host::sdl {

int64_t StreamClock::horizon(int64_t now_sample, int64_t margin_samples, int64_t count) const {
  return std::max(position(now_sample, margin_samples, count) + count, now_sample - margin_samples);
}

LiveMargin::LiveMargin(LiveMarginSettings settings) : settings_(settings) {}

// Halves with each half-life: 100 samples late counts as 50 after one, 25 after two.
double LiveMargin::lateness_at(int64_t now_sample) const {
  if (!seen_at_) return 0;
  const double elapsed = static_cast<double>(std::max<int64_t>(0, now_sample - *seen_at_));
  return lateness_ * std::exp2(-elapsed / static_cast<double>(settings_.half_life_samples));
}

// A smaller lateness never lowers the faded one.
void LiveMargin::observe(int64_t now_sample, double lateness_samples) {
  lateness_ = std::max(lateness_at(now_sample), std::max(0.0, lateness_samples));
  seen_at_ = now_sample;
}

// Before the first observation the starting margin applies, unclamped.
int64_t LiveMargin::samples(int64_t now_sample) const {
  if (!seen_at_) return settings_.start_samples;
  const auto wanted = static_cast<int64_t>(
      std::ceil(static_cast<double>(settings_.least_samples) + settings_.per_late_sample * lateness_at(now_sample)));
  return std::clamp(wanted, settings_.least_samples, settings_.most_samples);
}

}  // namespace host::sdl

#include "machine/speaker_device.h"

#include <algorithm>
#include <cmath>

namespace machine {

double Speaker::stamp(double machine_time_ms) {
  if (std::isnan(machine_time_ms)) machine_time_ms = stamped_ ? last_time_ms_ : 0;
  if (stamped_ && machine_time_ms < last_time_ms_) machine_time_ms = last_time_ms_;
  stamped_ = true;
  last_time_ms_ = machine_time_ms;
  return machine_time_ms;
}

void Speaker::on(double machine_time_ms, double requested_hz) {
  const double time_ms = stamp(machine_time_ms);
  const double pitch_hz = timer_pitch_hz(requested_hz);
  // Reloading the counter with the count it already runs at does not disturb the wave.
  if (sounding_ && pitch_hz == frequency_hz_) return;
  sounding_ = true;
  frequency_hz_ = pitch_hz;
  timeline_.push_back(SpeakerEvent{time_ms, true, pitch_hz});
}

void Speaker::off(double machine_time_ms) {
  const double time_ms = stamp(machine_time_ms);
  if (!sounding_) return;
  sounding_ = false;
  frequency_hz_ = 0;
  timeline_.push_back(SpeakerEvent{time_ms, false, 0});
}

void Speaker::forget_before(double machine_time_ms) {
  // The event in force at that time is the last one stamped at or before it.
  const auto in_force =
      std::upper_bound(timeline_.begin(), timeline_.end(), machine_time_ms,
                       [](double time_ms, const SpeakerEvent& event) { return time_ms < event.machine_time_ms; });
  if (in_force == timeline_.begin()) return;
  auto keep = in_force - 1;
  // Before the first event the beeper is silent, so an "off" in force need not be kept.
  if (!keep->on) ++keep;
  timeline_.erase(timeline_.begin(), keep);
}

}  // namespace machine

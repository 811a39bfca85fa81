#pragma once
// The beeper itself: its ons and offs, kept on a timeline stamped with machine time, from which
// speaker.h renders the sound.
#include <vector>

#include "machine/speaker.h"

namespace machine {

class Speaker {
 public:
  // Starts a steady tone at the timer pitch nearest the request. On while on re-tunes;
  // on while on at the pitch already sounding changes nothing. A stamp earlier than
  // the last one is taken as the last one.
  void on(double machine_time_ms, double requested_hz);
  // Silences the beeper; off while off is ignored.
  void off(double machine_time_ms);
  bool sounding() const { return sounding_; }
  const std::vector<SpeakerEvent>& timeline() const { return timeline_; }
  // Drops events that ended before the given time (keeps the state at that time),
  // so a long run keeps a bounded timeline. Rendering from that time on is unchanged.
  void forget_before(double machine_time_ms);

 private:
  double stamp(double machine_time_ms);

  std::vector<SpeakerEvent> timeline_;
  bool sounding_ = false;
  double frequency_hz_ = 0;  // the pitch sounding while on
  bool stamped_ = false;     // whether last_time_ms_ holds a stamp yet
  double last_time_ms_ = 0;  // the latest stamp, kept when old events are forgotten
};

}  // namespace machine

#pragma once
// Where in machine time each buffer of the sound stream lies. The stream's samples follow
// machine time one for one from an anchor taken at the first buffer, a little behind "now"
// so that every speaker event is on the timeline before its samples are rendered.
#include <cstdint>
#include <optional>

namespace host::sdl {

struct StreamClockSettings {
  int64_t lag_samples = 256;          // how far behind now the first buffer ends
  int64_t guard_samples = 48;         // a buffer never ends closer to now than this
  int64_t max_wait_samples = 256;     // the longest the stream is held back to keep behind now
  int64_t max_behind_samples = 1920;  // further behind than this, the stream skips ahead to the lag
};

// What to do for one buffer: wait this long (machine samples at 48 kHz), then render the
// buffer's samples starting at first_sample (a machine sample index, as render_sound takes).
struct StreamStep {
  int64_t first_sample = 0;
  int64_t wait_samples = 0;
};

class StreamClock {
 public:
  // start_sample: where the first buffer begins (default: one lag and one buffer before now).
  explicit StreamClock(StreamClockSettings settings = {}, std::optional<int64_t> start_sample = std::nullopt)
      : settings_(settings), start_sample_(start_sample) {}

  // The next buffer of `count` samples, asked for when machine time is at now_sample.
  // Buffers follow one another without a gap or an overlap unless the stream has to be
  // held back by more than max_wait_samples or has fallen behind by more than max_behind_samples.
  StreamStep next(int64_t now_sample, int64_t count);

  // How much further behind now than the lag the stream is, after the last buffer (negative
  // when it is closer to now).
  int64_t excess_lag(int64_t now_sample) const { return now_sample - settings_.lag_samples - next_sample_; }

  // Leaves out the next `count` samples (silence not worth playing late).
  void skip(int64_t count) { next_sample_ += count; }

  // The first sample after the last buffer handed out.
  int64_t end_sample() const { return next_sample_; }

 private:
  StreamClockSettings settings_;
  std::optional<int64_t> start_sample_;
  bool anchored_ = false;
  int64_t next_sample_ = 0;
};

}  // namespace host::sdl

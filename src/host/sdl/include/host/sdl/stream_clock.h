#pragma once
// Where in machine time each buffer of the live sound stream lies. The stream's samples
// follow machine time one for one, a margin behind "now": far enough behind that a speaker
// event stamped a little late still lands before the samples it changes are played, and
// near enough that a key's note is heard at once. The stream changes pace only in silence:
// it drops silence to catch up, and plays extra silence to wait, but never skips, repeats or
// holds back a sound, so that each note is as long in the stream as on the machine's timeline.
#include <cstdint>
#include <optional>

namespace host::sdl {

struct StreamClockSettings {
  // Silence that has to end the stream before it may wait there (play silence that is not on
  // the timeline): it never waits inside a note, nor between two notes that follow at once.
  int64_t settle_samples = 48;
  // Silence played before the stream drops the rest of it to catch up: two notes stay apart.
  int64_t keep_silence_samples = 96;
  // Further behind now than this (a stalled device), the stream skips ahead through sound too;
  // the machine keeps one second of its timeline.
  int64_t max_behind_samples = 43200;
};

// What to do for one buffer (machine samples at 48 kHz).
struct StreamStep {
  bool wait = false;         // play silence and stay where the stream is
  int64_t first_sample = 0;  // otherwise: render the buffer's samples from here on
};

class StreamClock {
 public:
  // The first buffer ends a margin behind now, or begins at start_sample if that is earlier
  // (a sound that began before the device opened is played from its start).
  explicit StreamClock(StreamClockSettings settings = {}, std::optional<int64_t> start_sample = std::nullopt)
      : settings_(settings), start_sample_(start_sample) {}

  // The furthest sample that the next buffer of `count` samples may reach; the machine must
  // stamp no event before it once that buffer is decided.
  int64_t horizon(int64_t now_sample, int64_t margin_samples, int64_t count) const;

  // The next buffer of `count` samples, asked for when machine time is at now_sample, to end
  // margin_samples behind now. first_sound_from(s) is the first sample at or after s at which
  // the speaker sounds, or none.
  template <typename FirstSoundFrom>
  StreamStep next(int64_t now_sample, int64_t margin_samples, int64_t count, FirstSoundFrom&& first_sound_from);

  // How the buffer just handed out ended: with this many silent samples (count: all silent).
  void ended_with_silence(int64_t silent_samples, int64_t count) {
    silent_run_ = silent_samples == count ? silent_run_ + count : silent_samples;
  }

  // The buffer just handed out goes on for this many samples more: the timeline is final
  // that far (a note whose end is known), and the stream takes it all at once.
  void lengthen(int64_t samples) { next_sample_ += samples; }

  // The first sample after the last buffer rendered.
  int64_t end_sample() const { return next_sample_; }

 private:
  int64_t position(int64_t now_sample, int64_t margin_samples, int64_t count) const {
    if (anchored_) return next_sample_;
    const int64_t on_time = now_sample - margin_samples - count;
    return start_sample_ && *start_sample_ < on_time ? *start_sample_ : on_time;
  }

  StreamClockSettings settings_;
  std::optional<int64_t> start_sample_;
  bool anchored_ = false;
  int64_t next_sample_ = 0;
  int64_t silent_run_ = settings_.settle_samples;  // silent samples at the end of the stream (it starts in silence)
};

template <typename FirstSoundFrom>
StreamStep StreamClock::next(int64_t now_sample, int64_t margin_samples, int64_t count,
                             FirstSoundFrom&& first_sound_from) {
  next_sample_ = position(now_sample, margin_samples, count);
  anchored_ = true;
  const int64_t wanted = now_sample - margin_samples - count;  // where a buffer on time begins
  if (next_sample_ < wanted) {
    // Far behind (a stalled device): jump to now. Otherwise catch up only in a silence that
    // has already played on for a while.
    const bool far_behind = next_sample_ < now_sample - settings_.max_behind_samples;
    if (far_behind || silent_run_ >= settings_.keep_silence_samples) {
      const std::optional<int64_t> sound = far_behind ? std::nullopt : first_sound_from(next_sample_);
      if (!sound) {
        next_sample_ = wanted;  // silence up to now: drop it
      } else if (*sound > next_sample_) {
        next_sample_ = *sound < wanted ? *sound : wanted;  // drop the silence before the sound
      }
    }
  } else if (next_sample_ > wanted && silent_run_ >= settings_.settle_samples) {
    // The device asks faster than machine time passes, or the margin grew: wait, in silence.
    return StreamStep{true, next_sample_};
  }
  const StreamStep step{false, next_sample_};
  next_sample_ += count;
  return step;
}

// How far behind now the stream runs. It stays small while the program wakes on time, and
// grows with the lateness seen (a busy machine), fading back over a few seconds after it.
struct LiveMarginSettings {
  int64_t least_samples = 96;         // 2 ms
  int64_t most_samples = 480;         // 10 ms: with a 5 ms buffer, a key's note within 20 ms
  int64_t start_samples = 480;        // before the program has been seen at all
  double per_late_sample = 1.5;       // margin added for each sample of lateness seen
  int64_t half_life_samples = 96000;  // 2 s: how fast lateness seen is forgotten
};

class LiveMargin {
 public:
  explicit LiveMargin(LiveMarginSettings settings = {});
  // The program woke lateness_samples late, seen at now_sample.
  void observe(int64_t now_sample, double lateness_samples);
  int64_t samples(int64_t now_sample) const;

 private:
  double lateness_at(int64_t now_sample) const;

  LiveMarginSettings settings_;
  double lateness_ = 0;  // the most seen, faded to seen_at_
  std::optional<int64_t> seen_at_;
};

}  // namespace host::sdl

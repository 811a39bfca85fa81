#pragma once
// The beeper's sound: counter 1 of the 8253 interval timer, switched by an inhibit bit. The
// machine keeps every on and off on a timeline stamped with machine time, from which the
// sound is rendered sample-exact as 48 kHz mono 16-bit PCM.
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace machine {

inline constexpr double timer_clock_hz = 2457600.0;
inline constexpr int sample_rate_hz = 48000;
inline constexpr double samples_per_ms = sample_rate_hz / 1000.0;

// The pitch that the timer sounds for a requested frequency: clock / round(clock / f),
// the divisor clamped to the counter's 1..65536. A request of 0 Hz or less gives 0 (silence).
double timer_pitch_hz(double requested_hz);

// The first sample at or after a machine time: round(machine_time_ms * 48). A note from
// t_on to t_off covers the samples [sample_index_at(t_on), sample_index_at(t_off)).
inline int64_t sample_index_at(double machine_time_ms) { return std::llround(machine_time_ms * samples_per_ms); }

struct SpeakerEvent {
  double machine_time_ms = 0;
  bool on = false;
  double frequency_hz = 0;  // the sounding pitch, for an "on"
};

// The first event of a timeline (in time order) stamped at a sample after the given one.
std::span<const SpeakerEvent>::iterator first_event_after(std::span<const SpeakerEvent> timeline, int64_t sample);
// All that rendering samples [first_sample, first_sample + count) at 48 kHz reads of a
// timeline: the event in force at the first sample and those stamped within the samples.
// Rendering them gives the same samples.
std::span<const SpeakerEvent> events_covering(std::span<const SpeakerEvent> timeline, int64_t first_sample,
                                              int64_t count);

// The samples of the notes rendered lately, by pitch: a note's samples depend only on its
// pitch and on how far into it they lie, so a note heard again is copied, not computed anew.
// All its memory is set aside when it is made (a page is touched only once it is written),
// so that rendering through it allocates nothing.
class NoteCache {
 public:
  static constexpr int slot_count = 8;
  static constexpr int64_t slot_samples = 24000;  // the first half second of each note

  NoteCache();

 private:
  friend class SpeakerRenderer;
  struct Slot {
    double frequency_hz = 0;
    double peak = 0;
    int rate_hz = 0;
    int64_t filled = 0;     // samples 0 .. filled of the note are held
    uint64_t last_use = 0;  // for replacing the slot used longest ago
    std::unique_ptr<int16_t[]> samples;
  };
  std::vector<Slot> slots_;
  uint64_t uses_ = 0;
};

// Renders the timeline into PCM samples, sample index n standing for machine time
// n / 48 ms (n / rate s at another rate). A band-limited square wave while on, silence while off; each note lasts
// exactly round(off * 48) - round(on * 48) samples, none of them 0, so silence and
// sound are told apart by the sample value alone. Rendering in pieces gives the same
// samples as rendering at once.
class SpeakerRenderer {
 public:
  // Harmonics of the square wave are kept below this frequency.
  static constexpr double harmonic_limit_hz = 20000.0;

  explicit SpeakerRenderer(double amplitude = 0.25, int rate_hz = sample_rate_hz)
      : amplitude_(amplitude), rate_hz_(rate_hz) {}
  // Fills out with samples first_sample, first_sample + 1, ... of the timeline, whose
  // events must be in time order. A note still on at the timeline's end goes on.
  void render(std::span<const SpeakerEvent> timeline, int64_t first_sample, std::span<int16_t> out) const;
  // The same samples, each note's first samples taken from the cache (and kept there).
  void render(std::span<const SpeakerEvent> timeline, int64_t first_sample, std::span<int16_t> out,
              NoteCache& cache) const;

 private:
  void render(std::span<const SpeakerEvent> timeline, int64_t first_sample, std::span<int16_t> out,
              NoteCache* cache) const;
  // Samples [from, to) of a note that started at note_start.
  void render_note(double frequency_hz, int64_t note_start, int64_t from, int64_t to, int16_t* out,
                   NoteCache* cache) const;

  double amplitude_ = 0.25;  // peak of the square wave, as a fraction of full scale
  int rate_hz_ = sample_rate_hz;
};

}  // namespace machine

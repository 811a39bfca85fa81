#include "machine/speaker.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numbers>
#include <numeric>

namespace machine {

double timer_pitch_hz(double requested_hz) {
  if (!(requested_hz > 0)) return 0;  // also NaN
  // The counter is 16 bits wide; a count of 0 loads as 65536.
  const double divisor = std::clamp(std::round(timer_clock_hz / requested_hz), 1.0, 65536.0);
  return timer_clock_hz / divisor;
}

std::span<const SpeakerEvent>::iterator first_event_after(std::span<const SpeakerEvent> timeline, int64_t sample) {
  return std::upper_bound(timeline.begin(), timeline.end(), sample, [](int64_t at, const SpeakerEvent& event) {
    return at < sample_index_at(event.machine_time_ms);
  });
}

std::span<const SpeakerEvent> events_covering(std::span<const SpeakerEvent> timeline, int64_t first_sample,
                                              int64_t count) {
  auto begin = first_event_after(timeline, first_sample);
  if (begin != timeline.begin()) --begin;
  // A note still on at the last of them goes on to the end of the buffer either way.
  const auto end = first_event_after(timeline, first_sample + count - 1);
  return {begin, std::max(begin, end)};
}

namespace {

// Where in its period a sample is taken, as a fraction of a sample: just past the middle.
// A timer pitch is 2457600 / N Hz, so its half period is N * rate / 4915200 samples and its
// edges fall on multiples of 1/D of a sample from the note's start, D = 4915200 / gcd(rate,
// 4915200) (512 at 48 kHz). The offset lies half-way between two such points (513/1024 at
// 48 kHz), so no sample sits on an edge and no sample of a note is ever 0.
double sample_offset(int rate_hz) {
  const int64_t edges = 2 * static_cast<int64_t>(timer_clock_hz);
  const int64_t grid = edges / std::gcd(static_cast<int64_t>(rate_hz), edges);
  const int64_t half_grid = grid / 2;  // grid is even
  return (static_cast<double>(half_grid) + 0.5) / static_cast<double>(grid);
}

// Writes a band-limited square wave (the odd harmonics below the limit, by their Fourier
// series) for samples [from, to) of a note that started at note_start. The wave rises from
// phase 0 where the note's first sample begins. The phase depends only on n - note_start,
// so the samples do not depend on where a render call begins.
void compute_note(double frequency_hz, double peak, int rate_hz, int64_t note_start, int64_t from, int64_t to,
                  int16_t* out) {
  const double limit_hz = std::min(SpeakerRenderer::harmonic_limit_hz, rate_hz / 2.0);
  if (!(frequency_hz < limit_hz)) return;                              // nothing audible is left below the limit
  const double top_harmonic = std::ceil(limit_hz / frequency_hz) - 1;  // highest k with k * f < limit
  const int harmonics = static_cast<int>(top_harmonic + 1) / 2;        // odd k from 1 to that
  const double gain = peak * 4.0 / std::numbers::pi;
  const double cycles_per_sample = frequency_hz / rate_hz;
  const double offset = sample_offset(rate_hz);

  for (int64_t n = from; n < to; ++n) {
    const double cycles = (static_cast<double>(n - note_start) + offset) * cycles_per_sample;
    const double theta = 2.0 * std::numbers::pi * (cycles - std::floor(cycles));
    // sin((k + 2) theta) = 2 cos(2 theta) sin(k theta) - sin((k - 2) theta), over odd k.
    const double sin1 = std::sin(theta);
    const double twice_cos2 = 2.0 * (1.0 - 2.0 * sin1 * sin1);
    double previous = -sin1;  // sin(-theta)
    double current = sin1;    // sin(theta)
    double sum = 0;
    for (int i = 0; i < harmonics; ++i) {
      sum += current / static_cast<double>(2 * i + 1);
      const double next = twice_cos2 * current - previous;
      previous = current;
      current = next;
    }
    const double value = std::round(gain * sum);
    out[n - from] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
}

}  // namespace

NoteCache::NoteCache() : slots_(slot_count) {
  // Uninitialised on purpose: a slot's pages are touched only as far as notes fill it.
  for (Slot& slot : slots_) slot.samples.reset(new int16_t[slot_samples]);  // NOLINT(cppcoreguidelines-owning-memory)
}

void SpeakerRenderer::render_note(double frequency_hz, int64_t note_start, int64_t from, int64_t to, int16_t* out,
                                  NoteCache* cache) const {
  const double peak = amplitude_ * 32767.0;
  if (cache == nullptr || from - note_start >= NoteCache::slot_samples) {
    compute_note(frequency_hz, peak, rate_hz_, note_start, from, to, out);
    return;
  }
  auto& slots = cache->slots_;
  auto slot = std::find_if(slots.begin(), slots.end(), [&](const NoteCache::Slot& held) {
    return held.filled > 0 && held.frequency_hz == frequency_hz && held.peak == peak && held.rate_hz == rate_hz_;
  });
  if (slot == slots.end()) {
    slot = std::min_element(slots.begin(), slots.end(),
                            [](const NoteCache::Slot& a, const NoteCache::Slot& b) { return a.last_use < b.last_use; });
    *slot = NoteCache::Slot{frequency_hz, peak, rate_hz_, 0, 0, std::move(slot->samples)};
  }
  slot->last_use = ++cache->uses_;
  // The note's samples by their distance from its start: computed once, as far as asked for.
  const int64_t first = from - note_start;
  const int64_t held_end = std::min(to - note_start, NoteCache::slot_samples);
  if (slot->filled < held_end) {
    int16_t* fill = slot->samples.get() + slot->filled;
    std::fill(fill, slot->samples.get() + held_end, int16_t{0});  // what an inaudible pitch leaves
    compute_note(frequency_hz, peak, rate_hz_, 0, slot->filled, held_end, fill);
    slot->filled = held_end;
  }
  std::copy(slot->samples.get() + first, slot->samples.get() + held_end, out);
  if (note_start + held_end < to) {
    compute_note(frequency_hz, peak, rate_hz_, note_start, note_start + held_end, to, out + (held_end - first));
  }
}

void SpeakerRenderer::render(std::span<const SpeakerEvent> timeline, int64_t first_sample,
                             std::span<int16_t> out) const {
  render(timeline, first_sample, out, nullptr);
}

void SpeakerRenderer::render(std::span<const SpeakerEvent> timeline, int64_t first_sample, std::span<int16_t> out,
                             NoteCache& cache) const {
  render(timeline, first_sample, out, &cache);
}

void SpeakerRenderer::render(std::span<const SpeakerEvent> timeline, int64_t first_sample, std::span<int16_t> out,
                             NoteCache* cache) const {
  std::fill(out.begin(), out.end(), int16_t{0});
  if (timeline.empty() || out.empty()) return;
  const int64_t end_sample = first_sample + static_cast<int64_t>(out.size());
  const double samples_per_machine_ms = rate_hz_ / 1000.0;
  const auto index_at = [samples_per_machine_ms](double machine_time_ms) {
    return std::llround(machine_time_ms * samples_per_machine_ms);
  };

  // Start at the event in force at the first sample (or the first event, if none is yet).
  const auto after = std::upper_bound(
      timeline.begin(), timeline.end(), first_sample,
      [&](int64_t sample, const SpeakerEvent& event) { return sample < index_at(event.machine_time_ms); });
  std::size_t i = after == timeline.begin() ? 0 : static_cast<std::size_t>(after - timeline.begin()) - 1;

  for (; i < timeline.size(); ++i) {
    const SpeakerEvent& event = timeline[i];
    const int64_t note_start = index_at(event.machine_time_ms);
    if (note_start >= end_sample) break;
    const int64_t note_end =
        i + 1 < timeline.size() ? index_at(timeline[i + 1].machine_time_ms) : std::numeric_limits<int64_t>::max();
    const int64_t from = std::max(note_start, first_sample);
    const int64_t to = std::min(note_end, end_sample);
    if (from >= to || !event.on || !(event.frequency_hz > 0)) continue;
    render_note(event.frequency_hz, note_start, from, to, out.data() + (from - first_sample), cache);
  }
}

}  // namespace machine

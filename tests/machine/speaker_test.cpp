#include "machine/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "machine/speaker_device.h"

namespace machine {
namespace {

// --- Timer pitch -----------------------------------------------------------------

struct PitchCase {
  double requested_hz;
  double divisor;  // the count the timer is loaded with
};

TEST(TimerPitch, SoundsTheClockOverTheRoundedDivisor) {
  constexpr PitchCase cases[] = {
      {440, 5585},    // 5585.45
      {880, 2793},    // 2792.73
      {1662, 1479},   // 1478.70
      {1760, 1396},   // 1396.36
      {37.5, 65536},  // the longest count
      {10, 65536},    // slower than the counter can go
      {3.0e6, 1},     // faster than the counter can go
      {2457600, 1},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.requested_hz);
    EXPECT_DOUBLE_EQ(timer_pitch_hz(c.requested_hz), timer_clock_hz / c.divisor);
  }
  EXPECT_NEAR(timer_pitch_hz(440), 440.0358, 1e-4);
}

TEST(TimerPitch, NoFrequencyIsSilence) {
  EXPECT_EQ(timer_pitch_hz(0), 0);
  EXPECT_EQ(timer_pitch_hz(-440), 0);
  EXPECT_EQ(timer_pitch_hz(std::nan("")), 0);
}

// --- Timeline --------------------------------------------------------------------

TEST(SpeakerTimeline, RecordsOnAndOffAtTheTimerPitch) {
  Speaker speaker;
  EXPECT_FALSE(speaker.sounding());
  speaker.on(10, 440);
  EXPECT_TRUE(speaker.sounding());
  speaker.off(110);
  EXPECT_FALSE(speaker.sounding());
  ASSERT_EQ(speaker.timeline().size(), 2u);
  EXPECT_EQ(speaker.timeline()[0].machine_time_ms, 10);
  EXPECT_TRUE(speaker.timeline()[0].on);
  EXPECT_DOUBLE_EQ(speaker.timeline()[0].frequency_hz, timer_pitch_hz(440));
  EXPECT_EQ(speaker.timeline()[1].machine_time_ms, 110);
  EXPECT_FALSE(speaker.timeline()[1].on);
}

TEST(SpeakerTimeline, OffWhileOffIsIgnored) {
  Speaker speaker;
  speaker.off(5);
  EXPECT_TRUE(speaker.timeline().empty());
  speaker.on(10, 880);
  speaker.off(20);
  speaker.off(30);
  EXPECT_EQ(speaker.timeline().size(), 2u);
}

TEST(SpeakerTimeline, OnWhileOnRetunesButTheSamePitchChangesNothing) {
  Speaker speaker;
  speaker.on(0, 880);
  speaker.on(50, 880);
  EXPECT_EQ(speaker.timeline().size(), 1u);
  speaker.on(60, 1760);
  ASSERT_EQ(speaker.timeline().size(), 2u);
  EXPECT_TRUE(speaker.timeline()[1].on);
  EXPECT_EQ(speaker.timeline()[1].machine_time_ms, 60);
  EXPECT_DOUBLE_EQ(speaker.timeline()[1].frequency_hz, timer_pitch_hz(1760));
  EXPECT_TRUE(speaker.sounding());
}

TEST(SpeakerTimeline, AnEarlierStampIsTakenAsTheLastOne) {
  Speaker speaker;
  speaker.on(100, 440);
  speaker.off(40);
  speaker.off(200);  // ignored, but the clock has reached 200
  speaker.on(150, 880);
  ASSERT_EQ(speaker.timeline().size(), 3u);
  EXPECT_EQ(speaker.timeline()[1].machine_time_ms, 100);
  EXPECT_EQ(speaker.timeline()[2].machine_time_ms, 200);
}

// --- Rendering helpers -----------------------------------------------------------

std::vector<int16_t> render(const std::vector<SpeakerEvent>& timeline, int64_t first_sample, std::size_t count,
                            double amplitude = 0.25) {
  std::vector<int16_t> out(count, int16_t{123});  // garbage the renderer must overwrite
  SpeakerRenderer(amplitude).render(timeline, first_sample, out);
  return out;
}

struct SampleRun {
  std::size_t begin;
  std::size_t end;
  bool operator==(const SampleRun&) const = default;
};

// The stretches of samples that are not zero.
std::vector<SampleRun> sounding_runs(const std::vector<int16_t>& samples) {
  std::vector<SampleRun> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    if (!runs.empty() && runs.back().end == i) {
      ++runs.back().end;
    } else {
      runs.push_back({i, i + 1});
    }
  }
  return runs;
}

// Pitch from the upward zero crossings of samples [begin, end), each placed by linear
// interpolation between the samples either side.
double measured_pitch_hz(const std::vector<int16_t>& samples, std::size_t begin, std::size_t end) {
  std::vector<double> crossings;
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double a = samples[i - 1];
      const double b = samples[i];
      crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
    }
  }
  if (crossings.size() < 2) return 0;
  return static_cast<double>(crossings.size() - 1) * sample_rate_hz / (crossings.back() - crossings.front());
}

// Level of a frequency in the samples, Hann-windowed, in dB relative to a full-scale sine.
double level_db(const std::vector<double>& samples, double frequency_hz) {
  const std::size_t n = samples.size();
  double re = 0;
  double im = 0;
  double window_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    const double phase = 2 * std::numbers::pi * frequency_hz * static_cast<double>(i) / sample_rate_hz;
    re += w * samples[i] * std::cos(phase);
    im -= w * samples[i] * std::sin(phase);
    window_sum += w;
  }
  const double amplitude = 2 * std::hypot(re, im) / window_sum;
  return 20 * std::log10(std::max(amplitude, 1e-12) / 32767.0);
}

// Where a frequency lands after sampling at 48 kHz.
double folded_hz(double frequency_hz) {
  const double wrapped = std::fmod(frequency_hz, static_cast<double>(sample_rate_hz));
  return wrapped > sample_rate_hz / 2.0 ? sample_rate_hz - wrapped : wrapped;
}

// --- Note lengths and pitch ------------------------------------------------------

struct NoteCase {
  double on_ms;
  double off_ms;
  double requested_hz;
  std::size_t first_sample;  // round(on * 48)
  std::size_t length;        // round(off * 48) - round(on * 48)
};

TEST(SpeakerRenderer, EachNoteLastsExactlyItsMachineTime) {
  // clang-format off
  constexpr NoteCase cases[] = {
      {0, 100, 1760, 0, 4800},
      {0.01, 100.01, 880, 0, 4800},         // 0.48 rounds down at both ends
      {0.011, 100, 880, 1, 4799},           // 0.528 rounds up at the start
      {12.5, 112.5, 440, 600, 4800},
      {1000.0104, 1400.0, 1662, 48000, 19200},
      {3.3, 3.31, 1108, 158, 1},            // 158.4 to 158.88: a single sample
      {20, 20.005, 988, 960, 0},            // both ends round to sample 960: nothing sounds
  };
  // clang-format on
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.on_ms);
    Speaker speaker;
    speaker.on(c.on_ms, c.requested_hz);
    speaker.off(c.off_ms);
    const std::vector<int16_t> samples = render(speaker.timeline(), 0, 72000);
    const std::vector<SampleRun> runs = sounding_runs(samples);
    if (c.length == 0) {
      EXPECT_TRUE(runs.empty());
    } else {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0], (SampleRun{c.first_sample, c.first_sample + c.length}));
    }
  }
}

TEST(SpeakerRenderer, BackToBackNotesKeepTheirOwnLengths) {
  // A jingle: each note is switched on where the last was switched off.
  Speaker speaker;
  constexpr double starts_ms[] = {0, 100, 200, 300, 400};
  constexpr double pitches_hz[] = {880, 988, 1108, 1318, 1760};
  for (int i = 0; i < 5; ++i) {
    speaker.on(starts_ms[i], pitches_hz[i]);
    speaker.off(starts_ms[i] + (i == 4 ? 400 : 100));
  }
  const std::vector<int16_t> samples = render(speaker.timeline(), 0, 48000);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto begin = static_cast<std::size_t>(sample_index_at(starts_ms[i]));
    const std::size_t end = begin + (i == 4 ? 19200 : 4800);
    EXPECT_NEAR(measured_pitch_hz(samples, begin, end), timer_pitch_hz(pitches_hz[i]), 0.5);
  }
  const std::vector<SampleRun> runs = sounding_runs(samples);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().begin, 0u);
  EXPECT_EQ(runs.back().end, 38400u);
}

TEST(SpeakerRenderer, PitchIsTheTimerPitch) {
  // 15 kHz is where the timer's rounding moves the pitch most: 2457600 / 164 = 14985.4 Hz.
  constexpr double requests_hz[] = {440, 740, 1662, 1760, 15000};
  for (const double requested_hz : requests_hz) {
    SCOPED_TRACE(requested_hz);
    Speaker speaker;
    speaker.on(0, requested_hz);
    speaker.off(1000);
    const std::vector<int16_t> samples = render(speaker.timeline(), 0, 48000);
    EXPECT_NEAR(measured_pitch_hz(samples, 0, samples.size()), timer_pitch_hz(requested_hz), 0.5);
  }
}

TEST(SpeakerRenderer, ANoteSoundsTheSameWhereverItStarts) {
  Speaker at_zero;
  at_zero.on(0, 1318);
  const std::vector<int16_t> reference = render(at_zero.timeline(), 0, 2000);
  EXPECT_GT(reference[0], 0);  // rising from phase 0
  for (const double start_ms : {12.5, 1000.0104, 3600000.3}) {
    SCOPED_TRACE(start_ms);
    Speaker later;
    later.on(start_ms, 1318);
    EXPECT_EQ(render(later.timeline(), sample_index_at(start_ms), 2000), reference);
  }
}

TEST(SpeakerRenderer, NoSampleOfANoteIsZero) {
  // A timer pitch's wave lines up with the sample grid again after 5 N samples (N the divisor),
  // so that many samples show every position a sample can take against the wave's edges.
  constexpr double pitches_hz[] = {440, 494, 554, 587, 659, 740, 831, 880, 988, 1108, 1174, 1318, 1480, 1662, 1760};
  for (const double requested_hz : pitches_hz) {
    SCOPED_TRACE(requested_hz);
    Speaker speaker;
    speaker.on(0, requested_hz);
    const double divisor = std::round(timer_clock_hz / requested_hz);
    const auto repeat = static_cast<std::size_t>(5 * divisor);
    const std::vector<int16_t> samples = render(speaker.timeline(), 0, repeat);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), int16_t{0}), 0);
  }
}

TEST(SpeakerRenderer, PeakFollowsTheAmplitude) {
  Speaker speaker;
  speaker.on(0, 440);
  for (const double amplitude : {0.25, 0.5}) {
    SCOPED_TRACE(amplitude);
    const std::vector<int16_t> samples = render(speaker.timeline(), 0, 4800, amplitude);
    std::vector<int> magnitudes;
    for (const int16_t s : samples) magnitudes.push_back(std::abs(s));
    std::sort(magnitudes.begin(), magnitudes.end());
    const double full = amplitude * 32767;
    // Most of a square wave sits on its flat top; only the edges' ringing goes above it.
    EXPECT_NEAR(magnitudes[magnitudes.size() / 2], full, 0.05 * full);
    EXPECT_LE(magnitudes.back(), 1.2 * full);
  }
}

TEST(SpeakerRenderer, SilentWithoutEventsAndAfterOff) {
  EXPECT_EQ(sounding_runs(render({}, 0, 1000)).size(), 0u);
  Speaker speaker;
  speaker.on(0, 440);
  speaker.off(10);
  EXPECT_TRUE(sounding_runs(render(speaker.timeline(), sample_index_at(10), 48000)).empty());
  EXPECT_TRUE(sounding_runs(render(speaker.timeline(), -1000, 1000)).empty());  // before the first event
}

TEST(SpeakerRenderer, ANoteStillOnGoesOn) {
  Speaker speaker;
  speaker.on(0, 880);
  const int64_t an_hour_later = 3600LL * sample_rate_hz;
  const std::vector<int16_t> samples = render(speaker.timeline(), an_hour_later, 48000);
  const std::vector<SampleRun> runs = sounding_runs(samples);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (SampleRun{0, samples.size()}));
  EXPECT_NEAR(measured_pitch_hz(samples, 0, samples.size()), timer_pitch_hz(880), 0.5);
}

TEST(SpeakerRenderer, OnWhileOnChangesThePitchAtThatSample) {
  Speaker speaker;
  speaker.on(0, 440);
  speaker.on(500, 1760);
  speaker.off(1000);
  const std::vector<int16_t> samples = render(speaker.timeline(), 0, 60000);
  const std::vector<SampleRun> runs = sounding_runs(samples);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (SampleRun{0, 48000}));
  EXPECT_NEAR(measured_pitch_hz(samples, 0, 24000), timer_pitch_hz(440), 0.5);
  EXPECT_NEAR(measured_pitch_hz(samples, 24000, 48000), timer_pitch_hz(1760), 0.5);
  // The new note starts from phase 0 at its own first sample.
  Speaker alone;
  alone.on(500, 1760);
  const std::vector<int16_t> fresh = render(alone.timeline(), 24000, 100);
  EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), samples.begin() + 24000));
}

TEST(SpeakerRenderer, RenderingInPiecesGivesTheSameSamples) {
  Speaker speaker;
  speaker.on(0.3, 880);
  speaker.off(100.3);
  speaker.on(100.3, 988);
  speaker.on(150.77, 1318);
  speaker.off(250.01);
  speaker.on(400, 1760);  // still on at the end
  constexpr int64_t first = -200;
  constexpr std::size_t total = 30000;
  const std::vector<int16_t> whole = render(speaker.timeline(), first, total);

  std::vector<int16_t> pieces;
  uint32_t state = 12345;
  int64_t next = first;
  while (pieces.size() < total) {
    state = state * 1103515245u + 12345u;  // chunk sizes of 1 to 700, as a live stream would ask
    const std::size_t size = std::min<std::size_t>(1 + (state >> 16) % 700, total - pieces.size());
    const std::vector<int16_t> piece = render(speaker.timeline(), next, size);
    pieces.insert(pieces.end(), piece.begin(), piece.end());
    next += static_cast<int64_t>(size);
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_FALSE(sounding_runs(whole).empty());
}

// A cache of notes changes no sample: notes heard again (more pitches than the cache holds,
// so that some are replaced), a note longer than the cache keeps, one too high to be heard,
// two amplitudes sharing one cache, rendered in pieces of every size and more than once.
TEST(SpeakerRenderer, ACacheOfNotesGivesTheSameSamples) {
  Speaker speaker;
  double t = 0;
  const double pitches[] = {440, 494, 523, 587, 659, 698, 784, 880, 988, 1047, 1175};
  for (int round = 0; round < 2; ++round) {
    for (const double hz : pitches) {
      speaker.on(t, hz);
      speaker.off(t + 100.4);
      t += 103.7;
    }
  }
  speaker.on(t, 21000);  // above the band limit: silence
  speaker.on(t + 50, 440);
  speaker.off(t + 50 + 1000.0 * static_cast<double>(NoteCache::slot_samples) / sample_rate_hz + 230);
  const auto total = static_cast<std::size_t>(std::llround((t + 1400) * samples_per_ms));

  for (const double amplitude : {0.25, 0.5}) {
    SCOPED_TRACE("amplitude " + std::to_string(amplitude));
    const std::vector<int16_t> whole = render(speaker.timeline(), 0, total, amplitude);
    ASSERT_FALSE(sounding_runs(whole).empty());
    NoteCache cache;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int16_t> pieces;
      uint32_t state = 777 + pass;
      while (pieces.size() < total) {
        state = state * 1103515245u + 12345u;
        const std::size_t size = std::min<std::size_t>(1 + (state >> 16) % 700, total - pieces.size());
        std::vector<int16_t> piece(size, int16_t{123});
        SpeakerRenderer(amplitude).render(speaker.timeline(), static_cast<int64_t>(pieces.size()), piece, cache);
        pieces.insert(pieces.end(), piece.begin(), piece.end());
      }
      EXPECT_EQ(pieces, whole) << "pass " << pass;
    }
  }
}

// What a buffer covers of a timeline renders as the whole timeline does, and is no more than
// the events in the buffer and the one in force at its start: timelines of random notes, retunes, notes
// shorter than a sample and events on the same sample, buffers before, among and after them.
TEST(SpeakerTimeline, TheEventsABufferCoversRenderItAsTheWholeTimelineDoes) {
  uint32_t state = 4242;
  const auto next = [&](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  for (int round = 0; round < 40; ++round) {
    Speaker speaker;
    double t = 0.01 * next(2000);
    for (int event = 0; event < 40; ++event) {
      const uint32_t kind = next(4);
      if (kind == 0) {
        speaker.off(t);
      } else {
        speaker.on(t, 200.0 + next(3000));  // kind 3 while on: a retune
      }
      t += next(5) == 0 ? 0.005 * next(4) : 0.01 * next(3000);  // sometimes on the same sample
    }
    const std::vector<SpeakerEvent>& timeline = speaker.timeline();
    const auto end_sample = sample_index_at(t) + 500;
    for (int buffer = 0; buffer < 30; ++buffer) {
      const int64_t first = static_cast<int64_t>(next(static_cast<uint32_t>(end_sample + 300))) - 300;
      const int64_t count = 1 + next(buffer % 3 == 0 ? 4000 : 300);
      SCOPED_TRACE("round " + std::to_string(round) + ", samples from " + std::to_string(first) + ", " +
                   std::to_string(count));
      const std::span<const SpeakerEvent> covered = events_covering(timeline, first, count);
      const auto inside = std::count_if(timeline.begin(), timeline.end(), [&](const SpeakerEvent& event) {
        const int64_t at = sample_index_at(event.machine_time_ms);
        return at > first && at < first + count;
      });
      EXPECT_LE(static_cast<std::ptrdiff_t>(covered.size()), inside + 1);
      std::vector<int16_t> from_covered(static_cast<std::size_t>(count));
      SpeakerRenderer().render(covered, first, from_covered);
      EXPECT_EQ(from_covered, render(timeline, first, static_cast<std::size_t>(count)));
    }
  }
}

// --- Band limit ------------------------------------------------------------------

// The strongest image that harmonics 15 to 31 of the pitch fold back below Nyquist, relative to
// the fundamental, in dB. Images that land near a true harmonic are skipped.
double worst_alias_db(const std::vector<double>& note, double pitch_hz) {
  const double fundamental_db = level_db(note, pitch_hz);
  double worst_db = -300;
  for (int k = 15; k <= 31; k += 2) {
    const double image_hz = folded_hz(k * pitch_hz);
    const double nearest_harmonic = std::round((image_hz / pitch_hz - 1) / 2) * 2 + 1;
    if (std::abs(image_hz - nearest_harmonic * pitch_hz) < 50) continue;
    worst_db = std::max(worst_db, level_db(note, image_hz) - fundamental_db);
  }
  return worst_db;
}

TEST(SpeakerRenderer, SquareWaveDoesNotAlias) {
  Speaker speaker;
  speaker.on(0, 1760);
  const double pitch_hz = speaker.timeline()[0].frequency_hz;
  const std::vector<int16_t> samples = render(speaker.timeline(), 0, 48000);
  const std::vector<double> note(samples.begin(), samples.end());
  EXPECT_LT(worst_alias_db(note, pitch_hz), -60);

  // The measure itself: a square wave switched sample by sample aliases loudly.
  std::vector<double> naive(note.size());
  for (std::size_t n = 0; n < naive.size(); ++n) {
    const double cycles = (static_cast<double>(n) + 0.5) * pitch_hz / sample_rate_hz;
    naive[n] = (cycles - std::floor(cycles) < 0.5 ? 1 : -1) * 0.25 * 32767;
  }
  EXPECT_GT(worst_alias_db(naive, pitch_hz), -40);
}

// --- Forgetting ------------------------------------------------------------------

TEST(SpeakerTimeline, ForgettingKeepsLaterRenderingIdentical) {
  constexpr double forget_at_ms[] = {-5, 0.2, 50, 100.3, 120, 150.77, 180, 260, 500};
  for (const double at_ms : forget_at_ms) {
    SCOPED_TRACE(at_ms);
    Speaker speaker;
    speaker.on(0.2, 880);
    speaker.off(100.3);
    speaker.on(120, 988);
    speaker.on(150.77, 1318);
    speaker.off(250.01);
    speaker.on(400, 1760);
    const std::size_t before = speaker.timeline().size();
    const int64_t from = sample_index_at(at_ms);
    const std::vector<int16_t> expected = render(speaker.timeline(), from, 30000);

    speaker.forget_before(at_ms);
    EXPECT_EQ(render(speaker.timeline(), from, 30000), expected);
    if (at_ms >= 120) {
      EXPECT_LT(speaker.timeline().size(), before);
    }
    for (std::size_t i = 1; i < speaker.timeline().size(); ++i) {
      EXPECT_GT(speaker.timeline()[i].machine_time_ms, at_ms);  // only the event in force is older
    }
    // The speaker carries on as it was.
    speaker.on(600, 440);
    speaker.off(700);
    EXPECT_EQ(speaker.timeline().back().machine_time_ms, 700);
    EXPECT_FALSE(speaker.sounding());
  }
}

TEST(SpeakerTimeline, ForgettingDuringSilenceKeepsNothingOlder) {
  Speaker speaker;
  speaker.on(0, 880);
  speaker.off(100);
  speaker.forget_before(150);
  EXPECT_TRUE(speaker.timeline().empty());
  speaker.on(90, 440);  // earlier than the last stamp: still taken as 100
  ASSERT_EQ(speaker.timeline().size(), 1u);
  EXPECT_EQ(speaker.timeline()[0].machine_time_ms, 100);
}

// At another output rate (a browser's 44.1 kHz): sample n stands for n / rate s, each note
// covers round(off * rate) - round(on * rate) samples, none of them 0, at the timer's pitch;
// rendering in pieces gives the same samples as at once.
TEST(SpeakerRenderer, AnotherRateKeepsExactLengthsAndPitch) {
  struct RateCase {
    int rate_hz;
    double on_ms, off_ms, requested_hz;
  };
  constexpr RateCase cases[] = {
      {44100, 0, 100, 1760}, {44100, 12.34, 512.9, 440}, {44100, 3.3, 250, 2093},
      {22050, 10, 400, 262}, {96000, 0.01, 300, 988},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.rate_hz);
    Speaker speaker;
    speaker.on(c.on_ms, c.requested_hz);
    speaker.off(c.off_ms);
    const SpeakerRenderer renderer(0.25, c.rate_hz);
    std::vector<int16_t> samples(static_cast<std::size_t>(c.rate_hz));
    renderer.render(speaker.timeline(), 0, samples);
    const auto first = static_cast<std::size_t>(std::llround(c.on_ms * c.rate_hz / 1000.0));
    const auto last = static_cast<std::size_t>(std::llround(c.off_ms * c.rate_hz / 1000.0));
    const std::vector<SampleRun> runs = sounding_runs(samples);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (SampleRun{first, last}));
    const double pitch = measured_pitch_hz(samples, first, last) * c.rate_hz / sample_rate_hz;
    EXPECT_NEAR(pitch, timer_pitch_hz(c.requested_hz), timer_pitch_hz(c.requested_hz) * 0.002);

    std::vector<int16_t> pieces(samples.size());
    for (std::size_t from = 0; from < pieces.size(); from += 1000) {
      const std::size_t count = std::min<std::size_t>(1000, pieces.size() - from);
      renderer.render(speaker.timeline(), static_cast<int64_t>(from), std::span<int16_t>(pieces.data() + from, count));
    }
    EXPECT_EQ(pieces, samples);
  }
}

}  // namespace
}  // namespace machine

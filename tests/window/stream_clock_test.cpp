// The live sound stream's map onto machine time: steady from its anchor, a margin behind
// now, changing pace only in silence; and the margin that follows the program's lateness.
#include "host/sdl/stream_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using host::sdl::LiveMargin;
using host::sdl::LiveMarginSettings;
using host::sdl::StreamClock;
using host::sdl::StreamClockSettings;
using host::sdl::StreamStep;

constexpr int64_t buffer = 240;
constexpr int64_t margin = 96;
constexpr StreamClockSettings settings{.settle_samples = 48, .keep_silence_samples = 240, .max_behind_samples = 36000};

// A timeline of sounding stretches [from, to), as the sound finds them.
struct Sounds {
  std::vector<std::pair<int64_t, int64_t>> stretches;
  std::optional<int64_t> operator()(int64_t sample) const {
    for (const auto& [from, to] : stretches) {
      if (sample < to) return std::max(from, sample);
    }
    return std::nullopt;
  }
};

const Sounds silence{};

// Runs a buffer through the clock as the sound does: how it ends tells the clock whether
// silence ends the stream.
StreamStep step(StreamClock& clock, int64_t now, const Sounds& sounds, int64_t margin_samples = margin) {
  const StreamStep next = clock.next(now, margin_samples, buffer, sounds);
  int64_t silent_at_end = buffer;
  if (!next.wait) {
    for (int64_t n = next.first_sample + buffer; n-- > next.first_sample;) {
      if (sounds(n) == n) {
        silent_at_end = next.first_sample + buffer - 1 - n;
        break;
      }
    }
  }
  clock.ended_with_silence(silent_at_end, buffer);
  return next;
}

TEST(StreamClock, FirstBufferEndsTheMarginBeforeNow) {
  StreamClock clock(settings);
  EXPECT_EQ(clock.horizon(48000, margin, buffer), 48000 - margin);
  const StreamStep first = step(clock, 48000, silence);
  EXPECT_FALSE(first.wait);
  EXPECT_EQ(first.first_sample, 48000 - margin - buffer);
  EXPECT_EQ(clock.end_sample(), 48000 - margin);
}

TEST(StreamClock, BuffersFollowEachOtherWhateverTheCallbackJitterWhileSounding) {
  // One long note: whether the device asks early or late, the stream neither skips, repeats
  // nor waits inside it.
  const Sounds note{{{0, 1000000}}};
  StreamClock clock(settings, 10000);
  int64_t expected = 10000;
  const int64_t jitter[] = {0, 120, -100, 150, -150, 30, 0, -60, 90, 0, 400, -300};
  int64_t now = 10000 + margin + buffer;
  for (int64_t j : jitter) {
    const StreamStep next = step(clock, now + j, note);
    EXPECT_FALSE(next.wait);
    EXPECT_EQ(next.first_sample, expected);
    expected += buffer;
    now += buffer;
  }
}

TEST(StreamClock, ABufferLengthenedOverAWholeNoteIsFollowedOnTime) {
  // A note whose end is known goes out in one buffer; the stream goes on from its end once
  // machine time has come that far, neither waiting nor skipping.
  const Sounds note{{{10000, 14800}}};
  StreamClock clock(settings, 10000);
  const StreamStep first = clock.next(10000 + margin + buffer, margin, buffer, note);
  EXPECT_EQ(first.first_sample, 10000);
  clock.lengthen(14800 - 10000 - buffer);
  clock.ended_with_silence(0, 14800 - 10000);
  EXPECT_EQ(clock.end_sample(), 14800);
  const StreamStep next = step(clock, 14800 + margin + buffer, note);
  EXPECT_FALSE(next.wait);
  EXPECT_EQ(next.first_sample, 14800);
}

TEST(StreamClock, WaitsInSilenceWhenAhead) {
  struct Case {
    const char* name;
    Sounds sounds;
    bool waits;
  };
  // The stream reaches [10000, 10240) at now 10100: far ahead of the margin.
  const Case cases[] = {
      {"in silence", silence, true},
      {"before a note that begins in the buffer", Sounds{{{10100, 20000}}}, true},
      {"inside a note", Sounds{{{0, 20000}}}, false},
      {"right after a note", Sounds{{{0, 10000}, {10001, 20000}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamClock clock(settings, 9760);
    step(clock, 9760 + margin + buffer, c.sounds);  // [9760, 10000), on time
    const StreamStep next = step(clock, 10100, c.sounds);
    EXPECT_EQ(next.wait, c.waits);
    EXPECT_EQ(next.first_sample, 10000);
    EXPECT_EQ(clock.end_sample(), c.waits ? 10000 : 10240);
  }
}

TEST(StreamClock, DropsSilenceToCatchUpButNeverSound) {
  struct Case {
    const char* name;
    Sounds sounds;
    int64_t first;  // where the late buffer begins
  };
  // The stream ended at 10000; the device asks again at now 20000, 9664 samples late.
  constexpr int64_t wanted = 20000 - margin - buffer;
  const Case cases[] = {
      {"silence up to now", silence, wanted},
      {"a note begins on the way", Sounds{{{15000, 16000}}}, 15000},
      {"a note begins after the buffer on time", Sounds{{{19900, 30000}}}, wanted},
      {"a note sounds on", Sounds{{{0, 30000}}}, 10000},
      {"a short pause between notes is kept", Sounds{{{0, 10000}, {10050, 30000}}}, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamClock clock(settings, 9760);
    step(clock, 9760 + margin + buffer, c.sounds);
    EXPECT_EQ(step(clock, 20000, c.sounds).first_sample, c.first);
  }
}

TEST(StreamClock, SkipsAheadAfterAStallThroughSoundToo) {
  const Sounds note{{{0, 10000000}}};
  StreamClock clock(settings, 0);
  step(clock, margin + buffer, note);
  const int64_t now = 48000 * 5;
  EXPECT_EQ(step(clock, now, note).first_sample, now - margin - buffer);
}

TEST(StreamClock, AStreamOpenedForASoundPlaysItFromItsStart) {
  const Sounds note{{{1000, 5800}}};
  // Opened soon after the note began, the stream starts on time, the note inside its first
  // buffer: it waits for nothing.
  StreamClock soon(settings, 1000);
  const StreamStep first = step(soon, 1100, note);
  EXPECT_FALSE(first.wait);
  EXPECT_EQ(first.first_sample, 1100 - margin - buffer);
  // Opened 3000 samples after it began, the stream starts where the note does and runs late
  // by as much, through the note.
  StreamClock late(settings, 1000);
  EXPECT_EQ(step(late, 4000, note).first_sample, 1000);
  EXPECT_EQ(step(late, 4240, note).first_sample, 1240);
}

TEST(StreamClock, WaitsForAGrownMarginInSilenceOnly) {
  // Punctual at a 96-sample margin, the stream is asked for a 576-sample margin.
  const Sounds note{{{2000, 3000}}};
  StreamClock clock(settings, 1000);
  EXPECT_EQ(step(clock, 1000 + margin + buffer, note).first_sample, 1000);  // [1000, 1240): silence
  EXPECT_TRUE(step(clock, 1240 + margin + buffer, note, 576).wait);
  EXPECT_TRUE(step(clock, 1480 + margin + buffer, note, 576).wait);
  EXPECT_EQ(step(clock, 1720 + margin + buffer, note, 576).first_sample, 1240) << "now 576 behind";
  // Inside the note it does not wait, however far ahead.
  StreamClock sounding(settings, 2000);
  EXPECT_EQ(step(sounding, 2000 + margin + buffer, note).first_sample, 2000);
  EXPECT_FALSE(step(sounding, 2240 + margin + buffer, note, 576).wait);
}

TEST(StreamClock, TheHorizonCoversWhatTheNextBufferMayTake) {
  StreamClock clock(settings, 5000);
  EXPECT_EQ(clock.horizon(5100, margin, buffer), 5100 - margin) << "on time: a margin behind now";
  EXPECT_EQ(step(clock, 5100, silence).first_sample + buffer, 5100 - margin);
  EXPECT_EQ(clock.horizon(5100, margin, buffer), 5100 - margin + buffer) << "ahead: the buffer from where it is";
  EXPECT_EQ(clock.horizon(90000, margin, buffer), 90000 - margin) << "behind";
  const StreamStep next = step(clock, 90000, silence);
  EXPECT_LE(next.first_sample + buffer, 90000 - margin);
}

TEST(LiveMargin, StartsCautiousFollowsLatenessAndForgetsIt) {
  const LiveMarginSettings margins{.least_samples = 96,
                                   .most_samples = 576,
                                   .start_samples = 576,
                                   .per_late_sample = 1.5,
                                   .half_life_samples = 96000};
  LiveMargin margin_of(margins);
  EXPECT_EQ(margin_of.samples(0), 576) << "nothing seen yet";
  margin_of.observe(0, 4.8);  // a punctual program: 0.1 ms late
  EXPECT_EQ(margin_of.samples(0), 96 + 8);
  margin_of.observe(1000, 240);  // 5 ms late
  EXPECT_EQ(margin_of.samples(1000), 96 + 360);
  margin_of.observe(2000, 4.8);  // a punctual wake does not undo what was seen
  EXPECT_GT(margin_of.samples(2000), 96 + 350);
  EXPECT_NEAR(static_cast<double>(margin_of.samples(1000 + 96000)), 96 + 180, 1.0) << "half after the half-life";
  EXPECT_LE(margin_of.samples(1000 + 96000 * 10), 97);
  margin_of.observe(200000, 4800);  // 100 ms late: never more than the most
  EXPECT_EQ(margin_of.samples(200000), 576);
}

}  // namespace

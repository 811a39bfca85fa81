// The sound stream's map onto machine time: steady from its anchor, never ahead of now,
// and catching up after a stall.
#include "host/sdl/stream_clock.h"

#include <gtest/gtest.h>

namespace {

using host::sdl::StreamClock;
using host::sdl::StreamClockSettings;
using host::sdl::StreamStep;

constexpr int64_t buffer = 256;
constexpr StreamClockSettings settings{.lag_samples = 256, .guard_samples = 48, .max_wait_samples = 256,
                                       .max_behind_samples = 2176};

TEST(StreamClock, FirstBufferEndsOneLagBeforeNow) {
  StreamClock clock(settings);
  const StreamStep step = clock.next(48000, buffer);
  EXPECT_EQ(step.first_sample, 48000 - 256 - buffer);
  EXPECT_EQ(step.wait_samples, 0);
  EXPECT_EQ(clock.end_sample(), 48000 - 256);
}

TEST(StreamClock, BuffersFollowEachOtherWhateverTheCallbackJitter) {
  StreamClock clock(settings);
  int64_t expected = clock.next(10000, buffer).first_sample + buffer;
  // Callbacks early and late around the steady pace (never before the last one).
  const int64_t jitter[] = {0, 120, -100, 150, -150, 30, 0, -60, 90, 0};
  int64_t now = 10000;
  for (int64_t j : jitter) {
    now += buffer;
    const StreamStep step = clock.next(now + j, buffer);
    EXPECT_EQ(step.first_sample, expected);
    EXPECT_EQ(step.wait_samples, 0);
    expected += buffer;
  }
}

TEST(StreamClock, HoldsTheStreamBackSoThatItNeverReachesPastNow) {
  struct Case {
    const char* name;
    int64_t elapsed;  // machine samples between the first request and the second
    int64_t wait;     // the hold asked for
  };
  // The first buffer ends 256 before now; the second ends 256 later.
  const Case cases[] = {
      {"a buffer later", 256, 0},
      {"just outside the guard", 48, 0},
      {"inside the guard", 20, 28},
      {"at once", 0, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamClock clock(settings);
    const int64_t first = clock.next(100000, buffer).first_sample;
    const int64_t now = 100000 + c.elapsed;
    const StreamStep step = clock.next(now, buffer);
    EXPECT_EQ(step.first_sample, first + buffer) << "no gap and no overlap";
    EXPECT_EQ(step.wait_samples, c.wait);
    EXPECT_LE(step.first_sample + buffer, now + step.wait_samples - settings.guard_samples);
  }
}

TEST(StreamClock, StepsBackOnlyWhenTheLongestHoldIsNotEnough) {
  StreamClock clock(settings);
  const int64_t first = clock.next(100000, buffer).first_sample;
  // Three buffers asked for at one instant: the second waits, the third cannot wait long enough.
  const StreamStep second = clock.next(100000, buffer);
  EXPECT_EQ(second.first_sample, first + buffer);
  EXPECT_EQ(second.wait_samples, 48);
  const StreamStep third = clock.next(100000, buffer);
  EXPECT_EQ(third.wait_samples, 256);
  EXPECT_EQ(third.first_sample + buffer, 100000 + 256 - 48) << "ends at the guard once the hold is over";
}

TEST(StreamClock, SkipsAheadAfterAStallAndNotBefore) {
  StreamClock clock(settings);
  const int64_t first = clock.next(0, buffer).first_sample;
  // The second buffer ends at 0; at now = 2224 it is max_behind (2176) behind the guard.
  const StreamStep late = clock.next(2224, buffer);
  EXPECT_EQ(late.first_sample, first + buffer);
  // A long stall: the stream jumps to one lag behind now.
  const int64_t now = 48000 * 5;
  const StreamStep resumed = clock.next(now, buffer);
  EXPECT_EQ(resumed.first_sample, now - 256 - buffer);
  EXPECT_EQ(resumed.wait_samples, 0);
}

TEST(StreamClock, AStreamOpenedLateStartsWhereTheSoundDoes) {
  // A note began at sample 1000; the device asks for its first buffer at 3000.
  StreamClock clock(settings, 1000);
  const StreamStep first = clock.next(3000, buffer);
  EXPECT_EQ(first.first_sample, 1000);
  EXPECT_EQ(first.wait_samples, 0);
  EXPECT_EQ(clock.excess_lag(3000), 3000 - 256 - 1256) << "how much later than the lag it runs";
  EXPECT_EQ(clock.next(3256, buffer).first_sample, 1256) << "and then it runs on steadily";
}

TEST(StreamClock, SkippedSamplesAreLeftOut) {
  StreamClock clock(settings);
  const int64_t first = clock.next(20000, buffer).first_sample;
  clock.skip(100);
  EXPECT_EQ(clock.end_sample(), first + buffer + 100);
  EXPECT_EQ(clock.next(20400, buffer).first_sample, first + buffer + 100);
}

}  // namespace

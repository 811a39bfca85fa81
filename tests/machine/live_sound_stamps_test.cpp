// The machine's side of a live sound stream: speaker events are never stamped before what
// the stream has played, and the program's lateness from its waits is there to be seen.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "machine/machine.h"

namespace {

machine::Machine machine_in(machine::TimeMode mode) {
  machine::MachineConfig config;
  config.time = mode;
  return machine::Machine(config);
}

TEST(LiveSoundStamps, NoEventIsStampedBeforeWhatTheStreamHasPlayed) {
  machine::Machine m = machine_in(machine::TimeMode::Real);
  const double played_until_ms = m.now_ms() + 50;
  m.sound_played_until(played_until_ms);
  m.sound_played_until(played_until_ms - 10);  // never moves back
  m.speaker_on(440);
  m.speaker_off();
  const auto timeline = m.speaker_timeline();
  ASSERT_EQ(timeline.size(), 2u);
  EXPECT_EQ(timeline[0].machine_time_ms, played_until_ms);
  EXPECT_EQ(timeline[1].machine_time_ms, played_until_ms);
  EXPECT_EQ(m.program_time_ms(), played_until_ms) << "and a trace says the same";
}

// While the program waits, the timeline up to the wait's end is final: a stream may take
// the note that sounds through the wait whole.
TEST(LiveSoundStamps, ATimedWaitSettlesTheTimelineUpToItsEnd) {
  machine::Machine m = machine_in(machine::TimeMode::Real);
  double on_ms = 0;
  double off_ms = 0;
  std::thread program([&] {
    on_ms = m.speaker_on(440);
    m.wait_ms(1000);
    off_ms = m.speaker_off();
  });
  double settled_ms = 0;
  while (settled_ms < m.now_ms() + 50 && m.speaker_timeline().size() < 2) {
    settled_ms = m.with_speaker([](machine::Machine::SpeakerAccess& speaker) { return speaker.settled_until_ms(); });
    std::this_thread::yield();
  }
  program.join();
  ASSERT_EQ(m.speaker_timeline().size(), 2u);
  EXPECT_GE(settled_ms, on_ms + 1000) << "seen while the program waited";
  EXPECT_GE(off_ms, settled_ms) << "nothing was stamped before it";
  EXPECT_GE(m.with_speaker([](machine::Machine::SpeakerAccess& speaker) { return speaker.settled_until_ms(); }),
            off_ms);
}

TEST(LiveSoundStamps, WithoutAStreamAStampLagsTheClockByTwentyMillisecondsAtMost) {
  machine::Machine m = machine_in(machine::TimeMode::Real);
  // The program's own time stays at 0 (it has not waited): 30 ms on, the stamp is held 20 ms
  // behind the clock, no further.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const double before_ms = m.now_ms();
  m.speaker_on(440);
  const double after_ms = m.now_ms();
  const double stamp = m.speaker_timeline().at(0).machine_time_ms;
  EXPECT_GE(stamp, before_ms - 20);
  EXPECT_LE(stamp, after_ms - 20);
}

TEST(LiveSoundStamps, VirtualTimeStampsAtNowWhateverWasPlayed) {
  machine::Machine m = machine_in(machine::TimeMode::Virtual);
  m.sound_played_until(100);
  m.speaker_on(440);
  EXPECT_EQ(m.speaker_timeline().at(0).machine_time_ms, 0);
}

TEST(LiveSoundStamps, TheLatenessOfTheProgramsWaitsIsTakenOnce) {
  machine::Machine m = machine_in(machine::TimeMode::Real);
  EXPECT_FALSE(m.take_wake_lateness_ms().has_value()) << "no wait yet";
  m.wait_ms(5);
  m.wait_ms(2);
  const auto lateness = m.take_wake_lateness_ms();
  ASSERT_TRUE(lateness.has_value());
  EXPECT_GE(*lateness, 0);
  EXPECT_FALSE(m.take_wake_lateness_ms().has_value()) << "taken";
}

}  // namespace

// The machine as one device: its clock, virtual and real time, the speaker's pitch, and
// waits that end when the machine is stopped from another thread.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "machine/machine_state.h"

namespace {

machine::MachineConfig virtual_at(int seconds) {
  machine::MachineConfig config;
  config.clock_start_seconds = seconds;
  return config;
}

TEST(Machine, VirtualTimeMovesOnlyByWaits) {
  machine::Machine m(virtual_at(0));
  EXPECT_EQ(m.now_ms(), 0);
  m.wait_ms(100);
  m.wait_ms(0);
  m.wait_ms(250);
  EXPECT_EQ(m.now_ms(), 350);
  m.advance_time_to(100);  // never backwards
  EXPECT_EQ(m.now_ms(), 350);
}

TEST(Machine, ClockIsTheStartTimePlusMachineTimeInWholeSeconds) {
  struct Case {
    int start_seconds;
    double elapsed_ms;
    int hour, minute, second;
  };
  const Case cases[] = {
      {10 * 3600, 0, 10, 0, 0},         {10 * 3600, 999, 10, 0, 0}, {10 * 3600, 1000, 10, 0, 1},
      {10 * 3600 + 59, 1000, 10, 1, 0}, {86399, 1000, 0, 0, 0},     {86399, 3'600'500, 0, 59, 59},
  };
  for (const Case& c : cases) {
    machine::Machine m(virtual_at(c.start_seconds));
    m.wait_ms(c.elapsed_ms);
    const auto now = m.time_of_day();
    EXPECT_EQ(now.hour, c.hour);
    EXPECT_EQ(now.minute, c.minute);
    EXPECT_EQ(now.second, c.second);
    EXPECT_EQ(now.hundredths, 0);
  }
}

TEST(Machine, SpeakerSoundsTheTimerPitchForExactlyItsMachineTime) {
  machine::Machine m(virtual_at(0));
  m.speaker_on(440);
  m.wait_ms(100);
  m.speaker_off();
  const auto timeline = m.speaker_timeline();
  ASSERT_EQ(timeline.size(), 2u);
  EXPECT_DOUBLE_EQ(timeline[0].frequency_hz, 2457600.0 / 5585);  // round(2457600 / 440) = 5585
  EXPECT_EQ(timeline[1].machine_time_ms - timeline[0].machine_time_ms, 100);
  std::vector<int16_t> pcm(4800 + 100);
  m.render_sound(0, pcm);
  EXPECT_NE(pcm[4799], 0);
  EXPECT_EQ(pcm[4800], 0);
  EXPECT_FALSE(m.speaker_sounding());
}

TEST(Machine, AStopWakesAWaitingProgramOnAnyThread) {
  for (const auto mode : {machine::TimeMode::Real, machine::TimeMode::Virtual}) {
    machine::MachineConfig config;
    config.time = mode;
    machine::Machine m(config);
    bool stopped = false;
    std::thread program([&] {
      try {
        m.console_read_byte();  // no input driver: blocks until a key or a stop
      } catch (const machine::MachineStopped&) {
        stopped = true;
      }
    });
    m.request_stop();
    program.join();
    EXPECT_TRUE(stopped);
    EXPECT_THROW(m.wait_ms(10), machine::MachineStopped);
  }
}

TEST(Machine, KeysFromAnotherThreadReachAWaitingProgram) {
  machine::MachineConfig config;
  config.time = machine::TimeMode::Real;
  machine::Machine m(config);
  int byte = -1;
  std::thread program([&] { byte = m.console_read_byte(); });
  m.press_key(*machine::key_by_name("A"));
  program.join();
  EXPECT_EQ(byte, 'a');
  EXPECT_TRUE(m.key_down(*machine::key_by_name("A")));
}

TEST(Machine, RealTimeWaitLastsItsTime) {
  machine::MachineConfig config;
  config.time = machine::TimeMode::Real;
  machine::Machine m(config);
  const double before = m.now_ms();
  m.wait_ms(30);
  EXPECT_GE(m.now_ms() - before, 30);
}

// A front-end's look at the screen or the speaker: f runs under the lock on the machine's own
// state, and what it returns comes back whatever its type (none, a pair, a move-only one). A
// throwing f leaves the lock free.
TEST(Machine, FrontEndViewsGiveTheStateAndReturnWhatTheirFunctionReturns) {
  machine::Machine m(machine::MachineConfig{});
  const uint8_t text[] = {'h', 'i'};
  m.console_write(text);
  m.graphics_line({0, 0}, {3, 0}, 5);
  m.speaker_on(440);

  const auto [first, lit] = m.inspect_screen([](const machine::TextPlane& plane, std::span<const uint8_t> graphics) {
    EXPECT_EQ(graphics.size(), std::size_t{640} * 400);
    return std::pair{plane.cell(0, 0).code, std::count(graphics.begin(), graphics.end(), 5)};
  });
  EXPECT_EQ(first, 'h');
  EXPECT_EQ(lit, 4);
  int calls = 0;
  m.inspect_screen([&](const auto&, auto) { ++calls; });
  EXPECT_EQ(calls, 1);
  const auto events = m.with_speaker([](machine::Machine::SpeakerAccess& speaker) {
    return std::make_unique<std::size_t>(speaker.timeline().size());
  });
  EXPECT_EQ(*events, 1u);

  EXPECT_THROW(m.with_speaker([](machine::Machine::SpeakerAccess&) -> int { throw std::runtime_error("f failed"); }),
               std::runtime_error);
  EXPECT_THROW(m.inspect_screen([](const auto&, auto) { throw std::runtime_error("f failed"); }), std::runtime_error);
  EXPECT_EQ(m.speaker_off(), 0.0);  // the lock is free again
  EXPECT_FALSE(m.speaker_sounding());
}

TEST(Machine, RepeatsFillTheBufferAndLoseTheRest) {
  machine::Machine m(virtual_at(0));
  const auto a = *machine::key_by_name("A");
  const auto shift = *machine::key_by_name("SHIFT");
  EXPECT_TRUE(m.press_key(a));
  int kept = 0;
  for (int i = 0; i < 20; ++i) kept += m.repeat_key(a) ? 1 : 0;
  EXPECT_EQ(kept, 15);  // the press and 15 repeats fill the 16 entries; the other 5 are lost
  std::string read;
  while (!m.key_buffer_empty()) read += static_cast<char>(m.console_read_byte());
  EXPECT_EQ(read, std::string(16, 'a'));
  // With room in the buffer again: a held SHIFT does not repeat, A repeats under it, and a
  // released key does not.
  m.press_key(shift);
  EXPECT_FALSE(m.repeat_key(shift));
  EXPECT_TRUE(m.key_buffer_empty());
  EXPECT_TRUE(m.repeat_key(a));
  EXPECT_EQ(m.console_read_byte(), 'A');
  m.release_key(a);
  EXPECT_FALSE(m.repeat_key(a));
  EXPECT_TRUE(m.key_buffer_empty());
}

}  // namespace

namespace {

// Every key event the machine applied, as "Down A @1".
class KeyEvents : public machine::KeyLog {
 public:
  void on_key(machine::KeyAction action, machine::KeyCode code, int64_t replay_ms) override {
    const char* verb = action == machine::KeyAction::Down ? "Down" : action == machine::KeyAction::Up ? "Up" : "Repeat";
    events.push_back(std::string(verb) + " " + std::string(machine::key_name(code)) + " @" + std::to_string(replay_ms));
  }
  std::vector<std::string> events;
};

// A window's keys with keys_at_waits: what a pass sees, and where on the replay clock each
// key is logged. The test is both the program (its waits and reads) and the front-end.
TEST(Machine, KeysAtWaitsTakeEffectAtTheProgramsNextWaitAndAreLoggedInsideIt) {
  machine::MachineConfig config;
  config.keys_at_waits = true;
  machine::Machine m(config);
  KeyEvents log;
  m.set_key_log(&log);
  const auto a = *machine::key_by_name("A"), b = *machine::key_by_name("B"), c = *machine::key_by_name("C");

  m.press_key(a);  // while the program runs a pass
  EXPECT_EQ(m.key_group(3), 0) << "the pass saw a key that came during it";
  m.wait_ms(100);  // A goes in as the wait starts: after its start on the replay clock
  EXPECT_EQ(m.key_group(3), 0x20);
  EXPECT_EQ(m.console_read_byte(), 'a');  // in the buffer already: no wait for it
  m.release_key(a);
  EXPECT_EQ(m.key_group(3), 0x20);
  m.wait_ms(10);
  EXPECT_EQ(m.key_group(3), 0);

  // A key wait ends with the first key that gives it a byte; the next waits for the next wait.
  m.press_key(b);
  m.press_key(c);
  EXPECT_EQ(m.console_read_byte(), 'b');
  EXPECT_EQ(m.key_group(5), 0x20) << "B down, C not yet";
  m.wait_ms(5);
  EXPECT_EQ(m.key_group(5), 0x28);
  EXPECT_EQ(m.console_read_byte(), 'c');

  // Releases that come while the program runs a pass: logged as its next wait begins.
  m.wait_ms(50);
  m.release_key(b);
  m.release_key(c);
  m.wait_ms(40);
  EXPECT_EQ(log.events, (std::vector<std::string>{"Down A @1", "Up A @101", "Down B @111", "Down C @112", "Up B @167",
                                                  "Up C @167"}));
}

TEST(Machine, KeysAtWaitsAreLoggedInsideShortWaitsOfFractionalLength) {
  machine::MachineConfig config;
  config.keys_at_waits = true;
  machine::Machine m(config);
  KeyEvents log;
  m.set_key_log(&log);
  const auto a = *machine::key_by_name("A");
  for (int i = 0; i < 3; ++i) {
    m.repeat_key(a);  // nothing to repeat at first: A is not down
    m.press_key(a);
    m.wait_ms(3000.0 / 631.0);  // a line of the show at the period pace
  }
  // Whole ms inside each wait: (0, 4.75], (4.75, 9.51], (9.51, 14.26]; the repeats after the first press.
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"Down A @1", "Repeat A @5", "Down A @5", "Repeat A @10", "Down A @10"}));
}

}  // namespace

namespace {

// With keys_at_waits the DOS clock follows the program's waits, not the wall clock, so a
// program that runs late reads the time that its replay reads.
TEST(Machine, KeysAtWaitsClockFollowsTheProgramsWaits) {
  machine::MachineConfig config;
  config.time = machine::TimeMode::Real;
  config.keys_at_waits = true;
  config.clock_start_seconds = 10 * 3600 + 59;
  machine::Machine m(config);
  while (m.now_ms() < 1100) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // late: no wait yet
  EXPECT_EQ(m.time_of_day().second, 59);
  m.wait_ms(1000);
  EXPECT_EQ(m.time_of_day().minute, 1);
  EXPECT_EQ(m.time_of_day().second, 0);
}

}  // namespace

// When the window must wake for a held key's repeat on Wayland, where SDL makes the repeats.
#include "host/sdl/key_repeat_wake.h"

#include <gtest/gtest.h>

namespace {

using host::sdl::KeyRepeatWake;

TEST(KeyRepeatWake, WakesJustAfterTheDelayThenEachInterval) {
  KeyRepeatWake wake;
  wake.set_timing(25, 600);  // 40 ms apart
  EXPECT_EQ(wake.wait_ms(0), -1) << "no key held";
  wake.key_down(4, 1000);
  EXPECT_EQ(wake.wait_ms(1000), 601);
  EXPECT_EQ(wake.wait_ms(1500), 101);
  wake.key_repeated(4);  // SDL made the first repeat
  EXPECT_EQ(wake.wait_ms(1601), 40);
  wake.key_repeated(4);
  EXPECT_EQ(wake.wait_ms(1641), 40);
  wake.key_up(4);
  EXPECT_EQ(wake.wait_ms(1641), -1);
}

TEST(KeyRepeatWake, OnlyTheLastKeyPressedRepeats) {
  KeyRepeatWake wake;
  wake.set_timing(30, 500);  // 33 ms apart, as SDL counts them
  wake.key_down(4, 0);
  wake.key_down(5, 100);
  EXPECT_EQ(wake.wait_ms(100), 501);
  wake.key_up(4);  // not the repeating key
  EXPECT_EQ(wake.wait_ms(100), 501);
  wake.key_repeated(4);  // nor its repeats
  EXPECT_EQ(wake.wait_ms(100), 501);
  wake.key_repeated(5);
  EXPECT_EQ(wake.wait_ms(601), 33);
  wake.reset();
  EXPECT_EQ(wake.wait_ms(601), -1);
}

TEST(KeyRepeatWake, ARepeatThatSdlSkippedIsNotWaitedForAgain) {
  KeyRepeatWake wake;
  wake.set_timing(25, 600);
  wake.key_down(4, 0);
  // Woken at 601 and again later, with no repeat made: the wait moves on and never spins.
  EXPECT_EQ(wake.wait_ms(601), 1);
  EXPECT_EQ(wake.wait_ms(603), 38);
  EXPECT_EQ(wake.wait_ms(700), 21);
  EXPECT_GE(wake.wait_ms(5000), 1);
}

TEST(KeyRepeatWake, KeysThatDoNotRepeatNeverWakeTheWindow) {
  KeyRepeatWake wake;
  wake.set_timing(0, 600);
  wake.key_down(4, 0);
  EXPECT_EQ(wake.wait_ms(0), -1);
}

TEST(KeyRepeatWake, TheTicksMayWrap) {
  KeyRepeatWake wake;
  wake.set_timing(25, 600);
  wake.key_down(4, 0xFFFFFF00u);
  EXPECT_EQ(wake.wait_ms(0xFFFFFF00u), 601);
  EXPECT_EQ(wake.wait_ms(0x00000010u), 601 - 0x110);
}

}  // namespace

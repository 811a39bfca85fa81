// The child lock's state as the desktop answers: what the parent is told, and when.
#include "host/sdl/child_lock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::sdl::ChildLock;
using host::sdl::LockMechanism;
using State = ChildLock::State;

// Both texts are compared whole with a report's message. When the lock is on, detail equals
// message. When it is not available, detail also carries the reason in brackets, so the tests
// check it separately.
constexpr const char* on = "Child lock on: hold ESC for 3 seconds to end";
constexpr const char* not_available = "Child lock not available on this desktop: the desktop's shortcuts still work";

TEST(ChildLock, AnInhibitorThatTurnsActiveHoldsAndIsToldOnce) {
  ChildLock lock(LockMechanism::WaylandInhibitor);
  EXPECT_FALSE(lock.take_report()) << "nothing to tell before the desktop answers";
  lock.focus_gained(1000);
  // The deadline is the time of the focus plus two seconds: 1000 + 2000 = 3000.
  EXPECT_EQ(lock.due_at_ms(), std::optional<double>(3000));
  lock.held();
  // The answer cancels the deadline, so an owner that sleeps until due_at_ms has nothing left to
  // wake for.
  EXPECT_FALSE(lock.due_at_ms());
  const auto report = lock.take_report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->state, State::On);
  EXPECT_EQ(report->message, on);
  EXPECT_EQ(report->detail, on);
  EXPECT_FALSE(lock.take_report());
  lock.held();  // said again by the desktop: nothing new
  EXPECT_FALSE(lock.take_report());
}

// The limit itself counts as too late. With the focus at 500, an update at 2499 (1999 ms later)
// still waits, and one at 2500 gives up.
TEST(ChildLock, NoAnswerWithinTwoSecondsOfTheFocusIsNotAvailableUntilTheDesktopAgrees) {
  ChildLock lock(LockMechanism::WaylandInhibitor);
  lock.focus_gained(500);
  lock.update(2499);
  EXPECT_FALSE(lock.take_report());
  lock.update(2500);
  auto report = lock.take_report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->state, State::NotAvailable);
  EXPECT_EQ(report->reason, ChildLock::Reason::NoAnswer);
  EXPECT_EQ(report->message, not_available);
  EXPECT_EQ(report->detail,
            "Child lock not available on this desktop (the desktop did not agree to hold back its shortcuts within 2 "
            "seconds): the desktop's shortcuts still work");
  // A desktop that asks its user first may agree later.
  lock.held();
  report = lock.take_report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->state, State::On);
}

// Losing the focus drops the deadline, or the update at 10'000 would be far past 0 + 2000. Getting
// it back starts a full two seconds rather than what was left of the first wait, so the limit
// moves to 12'000.
TEST(ChildLock, TheTwoSecondsCountOnlyWhileTheWindowHasTheKeyboard) {
  ChildLock lock(LockMechanism::WaylandInhibitor);
  EXPECT_FALSE(lock.due_at_ms()) << "no focus yet";
  lock.focus_gained(0);
  lock.focus_lost();
  lock.update(10'000);
  EXPECT_EQ(lock.state(), State::Waiting);
  lock.focus_gained(10'000);
  lock.update(11'999);
  EXPECT_EQ(lock.state(), State::Waiting);
  lock.update(12'000);
  EXPECT_EQ(lock.state(), State::NotAvailable);
}

// The refusal comes before the focus, and the focus that follows must not start a wait or replace
// the reason already given.
TEST(ChildLock, ADesktopWithoutAnInhibitorIsToldAtOnceAndNeverWaitedFor) {
  ChildLock lock(LockMechanism::WaylandInhibitor);
  lock.refuse(ChildLock::Reason::NoInhibitor);
  lock.focus_gained(0);
  EXPECT_FALSE(lock.due_at_ms());
  const auto report = lock.take_report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->state, State::NotAvailable);
  EXPECT_NE(report->detail.find("offers no way to hold back its shortcuts"), std::string::npos) << report->detail;
}

TEST(ChildLock, ALockTakenBackIsToldAndComesBackWithTheDesktop) {
  ChildLock lock(LockMechanism::WaylandInhibitor);
  lock.released();  // before it ever held: nothing to tell
  EXPECT_FALSE(lock.take_report());
  lock.held();
  // Takes the report of the lock being on out of the way, so that the next one can only come from
  // the release.
  lock.take_report();
  lock.released();
  auto report = lock.take_report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->state, State::Off);
  EXPECT_EQ(report->message, "Child lock off: the desktop has taken the keyboard back, its shortcuts work again");
  // Back and forth before anything is told: only what holds now, and only if it is news.
  lock.held();
  // Off was the last state told and is the state again, so the short spell of On in between leaves
  // no report.
  lock.released();
  EXPECT_FALSE(lock.take_report());
  lock.focus_gained(0);
  // Well past 0 + 2000, where a lock that had never held would turn to NotAvailable.
  lock.update(5000);
  EXPECT_EQ(lock.state(), State::Off) << "no answer after the focus came back: still off, as said";
  lock.held();
  report = lock.take_report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->state, State::On);
}

// The short message is the same for each mechanism; only the reason and the detail differ. The
// detail is searched for a fragment, so its other wording may change without breaking this test.
TEST(ChildLock, WhyTheLockIsNotHeldDependsOnHowItWasAskedFor) {
  struct Case {
    LockMechanism mechanism;
    ChildLock::Reason reason;
    const char* said;
  };
  const Case cases[] = {
      {LockMechanism::WaylandInhibitor, ChildLock::Reason::NoAnswer, "did not agree"},
      {LockMechanism::XGrab, ChildLock::Reason::GrabRefused, "another program holds the keyboard"},
      {LockMechanism::XWaylandGrab, ChildLock::Reason::XWaylandUnconfirmed, "xwayland-allow-grabs"},
  };
  for (const Case& c : cases) {
    ChildLock lock(c.mechanism);
    lock.focus_gained(0);
    // With the focus at 0, answer_ms is exactly the deadline, so this one update settles the
    // state.
    lock.update(ChildLock::answer_ms);
    const auto report = lock.take_report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->state, State::NotAvailable);
    EXPECT_EQ(report->reason, c.reason);
    EXPECT_EQ(report->message, not_available);
    EXPECT_NE(report->detail.find(c.said), std::string::npos) << report->detail;
  }
}

}  // namespace

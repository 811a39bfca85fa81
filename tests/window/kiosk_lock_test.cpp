// One child-proof window per display: the lock files' names, and flock's locks, which go
// with the process that held them.
#include "host/sdl/kiosk_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using host::sdl::KioskLock;

// Gives each test a new folder of its own, so its locks cannot meet those of another test or of a
// window that is really open.
class KioskLockFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the unique name over the six X's in place.
    char pattern[] = "/tmp/kp-kiosk-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

// The screen number after the dot is dropped, since the screens of one X server are one display,
// and "unix" counts as no host. An empty setting gives an empty name.
TEST(KioskLockNames, OneDisplayHasOneNameHoweverTheEnvironmentSpellsIt) {
  using host::sdl::x_display_lock_name;
  EXPECT_EQ(x_display_lock_name(":0"), "x-display-0");
  EXPECT_EQ(x_display_lock_name(":0.0"), "x-display-0");
  EXPECT_EQ(x_display_lock_name("unix:0"), "x-display-0");
  EXPECT_EQ(x_display_lock_name(":12.1"), "x-display-12");
  EXPECT_EQ(x_display_lock_name("otherhost:10.0"), "x-display-otherhost-10");
  EXPECT_EQ(x_display_lock_name(""), "");
  EXPECT_EQ(host::sdl::wayland_display_lock_name("wayland-0"), "wayland-display-wayland-0");
  EXPECT_EQ(host::sdl::wayland_display_lock_name(""), "");
}

TEST(KioskLockNames, NamesFromTheEnvironmentNeverLeaveTheFolder) {
  const std::string name = host::sdl::wayland_display_lock_name("/run/user/1000/../../../etc/wayland-0");
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(host::sdl::x_display_lock_name("a/b:0").find('/'), std::string::npos);
  // The limit leaves room for the prefix and ".lock" within the 255 bytes that common file systems
  // allow a file name.
  EXPECT_LE(host::sdl::wayland_display_lock_name(std::string(1000, 'w')).size(), 120u);
}

TEST_F(KioskLockFolder, ASecondLockOnADisplayIsRefusedWithTheHoldersPid) {
  KioskLock first;
  std::string message;
  ASSERT_EQ(first.take(folder_, {"wayland-display-wayland-1", "x-display-0"}, message), KioskLock::Outcome::Taken)
      << message;
  // flock's locks belong to the open file: a second open, even in this process, is refused.
  KioskLock second;
  EXPECT_EQ(second.take(folder_, {"x-display-0"}, message), KioskLock::Outcome::HeldElsewhere);
  EXPECT_EQ(message, "a child-proof window is already open on this display (process " + std::to_string(getpid()) +
                         "); only one may be open at a time");
  // Another display is free.
  EXPECT_EQ(second.take(folder_, {"x-display-1"}, message), KioskLock::Outcome::Taken) << message;
  // Let go of x-display-1 first, so that the last take starts with nothing held by either object.
  second.release();
  first.release();
  EXPECT_EQ(second.take(folder_, {"x-display-0"}, message), KioskLock::Outcome::Taken) << message;
}

TEST_F(KioskLockFolder, ARefusedLockLetsGoOfTheOnesItHadTaken) {
  KioskLock holder;
  std::string message;
  ASSERT_EQ(holder.take(folder_, {"x-display-0"}, message), KioskLock::Outcome::Taken);
  KioskLock refused;
  // The free name stands before the held one, so a lock that takes them in order already has the
  // first when the second is refused.
  EXPECT_EQ(refused.take(folder_, {"wayland-display-wayland-1", "x-display-0"}, message),
            KioskLock::Outcome::HeldElsewhere);
  // The refused lock is still in scope here, so its destructor cannot be what freed the Wayland
  // name.
  KioskLock other;
  EXPECT_EQ(other.take(folder_, {"wayland-display-wayland-1"}, message), KioskLock::Outcome::Taken) << message;
}

TEST_F(KioskLockFolder, ALockFileLeftByAKilledHolderLocksNothing) {
  // The child says over a pipe once it holds the lock; probing for it instead would race
  // with the child's own attempt.
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(held[0]);
    KioskLock lock;
    std::string message;
    const char outcome = lock.take(folder_, {"x-display-0"}, message) == KioskLock::Outcome::Taken ? 'y' : 'n';
    // _exit ends the child without running the destructors or the rest of the test program it
    // copied from the parent.
    if (write(held[1], &outcome, 1) != 1) _exit(1);
    pause();  // held until killed
    _exit(0);
  }
  // With the parent's copy of the write end closed, read() returns 0 if the child dies before it
  // writes; otherwise it would wait for ever.
  close(held[1]);
  char outcome = 0;
  const ssize_t got = read(held[0], &outcome, 1);
  close(held[0]);
  if (got != 1 || outcome != 'y') {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "the child did not take the lock";
  }
  KioskLock probe;
  std::string message;
  EXPECT_EQ(probe.take(folder_, {"x-display-0"}, message), KioskLock::Outcome::HeldElsewhere);
  EXPECT_NE(message.find("(process " + std::to_string(child) + ")"), std::string::npos) << message;
  kill(child, SIGKILL);
  // Waiting for the child's end matters: only then are its files surely closed and its lock gone,
  // ready for the last take.
  waitpid(child, nullptr, 0);
  // The file is still there, so the take below succeeds although nobody removed it.
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/keyboard-practice-kiosk-x-display-0.lock"));
  EXPECT_EQ(probe.take(folder_, {"x-display-0"}, message), KioskLock::Outcome::Taken) << message;
}

TEST_F(KioskLockFolder, ALinkPlantedInPlaceOfALockFileIsNotFollowed) {
  const std::string target = folder_ + "/target";
  // The link points at a file that does not exist. Opening through it to create the lock would
  // make that file, so its absence afterwards shows that the link was not followed.
  ASSERT_EQ(symlink(target.c_str(), (folder_ + "/keyboard-practice-kiosk-x-display-0.lock").c_str()), 0);
  KioskLock lock;
  std::string message;
  EXPECT_EQ(lock.take(folder_, {"x-display-0"}, message), KioskLock::Outcome::Failed);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace

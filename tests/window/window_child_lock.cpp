// The child-proof mode's lock on X: the window tells a GNOME desktop that it may take the
// keyboard (_XWAYLAND_MAY_GRAB_KEYBOARD, sent to the root window as Mutter expects), says
// whether the lock holds, and only one child-proof window is open on a display at a time.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/subprocess.h"
#include "window/desktop.h"
#include "window/screens.h"
#include "window/x_client.h"

namespace window_test {
namespace {

const std::vector<std::string> kiosk_arguments = {"--kiosk", "--instant", "--mute", "--clock", "10:00:00"};
// The kiosk's window fills the 1280 x 1024 screen: the picture twice, 112 pixels down.
constexpr Placement full_screen{2, 2, 0, 112};

// The overlay's rows in the full-screen window (the box 16 pixels below the picture's top, 48
// tall): window pixels there that differ from the screen magnified twice, and the white ones of
// the message's text.
struct BoxRows {
  int differing = 0;
  int white = 0;
};

BoxRows box_rows(const Picture& shot, const std::vector<uint32_t>& screen) {
  BoxRows rows;
  if (shot.width != 1280 || shot.height != 1024) return BoxRows{1, 0};
  for (int y = full_screen.top + 16; y < full_screen.top + 64; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const uint32_t expected = screen[static_cast<std::size_t>((y - full_screen.top) / 2) * 640 + x / 2];
      rows.differing += shot.at(x, y) != expected;
      rows.white += shot.at(x, y) == 0xFFFFFF && expected != 0xFFFFFF;
    }
  }
  return rows;
}

std::string window_title(Desktop& desktop, unsigned long window) {
  const auto name = desktop.xdotool({"getwindowname", std::to_string(window)});
  if (!name) return {};
  std::string title = *name;
  while (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

TEST(WindowChildLock, TheModeTellsTheDesktopTheWindowMayTakeTheKeyboardAndSaysTheLockHolds) {
  Desktop desktop(Desktop::Screen::WithWindowManager);
  RootMessages messages(desktop.display(), "_XWAYLAND_MAY_GRAB_KEYBOARD");
  Process& program = desktop.start_program(kiosk_arguments);
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  const auto message = messages.wait(patience);
  ASSERT_TRUE(message) << "no _XWAYLAND_MAY_GRAB_KEYBOARD message on the root window";
  EXPECT_EQ(message->window, window);
  EXPECT_EQ(message->first_word, 1);

  // An X server of its own honours the grab: the lock holds, and the parent is told.
  ASSERT_TRUE(file_comes_to_hold(program.error_path(), "keyboard-practice: child lock on: hold ESC for 3 seconds"))
      << program.standard_error();
  EXPECT_TRUE(keyboard_grabbed(desktop.display()));
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string title;
  while ((title = window_title(desktop, window)).find("Child lock on") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(title, "Keyboard practice - Child lock on: hold ESC for 3 seconds to end");
  // Over the picture for five seconds (the window is full screen: its title is not seen), then
  // gone, the machine's screen under it again.
  const std::vector<uint32_t> title_screen = test::run_keys("").screen();
  EXPECT_GT(
      box_rows(desktop.picture_when(window, [&](const Picture& p) { return box_rows(p, title_screen).white > 200; }),
               title_screen)
          .white,
      200)
      << "the lock's state is not shown over the picture";
  EXPECT_EQ(
      box_rows(desktop.picture_when(window, [&](const Picture& p) { return box_rows(p, title_screen).differing == 0; }),
               title_screen)
          .differing,
      0)
      << "the message did not go";
  ASSERT_TRUE(go_to_practice(desktop, window, full_screen));
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
}

TEST(WindowChildLock, ASecondChildProofWindowOnTheDisplayIsRefusedAndTheFirstGoesOn) {
  Desktop desktop(Desktop::Screen::WithWindowManager);
  Process& first = desktop.start_program(kiosk_arguments);
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << first.standard_error();
  ASSERT_TRUE(file_comes_to_hold(first.error_path(), "child lock on")) << first.standard_error();

  std::vector<std::string> argv = {program_path()};
  argv.insert(argv.end(), kiosk_arguments.begin(), kiosk_arguments.end());
  Process second(argv, desktop.environment(), desktop.directory(), desktop.directory());
  EXPECT_EQ(second.wait_for_exit(patience), std::optional<int>(2));
  EXPECT_NE(second.standard_error().find("a child-proof window is already open on this display (process " +
                                         std::to_string(first.pid()) + ")"),
            std::string::npos)
      << second.standard_error();

  // The first keeps its window, the keyboard and the focus.
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(keyboard_grabbed(desktop.display()));
  EXPECT_EQ(focused_window(desktop.display()), window);
  ASSERT_TRUE(go_to_practice(desktop, window, full_screen));
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << first.standard_error();
}

TEST(WindowChildLock, AChildProofWindowKilledOutrightLeavesNoLockBehind) {
  Desktop desktop(Desktop::Screen::WithWindowManager);
  Process& killed = desktop.start_program(kiosk_arguments);
  ASSERT_NE(desktop.wait_for_window(), 0u) << killed.standard_error();
  killed.send_signal(SIGKILL);
  ASSERT_EQ(killed.wait_for_exit(patience), std::optional<int>(128 + SIGKILL));

  Process& next = desktop.start_program(kiosk_arguments);
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << next.standard_error();
  EXPECT_TRUE(file_comes_to_hold(next.error_path(), "child lock on")) << next.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, full_screen));
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << next.standard_error();
}

}  // namespace
}  // namespace window_test

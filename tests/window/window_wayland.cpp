// The window on a Wayland desktop of its own (sway, headless): it shows itself natively,
// draws the machine's screen, goes full screen, records a session that replays headless, and
// in the child-proof mode holds the desktop's shortcuts back and covers the other monitors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/subprocess.h"
#include "window/screens.h"
#include "window/wayland_desktop.h"

namespace window_test {
namespace {

// sway runs this command for Super+Return, in its working folder (the scratch directory),
// unless a window holds its shortcuts back.
constexpr const char* super_return_binding = "bindsym Mod4+Return exec touch bound\n";

bool exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

bool comes_to_exist(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void press_super_return(WaylandDesktop& desktop) {
  desktop.key_down(evdev::left_super);
  desktop.key_down(evdev::enter);
  desktop.key_up(evdev::enter);
  desktop.key_up(evdev::left_super);
}

bool all_black(const Picture& picture) {
  if (picture.pixels.empty()) return false;
  for (const uint32_t pixel : picture.pixels) {
    if (pixel != 0) return false;
  }
  return true;
}

// The window at twice the screen's size, floating where sway put it (sway's configuration
// floats the program's windows, so that they keep the size they ask for).
constexpr auto twice_the_screen = [](const View& view) { return view.width == 1280 && view.height == 800; };

TEST(WindowWayland, TheWindowShowsNativelyAndDrawsWhatTheHeadlessRunnerDraws) {
  const std::vector<uint32_t> screen = test::run_keys("SPACE A").screen();
  WaylandDesktop desktop;
  // Nothing names the driver: with WAYLAND_DISPLAY set, Wayland comes first.
  Process& program = desktop.start_program({"--instant", "--mute", "--clock", "10:00:00"});
  const auto view = desktop.view_when(twice_the_screen);
  ASSERT_TRUE(view) << "no window of 1280 x 800 on the desktop; the program said:\n" << program.standard_error();
  EXPECT_EQ(view->app_id, "keyboard-practice");
  EXPECT_NE(view->title.find("Keyboard practice"), std::string::npos) << view->title;

  ASSERT_TRUE(shows_title(desktop.picture_when(*view, [](const Picture& p) { return shows_title(p, twice); }), twice))
      << program.standard_error();
  desktop.tap(evdev::space);
  const Picture shot =
      desktop.hold_key_until(*view, evdev::a, [&](const Picture& p) { return mismatches(p, screen, 2, 0, 0) == 0; });
  EXPECT_EQ(mismatches(shot, screen, 2, 0, 0), 0) << "the window is not the machine's screen magnified twice";
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
}

TEST(WindowWayland, F11GoesFullScreenAndBack) {
  WaylandDesktop desktop;
  Process& program = desktop.start_program({"--instant", "--mute", "--clock", "10:00:00"});
  const auto windowed = desktop.view_when(twice_the_screen);
  ASSERT_TRUE(windowed) << program.standard_error();
  ASSERT_TRUE(
      shows_title(desktop.picture_when(*windowed, [](const Picture& p) { return shows_title(p, twice); }), twice));

  desktop.tap(evdev::f11);
  const auto full =
      desktop.view_when([](const View& view) { return view.fullscreen && view.width == 1280 && view.height == 1024; });
  ASSERT_TRUE(full) << program.standard_error();
  // The whole output: the title screen at twice its size, letterboxed in black above and below
  // (sway may tell of the new size a frame before the window has drawn for it).
  const std::vector<uint32_t> title = test::run_keys("").screen();
  const auto letterboxed = [&](const Picture& p) {
    if (p.width != 1280 || p.height != 1024 || mismatches(p, title, 2, 0, 112) != 0) return false;
    for (int y = 0; y < 1024; y = y == 111 ? 912 : y + 1) {
      for (int x = 0; x < 1280; ++x) {
        if (p.at(x, y) != 0) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(letterboxed(desktop.picture_when(*full, letterboxed)));

  desktop.tap(evdev::f11);
  EXPECT_TRUE(desktop.view_when([](const View& view) {
    return !view.fullscreen && view.width == 1280 && view.height == 800;
  })) << program.standard_error();
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
}

TEST(WindowWayland, ARecordedSessionReplaysHeadlessToTheSameCalls) {
  WaylandDesktop desktop;
  const std::string script_path = desktop.path("session.txt");
  const std::string window_trace = desktop.path("window.jsonl");
  Process& program = desktop.start_program(
      {"--instant", "--mute", "--clock", "10:00:00", "--record", script_path, "--trace", window_trace});
  const auto view = desktop.view_when(twice_the_screen);
  ASSERT_TRUE(view) << program.standard_error();
  ASSERT_TRUE(shows_title(desktop.picture_when(*view, [](const Picture& p) { return shows_title(p, twice); }), twice));
  desktop.tap(evdev::space);
  ASSERT_TRUE(shows_keyboard_frame(
      desktop.picture_when(*view, [](const Picture& p) { return shows_keyboard_frame(p, twice); }), twice));
  const std::vector<uint32_t> after_a = test::run_keys("SPACE A").screen();
  desktop.hold_key_until(*view, evdev::a, [&](const Picture& p) { return glyph_area_shows(p, twice, after_a); });
  ASSERT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();

  const std::string script = test::read_file(script_path);
  ASSERT_NE(script.find("\ndown A\n"), std::string::npos) << script;
  const std::string replay_trace = desktop.path("replay.jsonl");
  const test::CommandResult replay =
      test::run_program_binary({"--headless", "--script", script_path, "--trace", replay_trace}, desktop.directory());
  EXPECT_EQ(replay.status, 1) << replay.err;
  const std::vector<std::string> window_calls = untimed(test::read_file(window_trace));
  ASSERT_GT(window_calls.size(), 100u);
  EXPECT_EQ(untimed(test::read_file(replay_trace)), window_calls);
}

TEST(WindowWayland, WithoutTheChildProofModeTheDesktopsShortcutsAct) {
  WaylandDesktop desktop(super_return_binding);
  Process& program = desktop.start_program({"--instant", "--mute", "--clock", "10:00:00"});
  const auto view = desktop.view_when(twice_the_screen);
  ASSERT_TRUE(view) << program.standard_error();
  ASSERT_TRUE(view->focused);
  press_super_return(desktop);
  EXPECT_TRUE(comes_to_exist(desktop.path("bound")));
  EXPECT_EQ(program.standard_error().find("child lock"), std::string::npos) << program.standard_error();
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
}

TEST(WindowWayland, TheChildProofModeHoldsTheDesktopsShortcutsBackUntilItEnds) {
  WaylandDesktop desktop(super_return_binding);
  const std::string script_path = desktop.path("session.txt");
  Process& program =
      desktop.start_program({"--kiosk", "--instant", "--mute", "--clock", "10:00:00", "--record", script_path});
  const auto view =
      desktop.view_when([](const View& v) { return v.fullscreen && v.width == 1280 && v.height == 1024; });
  ASSERT_TRUE(view) << program.standard_error();
  ASSERT_TRUE(file_comes_to_hold(program.error_path(), "child lock on: hold ESC for 3 seconds to end"))
      << program.standard_error();
  EXPECT_TRUE(desktop.view_when([](const View& v) { return v.title.find("Child lock on") != std::string::npos; }))
      << "the title does not tell of the lock";

  // Super+Return reaches the window (its RETURN is recorded) instead of sway's binding: sway
  // passes on no key that runs a binding, so the command did not run for this press.
  press_super_return(desktop);
  ASSERT_TRUE(file_comes_to_hold(script_path, "\ndown RETURN\n")) << test::read_file(script_path);
  EXPECT_FALSE(exists(desktop.path("bound")));
  // RETURN was the title's key: the practice screen, where a held ESC ends the program.
  const Placement full_screen{2, 2, 0, 112};
  ASSERT_TRUE(shows_keyboard_frame(
      desktop.picture_when(*view, [&](const Picture& p) { return shows_keyboard_frame(p, full_screen); }),
      full_screen));
  // One monitor: nothing to cover.
  for (const View& v : desktop.views()) EXPECT_EQ(v.title.find("cover"), std::string::npos) << v.title;

  ASSERT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
  press_super_return(desktop);
  EXPECT_TRUE(comes_to_exist(desktop.path("bound"))) << "the shortcut does not act after the toy ends";
}

TEST(WindowWayland, TheChildProofModeCoversEveryOtherMonitorBlack) {
  WaylandDesktop desktop("output HEADLESS-2 resolution 800x600 position 1280 0 bg #204080 solid_color\n");
  ASSERT_TRUE(desktop.swaymsg({"create_output"}));
  const auto second_output_shown = [&] {
    for (const Output& output : desktop.outputs()) {
      if (output.name == "HEADLESS-2" && output.width == 800) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!second_output_shown() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(second_output_shown());
  ASSERT_FALSE(all_black(desktop.output_picture("HEADLESS-2"))) << "the second output is black before any cover";

  Process& program = desktop.start_program({"--kiosk", "--instant", "--mute", "--clock", "10:00:00"});
  const auto cover = desktop.view_when([](const View& v) {
    return v.title.find("cover") != std::string::npos && v.output == "HEADLESS-2" && v.fullscreen;
  });
  ASSERT_TRUE(cover) << program.standard_error();
  EXPECT_EQ(cover->width, 800);
  EXPECT_EQ(cover->height, 600);
  const auto deadline_black = std::chrono::steady_clock::now() + patience;
  Picture second = desktop.output_picture("HEADLESS-2");
  while (!all_black(second) && std::chrono::steady_clock::now() < deadline_black) {
    std::this_thread::sleep_for(50ms);
    second = desktop.output_picture("HEADLESS-2");
  }
  EXPECT_TRUE(all_black(second)) << "the second output is not covered black";
  // The toy's own window stays on the first output, full screen, with the keyboard.
  const auto window = desktop.view_when([](const View& v) {
    return v.title.find("cover") == std::string::npos && v.output == "HEADLESS-1" && v.fullscreen && v.focused;
  });
  EXPECT_TRUE(window) << program.standard_error();
  ASSERT_TRUE(file_comes_to_hold(program.error_path(), "child lock on")) << program.standard_error();
  desktop.tap(evdev::space);
  const Placement full_screen{2, 2, 0, 112};
  ASSERT_TRUE(shows_keyboard_frame(
      desktop.picture_when(*window, [&](const Picture& p) { return shows_keyboard_frame(p, full_screen); }),
      full_screen));
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
}

}  // namespace
}  // namespace window_test

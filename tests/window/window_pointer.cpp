// The mouse on the legend, in the window (Xvfb has no touch): a button held on a label presses
// its key, anywhere else SPACE, with the calls of the same keys typed; and in the kiosk mode the
// ring that shows how long ESC must still be held, over the picture only: never in the
// machine's screen, the trace or the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/subprocess.h"
#include "window/desktop.h"
#include "window/screens.h"

namespace window_test {
namespace {

// The window pixel at the middle of a text cell, as xdotool's mousemove takes it.
std::vector<std::string> to_cell(unsigned long window, Placement at, int column, int row) {
  const int x = at.left + static_cast<int>(((column - 1) * cell_width + cell_width / 2) * at.scale_x);
  const int y = at.top + static_cast<int>(((row - 1) * cell_height + cell_height / 2) * at.scale_y);
  return {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)};
}

// Holds the left button on a cell until the window shows the screen, then lets it go.
Picture click_until(Desktop& desktop, unsigned long window, Placement at, int column, int row,
                    const std::vector<uint32_t>& screen) {
  std::vector<std::string> down = to_cell(window, at, column, row);
  down.insert(down.end(), {"mousedown", "1"});
  desktop.xdotool(down);
  const Picture shot =
      desktop.picture_when(window, [&](const Picture& p) { return mismatches(p, screen, 2, 0, at.top) == 0; });
  desktop.xdotool({"mouseup", "1"});
  return shot;
}

TEST(WindowPointer, ClicksOnTheLegendDrawItsKeysWithTheCallsOfTheKeys) {
  const std::vector<uint32_t> practice = test::run_keys("SPACE").screen();
  const std::vector<uint32_t> a = test::run_keys("SPACE A").screen();
  const std::vector<uint32_t> seven = test::run_keys("SPACE A KP7").screen();
  const std::vector<uint32_t> cleared = test::run_keys("SPACE A KP7 SPACE").screen();
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty()) << "Xvfb did not start";
  Process& program =
      desktop.start_program({"--instant", "--mute", "--clock", "10:00:00", "--trace", desktop.path("window.jsonl")});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  const Picture title = desktop.picture_when(window, [&](const Picture& p) { return shows_title(p, twice); });
  ASSERT_TRUE(shows_title(title, twice));

  // The title's ＥＳＣ is no label: SPACE, which starts practice. Then A's label (its left half),
  // the keypad's 7 (its right half), and the glyph area: SPACE, which clears the picture.
  EXPECT_EQ(mismatches(click_until(desktop, window, twice, 30, 18, practice), practice), 0) << "no practice screen";
  EXPECT_EQ(mismatches(click_until(desktop, window, twice, 9, 22, a), a), 0) << "A is not drawn";
  EXPECT_EQ(mismatches(click_until(desktop, window, twice, 65, 21, seven), seven), 0) << "KP7 is not drawn";
  EXPECT_EQ(mismatches(click_until(desktop, window, twice, 40, 8, cleared), cleared), 0)
      << "the picture is not cleared";
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();

  // Up to ESC, the calls of the same keys typed.
  const std::string keys_trace = desktop.path("keys.jsonl");
  const test::CommandResult keys = test::run_program_binary(
      {"--headless", "--clock", "10:00:00", "--keys", "SPACE A KP7 SPACE", "--trace", keys_trace}, desktop.directory());
  ASSERT_EQ(keys.status, 3) << keys.err;
  const std::vector<std::string> expected = untimed(test::read_file(keys_trace));
  const std::vector<std::string> shown = untimed(test::read_file(desktop.path("window.jsonl")));
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_GT(shown.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(shown[i], expected[i]) << "call " << i;
  EXPECT_EQ(shown[expected.size()], R"({"call":"getch","result":27})") << "the next call is ESC's";
}

// Full screen on the 1280 x 1024 desktop: the picture twice, 112 pixels down; the overlay's box
// (the ring alone) 16 pixels in from the picture's top right corner, 48 pixels square.
constexpr Placement full_screen{2, 2, 0, 112};
constexpr int box_left = 1280 - 16 - 48;
constexpr int box_top = 112 + 16;
constexpr int box_size = 48;
constexpr uint32_t ring_filled = 0xFFCC00;
constexpr uint32_t ring_track = 0x606060;

struct RingSeen {
  int filled = 0;
  int track = 0;
  int outside = 0;  // picture pixels outside the box that are not the machine's screen
};

RingSeen ring_in(const Picture& shot, const std::vector<uint32_t>& screen) {
  RingSeen seen;
  if (shot.width != 1280 || shot.height != 1024) {
    seen.outside = 1;
    return seen;
  }
  for (int y = full_screen.top; y < full_screen.top + 800; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const uint32_t pixel = shot.at(x, y);
      if (x >= box_left && x < box_left + box_size && y >= box_top && y < box_top + box_size) {
        seen.filled += pixel == ring_filled;
        seen.track += pixel == ring_track;
      } else {
        seen.outside += pixel != screen[static_cast<std::size_t>((y - full_screen.top) / 2) * 640 + x / 2];
      }
    }
  }
  return seen;
}

TEST(WindowPointer, TheKioskHoldRingFillsOverThePictureAndNowhereElse) {
  const std::vector<uint32_t> screen = test::run_keys("SPACE A").screen();
  Desktop desktop(Desktop::Screen::WithWindowManager);
  ASSERT_FALSE(desktop.display().empty());
  const std::string script_path = desktop.path("session.txt");
  const std::string window_trace = desktop.path("window.jsonl");
  Process& program = desktop.start_program(
      {"--kiosk", "--instant", "--mute", "--clock", "10:00:00", "--record", script_path, "--trace", window_trace});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, full_screen));
  // A click in the kiosk mode, with the pointer hidden, presses its key all the same.
  const Picture with_a = click_until(desktop, window, full_screen, 9, 22, screen);
  ASSERT_EQ(ring_in(with_a, screen).outside, 0) << "A is not drawn";
  EXPECT_EQ(ring_in(with_a, screen).filled, 0) << "a ring before any hold";

  // ESC held a moment: the ring shows, and goes with it; the picture under it comes back.
  desktop.key_down("Escape");
  const Picture held = desktop.picture_when(window, [&](const Picture& p) { return ring_in(p, screen).filled > 0; });
  desktop.key_up("Escape");
  const RingSeen first = ring_in(held, screen);
  EXPECT_GT(first.filled, 0) << "no ring while ESC is held";
  EXPECT_EQ(first.outside, 0) << "the ring reaches outside its corner";
  const Picture after =
      desktop.picture_when(window, [&](const Picture& p) { return mismatches(p, screen, 2, 0, full_screen.top) == 0; });
  EXPECT_EQ(mismatches(after, screen, 2, 0, full_screen.top), 0) << "the ring stayed, or its place was not redrawn";

  // Held on: the ring fills, picture after picture, until ESC goes in at three seconds.
  desktop.key_down("Escape");
  std::vector<RingSeen> seen;
  while (program.running()) {
    const Picture shot = desktop.picture(window);
    if (shot.pixels.empty()) break;  // the window has gone
    const RingSeen ring = ring_in(shot, screen);
    if (ring.filled > 0) seen.push_back(ring);
    if (seen.size() > 200) break;
    std::this_thread::sleep_for(50ms);
  }
  const std::optional<int> status = program.wait_for_exit(patience);
  desktop.key_up("Escape");
  EXPECT_EQ(status, std::optional<int>(1)) << program.standard_error();
  ASSERT_GE(seen.size(), 2u) << "the ring was not seen filling";
  EXPECT_GT(seen.back().filled, seen.front().filled) << "the ring does not fill";
  EXPECT_LT(seen.back().track, seen.front().track);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const RingSeen& ring) { return ring.outside == 0; }))
      << "the ring reaches outside its corner, or the picture changed under it";

  // Neither the recording nor the trace holds it: the recording replays to the window's calls,
  // and up to ESC to the machine's screen with A, as typing the keys leaves it.
  const std::string script = test::read_file(script_path);
  const std::string replay_trace = desktop.path("replay.jsonl");
  const test::CommandResult replay =
      test::run_program_binary({"--headless", "--script", script_path, "--trace", replay_trace}, desktop.directory());
  EXPECT_EQ(replay.status, 1) << replay.err;
  EXPECT_EQ(untimed(test::read_file(replay_trace)), untimed(test::read_file(window_trace)));
  const auto esc_at = script.find("\ndown ESC\n");
  ASSERT_NE(esc_at, std::string::npos) << script;
  EXPECT_EQ(test::run_script(script.substr(0, esc_at + 1)).screen(), screen);
}

}  // namespace
}  // namespace window_test

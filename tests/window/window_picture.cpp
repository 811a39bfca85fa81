// The window as a user sees it: started on a virtual desktop, keys typed with xdotool, the
// window's picture taken with xwd and held against the machine's own screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/subprocess.h"
#include "window/desktop.h"
#include "window/screens.h"

namespace window_test {
namespace {

constexpr uint32_t glyph_green = 0x00CC00;   // graphics colour 2, the letters' fill
constexpr uint32_t label_yellow = 0xFFFF00;  // the highlighted label's reverse yellow

// The machine's screen after SPACE at the title and A in practice, from a headless run.
std::vector<uint32_t> screen_after_space_and_a() { return test::run_keys("SPACE A").screen(); }

struct Region {
  int x = 0, y = 0, width = 0, height = 0;
};

// The glyph area and the label cell of A (column 9, row 22, two cells wide), in screen pixels.
constexpr Region glyph_area{180, 0, 258, 297};
constexpr Region label_of_a{(9 - 1) * cell_width, (22 - 1) * cell_height, 2 * cell_width, cell_height};

int count_in_screen(const std::vector<uint32_t>& screen, Region r, uint32_t colour) {
  int count = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) count += screen[y * 640 + x] == colour;
  }
  return count;
}

// Window pixels of the colour over a region of the screen.
int count_in_window(const Picture& shot, Region r, Placement at, uint32_t colour) {
  int count = 0;
  const int x0 = at.left + static_cast<int>(r.x * at.scale_x);
  const int x1 = at.left + static_cast<int>((r.x + r.width) * at.scale_x);
  const int y0 = at.top + static_cast<int>(r.y * at.scale_y);
  const int y1 = at.top + static_cast<int>((r.y + r.height) * at.scale_y);
  for (int y = y0; y < y1 && y < shot.height; ++y) {
    for (int x = x0; x < x1 && x < shot.width; ++x) count += shot.at(x, y) == colour;
  }
  return count;
}

// Window pixels outside the picture at (left, top) that are not black.
int lit_outside(const Picture& shot, int left, int top, int width, int height) {
  int lit = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool inside = x >= left && x < left + width && y >= top && y < top + height;
      lit += !inside && shot.at(x, y) != 0;
    }
  }
  return lit;
}

// The bytes each getch returned, in order, from a trace file.
std::vector<int> getch_results(const std::string& trace_path) {
  std::vector<int> results;
  const std::regex getch(R"re("call":"getch".*"result":(-?\d+))re");
  std::istringstream lines(test::read_file(trace_path));
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, getch)) results.push_back(std::stoi(match[1]));
  }
  return results;
}

// SPACE at the title, then 'a' once and again for each repeat while it was held, then ESC.
// ESC's byte is lost if it came while repeats filled the key buffer: the program ends on
// seeing ESC down in the key matrix all the same.
void expect_space_a_escape(const std::vector<int>& bytes) {
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.front(), ' ');
  EXPECT_EQ(bytes[1], 'a');
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i) EXPECT_EQ(bytes[i], 'a') << "byte " << i;
  EXPECT_TRUE(bytes.back() == 27 || bytes.back() == 'a') << bytes.back();
}

TEST(WindowPicture, ShowsTheGlyphAndTheLitLabelOfAHeldKeyAtTheLargestWholeScale) {
  const std::vector<uint32_t> screen = screen_after_space_and_a();
  ASSERT_GT(count_in_screen(screen, glyph_area, glyph_green), 5000) << "the headless reference shows no A";

  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty()) << "Xvfb did not start";
  Process& program = desktop.start_program({"--instant", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")},
                                           {{"SDL_AUDIODRIVER", "dummy"}});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();

  // A key for the title, then A, held while the program reads the key matrix.
  desktop.hold_key("space");
  desktop.key_down("a");
  const Picture shot =
      desktop.picture_when(window, [&](const Picture& p) { return mismatches(p, screen, 2, 0, 0) == 0; });
  desktop.key_up("a");

  // 1280 x 1024 desktop: twice 640 x 400 is the largest whole magnification that fits.
  ASSERT_EQ(shot.width, 1280);
  ASSERT_EQ(shot.height, 800);
  EXPECT_EQ(count_in_window(shot, glyph_area, twice, glyph_green),
            4 * count_in_screen(screen, glyph_area, glyph_green));
  EXPECT_GT(count_in_window(shot, label_of_a, twice, label_yellow), 4 * label_of_a.width * label_of_a.height / 2);
  EXPECT_EQ(mismatches(shot, screen, 2, 0, 0), 0) << "the window is not the machine's screen magnified twice";

  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
  expect_space_a_escape(getch_results(desktop.path("trace.jsonl")));
}

TEST(WindowPicture, ResizedWindowLetterboxesThePictureAtAWholeScale) {
  const std::vector<uint32_t> screen = screen_after_space_and_a();
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program = desktop.start_program({"--instant", "--mute", "--clock", "10:00:00"});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(desktop.xdotool({"windowmove", std::to_string(window), "0", "0"}));
  ASSERT_TRUE(desktop.xdotool({"windowsize", std::to_string(window), "1000", "1000"}));

  // 1000 x 1000 holds the picture once (not twice): centred, with black bars around it.
  const Placement once_centred{1, 1, 180, 300};
  ASSERT_TRUE(go_to_practice(desktop, window, once_centred));
  desktop.hold_key("a");
  const Picture shot = desktop.picture_when(window, [&](const Picture& p) {
    return p.width == 1000 && p.height == 1000 && mismatches(p, screen, 1, 180, 300) == 0;
  });
  ASSERT_EQ(shot.width, 1000);
  ASSERT_EQ(shot.height, 1000);
  EXPECT_EQ(mismatches(shot, screen, 1, 180, 300), 0);
  EXPECT_EQ(lit_outside(shot, 180, 300, 640, 400), 0);
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
}

TEST(WindowPicture, FourThreeAspectShowsPixelsOneAndAFifthTimesAsTall) {
  const std::vector<uint32_t> screen = screen_after_space_and_a();
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program =
      desktop.start_program({"--instant", "--mute", "--scale", "1", "--aspect", "4:3", "--clock", "10:00:00"});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();

  const Placement tall{1, 1.2, 0, 0};
  ASSERT_TRUE(go_to_practice(desktop, window, tall));
  desktop.hold_key("a");
  const int green = count_in_screen(screen, glyph_area, glyph_green);
  const Picture shot = desktop.picture_when(window, [&](const Picture& p) {
    return count_in_window(p, glyph_area, tall, glyph_green) > green && cell_middle(p, tall, 9, 22) == label_yellow;
  });
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 480);
  // Every row of the screen is shown once or twice, 1.2 times on average.
  EXPECT_NEAR(count_in_window(shot, glyph_area, tall, glyph_green), 1.2 * green, 0.02 * green);
  EXPECT_GT(count_in_window(shot, label_of_a, tall, label_yellow), label_of_a.width * label_of_a.height * 1.2 / 2);
  for (int y = 0; y < 480; ++y) {
    // Window row y shows screen row y / 1.2 (or a neighbour, at a rounding edge).
    const int source = y * 400 / 480;
    bool matched = false;
    for (int candidate = std::max(0, source - 1); candidate <= std::min(399, source + 1) && !matched; ++candidate) {
      bool same = true;
      for (int x = 0; x < 640 && same; ++x) same = shot.at(x, y) == screen[candidate * 640 + x];
      matched = same;
    }
    EXPECT_TRUE(matched) << "window row " << y;
    if (!matched) break;
  }
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
}

TEST(WindowKeys, F12IsTheWindowsOwnAndSavesAScreenshot) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program =
      desktop.start_program({"--instant", "--mute", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")},
                            {{"HOME", desktop.directory()}, {"XDG_CONFIG_HOME", ""}});  // no pictures folder
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(shows_title(desktop.picture_when(window, [](const Picture& p) { return shows_title(p, twice); }), twice));

  desktop.hold_key("F12");
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::smatch saved;
  std::string errors;
  const std::regex said("screenshot saved to (\\S+)\n");
  while (!std::regex_search(errors = program.standard_error(), saved, said) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(saved.empty()) << errors;
  const std::string path = saved[1];
  EXPECT_EQ(path.rfind(desktop.directory() + "/keyboard-practice-", 0), 0u) << path;
  const std::string png = test::read_file(path);
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\x90", 8)) << "IHDR: 640 x 400";

  // F12 gave the program no byte: the title still waits.
  ASSERT_TRUE(shows_title(desktop.picture(window), twice));
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
  EXPECT_EQ(getch_results(desktop.path("trace.jsonl")), (std::vector<int>{' ', 27}));
}

TEST(WindowKeys, HeldKeyRepeatsAsTheDesktopRepeatsIt) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program =
      desktop.start_program({"--instant", "--mute", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  // Held for longer than the X server's repeat delay (660 ms), so the desktop repeats it.
  desktop.hold_key("a", 1500ms);
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
  const std::vector<int> bytes = getch_results(desktop.path("trace.jsonl"));
  expect_space_a_escape(bytes);
  EXPECT_GE(std::count(bytes.begin(), bytes.end(), 'a'), 3) << "one press and its repeats";
}

TEST(WindowKeys, LosingTheFocusReleasesEveryKey) {
  const std::vector<uint32_t> screen_of_s = test::run_keys("SPACE S").screen();
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program = desktop.start_program({"--instant", "--mute", "--clock", "10:00:00"});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, twice));

  // A goes down in the window and up elsewhere: the window never sees it go up.
  desktop.key_down("a");
  ASSERT_GT(count_in_window(
                desktop.picture_when(
                    window, [](const Picture& p) { return count_in_window(p, glyph_area, twice, glyph_green) > 0; }),
                glyph_area, twice, glyph_green),
            0);
  ASSERT_TRUE(desktop.focus_nothing());
  desktop.key_up("a");
  ASSERT_TRUE(desktop.focus(window));

  // Were A still down, S would share its matrix group and neither would be shown.
  desktop.hold_key("s");
  const Picture shot =
      desktop.picture_when(window, [&](const Picture& p) { return mismatches(p, screen_of_s, 2, 0, 0) == 0; });
  EXPECT_EQ(mismatches(shot, screen_of_s, 2, 0, 0), 0) << "S was not shown alone";
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
}

TEST(WindowFullScreen, F11AndAltEnterToggleItAndNeverReachTheMachine) {
  const std::vector<uint32_t> screen = screen_after_space_and_a();
  Desktop desktop(Desktop::Screen::WithWindowManager);
  ASSERT_FALSE(desktop.display().empty());
  Process& program =
      desktop.start_program({"--instant", "--mute", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  desktop.hold_key("a");  // shorter than the repeat delay: one 'a'
  Picture shot = desktop.picture_when(window, [&](const Picture& p) { return mismatches(p, screen, 2, 0, 0) == 0; });
  ASSERT_EQ(mismatches(shot, screen, 2, 0, 0), 0);

  // The whole 1280 x 1024 screen: still twice, with bars above and below.
  desktop.hold_key("F11");
  shot = desktop.picture_when(
      window, [&](const Picture& p) { return p.height == 1024 && mismatches(p, screen, 2, 0, 112) == 0; });
  ASSERT_EQ(shot.width, 1280);
  ASSERT_EQ(shot.height, 1024);
  EXPECT_EQ(mismatches(shot, screen, 2, 0, 112), 0);
  EXPECT_EQ(lit_outside(shot, 0, 112, 1280, 800), 0);

  desktop.hold_key("F11");
  shot = desktop.picture_when(window,
                              [&](const Picture& p) { return p.height == 800 && mismatches(p, screen, 2, 0, 0) == 0; });
  EXPECT_EQ(shot.height, 800);
  EXPECT_EQ(mismatches(shot, screen, 2, 0, 0), 0);

  ASSERT_TRUE(desktop.xdotool({"keydown", "alt", "keydown", "Return", "keyup", "Return", "keyup", "alt"}));
  shot = desktop.picture_when(
      window, [&](const Picture& p) { return p.height == 1024 && mismatches(p, screen, 2, 0, 112) == 0; });
  EXPECT_EQ(shot.height, 1024) << "Alt+Enter toggles full screen too";
  EXPECT_EQ(mismatches(shot, screen, 2, 0, 112), 0) << "and the program saw no key: the glyph is still there";

  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
  // F11 and Alt+Enter never reached the key buffer (Alt is GRPH, which gives no byte).
  EXPECT_EQ(getch_results(desktop.path("trace.jsonl")), (std::vector<int>{' ', 'a', 27}));
}

TEST(WindowFullScreen, StartsOnTheWholeScreenWhenAsked) {
  Desktop desktop(Desktop::Screen::WithWindowManager);
  ASSERT_FALSE(desktop.display().empty());
  Process& program = desktop.start_program({"--fullscreen", "--instant", "--mute", "--clock", "10:00:00"});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  const Placement centred{2, 2, 0, 112};
  const Picture shot = desktop.picture_when(
      window, [&](const Picture& p) { return p.width == 1280 && p.height == 1024 && shows_title(p, centred); });
  EXPECT_EQ(shot.width, 1280);
  EXPECT_EQ(shot.height, 1024);
  EXPECT_TRUE(shows_title(shot, centred));
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
}

}  // namespace
}  // namespace window_test

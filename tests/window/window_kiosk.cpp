// The window's modes for small hands: main-row digits as the keypad's, and the kiosk mode.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/subprocess.h"
#include "window/desktop.h"
#include "window/screens.h"
#include "window/x_client.h"

namespace window_test {
namespace {

constexpr uint32_t label_yellow = 0xFFFF00;  // a lit label's reverse yellow

// Pixels of the colour in a screen's rectangle.
int count(const std::vector<uint32_t>& screen, int x0, int y0, int width, int height, uint32_t colour) {
  int n = 0;
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) n += screen[y * 640 + x] == colour;
  }
  return n;
}

// The X key code of the main row's 7 (evdev's AE07).
constexpr const char* main_row_seven = "16";

struct DigitCase {
  const char* name;
  bool option;
};

void PrintTo(const DigitCase& c, std::ostream* out) { *out << c.name; }

class MainRowSeven : public ::testing::TestWithParam<DigitCase> {};

// The main row's 7, held: the keypad's 7 with the option (its glyph, its lit label), nothing
// without it. A's glyph afterwards shows that the window took the 7 and what came of it.
TEST_P(MainRowSeven, LightsTheLegendsSevenOnlyWithDigitsAsKeypad) {
  const bool option = GetParam().option;
  const std::vector<uint32_t> seven = test::run_keys(option ? "SPACE KP7" : "SPACE 7").screen();
  const std::vector<uint32_t> then_a = test::run_keys(option ? "SPACE KP7 A" : "SPACE 7 A").screen();
  // The keypad's 7 (column 64, row 21 on the legend) and the glyph area, in screen pixels.
  const int label_x = (64 - 1) * cell_width, label_y = (21 - 1) * cell_height;
  ASSERT_EQ(count(seven, label_x, label_y, 2 * cell_width, cell_height, label_yellow) > 0, option);
  ASSERT_EQ(180 * 297 - count(seven, 180, 0, 258, 297, 0x000000) > 5000, option);

  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty()) << "Xvfb did not start";
  std::vector<std::string> arguments = {"--instant", "--mute",  "--clock",
                                        "10:00:00",  "--trace", desktop.path("t.jsonl")};
  if (option) arguments.push_back("--digits-as-keypad");
  Process& program = desktop.start_program(arguments);
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, twice));

  // The main row's 7 by its X key code: xdotool would type the keysym "7" on the keypad.
  desktop.key_down(main_row_seven);
  if (option) {
    const Picture shot = desktop.picture_when(window, [&](const Picture& p) { return mismatches(p, seven) == 0; });
    EXPECT_EQ(mismatches(shot, seven), 0) << "the keypad's 7 is not shown";
  }
  desktop.key_up(main_row_seven);
  desktop.hold_key("a");
  const Picture shot = desktop.picture_when(window, [&](const Picture& p) { return mismatches(p, then_a) == 0; });
  EXPECT_EQ(mismatches(shot, then_a), 0);
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();

  // The machine saw the keypad's 7 in its matrix (group 8, bit 2) only with the option.
  const std::string trace = test::read_file(desktop.path("t.jsonl"));
  ASSERT_NE(trace.find(R"("call":"key_group")"), std::string::npos) << "no matrix reads traced";
  const bool keypad_seen = trace.find(R"("group":8,"result":4)") != std::string::npos;
  EXPECT_EQ(keypad_seen, option);
}

INSTANTIATE_TEST_SUITE_P(Window, MainRowSeven,
                         ::testing::Values(DigitCase{"WithTheOption", true}, DigitCase{"Without", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The trace's getch results and how many lines were drawn after the last of them.
struct TraceSummary {
  std::vector<int> bytes;
  std::vector<double> times;
  int lines_after_last_getch = 0;
};

TraceSummary summarise(const std::string& trace) {
  TraceSummary summary;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(R"("call":"getch")") != std::string::npos) {
      const auto result = line.find(R"("result":)");
      const auto t = line.find(R"("t":)");
      summary.bytes.push_back(std::stoi(line.substr(result + 9)));
      summary.times.push_back(std::stod(line.substr(t + 4)));
      summary.lines_after_last_getch = 0;
    } else if (line.find(R"("call":"line")") != std::string::npos) {
      ++summary.lines_after_last_getch;
    }
  }
  return summary;
}

// A kiosk session on a desktop with a window manager, in practice.
class Kiosk : public ::testing::Test {
 protected:
  void start(bool kiosk) {
    ASSERT_FALSE(desktop_.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(window_manager_running(desktop_.display())) << "the window manager did not start";
    std::vector<std::string> arguments = {"--instant", "--mute",  "--clock",
                                          "10:00:00",  "--trace", desktop_.path("t.jsonl")};
    if (kiosk) arguments.push_back("--kiosk");
    program_ = &desktop_.start_program(arguments);
    window_ = desktop_.wait_for_window();
    ASSERT_NE(window_, 0u) << program_->standard_error();
    ASSERT_TRUE(go_to_practice(desktop_, window_, placement()));
  }
  // Kiosk windows fill the 1280 x 1024 screen: the picture twice, 112 pixels down.
  Placement placement() const { return Placement{2, 2, 0, kiosk_ ? 112 : 0}; }
  // A letter typed now is drawn: the window has taken every event before it. The key is
  // held until then, so that a program still playing a note sees it when it reads the matrix.
  bool letter_is_drawn(const std::string& key, const std::string& name, std::chrono::milliseconds timeout = patience) {
    const std::vector<uint32_t> screen = test::run_keys("SPACE " + name).screen();
    const Placement at = placement();
    auto shows = [&](const Picture& p) { return p.height >= at.top + 800 && glyph_area_shows(p, at, screen); };
    return shows(desktop_.hold_key_until(window_, key, shows, timeout));
  }

  bool kiosk_ = false;
  Desktop desktop_{Desktop::Screen::WithWindowManager};
  Process* program_ = nullptr;
  unsigned long window_ = 0;
};

enum class CloseBy { WindowManagersKey, NetCloseWindow, DeleteWindowMessage };

struct CloseCase {
  const char* name;
  CloseBy how;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class KioskClose : public Kiosk, public ::testing::WithParamInterface<CloseCase> {
 protected:
  void close() {
    switch (GetParam().how) {
      case CloseBy::WindowManagersKey:
        desktop_.xdotool({"key", "ctrl+alt+Escape"});  // the window manager's key for closing a window
        break;
      case CloseBy::NetCloseWindow: ASSERT_TRUE(send_net_close_window(desktop_.display(), window_)); break;
      case CloseBy::DeleteWindowMessage: ASSERT_TRUE(desktop_.close_window(window_)); break;
    }
  }
};

TEST_P(KioskClose, EndsTheProgramWithoutTheMode) {
  start(false);
  close();
  EXPECT_EQ(program_->wait_for_exit(patience), std::optional<int>(1)) << program_->standard_error();
}

TEST_P(KioskClose, IsIgnoredInTheModeButSignalsStillEndIt) {
  kiosk_ = true;
  start(true);
  close();
  // A letter after the request is drawn: the request came and went.
  EXPECT_TRUE(letter_is_drawn("b", "B"));
  EXPECT_TRUE(program_->running());
  program_->send_signal(SIGTERM);
  EXPECT_EQ(program_->wait_for_exit(patience), std::optional<int>(1)) << program_->standard_error();
}

INSTANTIATE_TEST_SUITE_P(Window, KioskClose,
                         ::testing::Values(CloseCase{"WindowManagersKey", CloseBy::WindowManagersKey},
                                           CloseCase{"NetCloseWindow", CloseBy::NetCloseWindow},
                                           CloseCase{"DeleteWindowMessage", CloseBy::DeleteWindowMessage}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(KioskKeyboard, AltTabReachesTheWindowManagerOnlyWithoutTheMode) {
  for (const bool kiosk : {false, true}) {
    SCOPED_TRACE(kiosk ? "kiosk" : "window");
    Desktop desktop(Desktop::Screen::WithWindowManager);
    ASSERT_TRUE(window_manager_running(desktop.display()));
    OtherWindow other(desktop.display());
    ASSERT_NE(other.id(), 0u);
    std::vector<std::string> arguments = {"--instant", "--mute", "--clock", "10:00:00"};
    if (kiosk) arguments.push_back("--kiosk");
    Process& program = desktop.start_program(arguments);
    const unsigned long window = desktop.wait_for_window();
    ASSERT_NE(window, 0u) << program.standard_error();
    const Placement at{2, 2, 0, kiosk ? 112 : 0};
    ASSERT_TRUE(go_to_practice(desktop, window, at));
    ASSERT_EQ(focused_window(desktop.display()), window);
    // Only the kiosk's window holds the keyboard: no other client can take it.
    EXPECT_EQ(keyboard_grabbed(desktop.display()), kiosk);

    desktop.xdotool({"key", "alt+Tab"});
    // Without the mode the focus moves; with it, it is still here after a while.
    const auto deadline = std::chrono::steady_clock::now() + (kiosk ? 2000ms : patience);
    while (focused_window(desktop.display()) == window && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(focused_window(desktop.display()) == window, kiosk);
    if (kiosk) {
      // The window took Alt+Tab (a letter after it is drawn) and kept the whole screen.
      const std::vector<uint32_t> b = test::run_keys("SPACE B").screen();
      const Picture shot = desktop.hold_key_until(
          window, "b", [&](const Picture& p) { return p.height == 1024 && glyph_area_shows(p, at, b); });
      EXPECT_EQ(shot.height, 1024);
    }
    program.send_signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1)) << program.standard_error();
  }
}

// ESC as a child presses it, then as a parent does: held alone for three seconds.
TEST_F(Kiosk, OnlyEscHeldAloneForThreeSecondsEndsIt) {
  kiosk_ = true;
  start(true);
  desktop_.hold_key("Escape", 300ms);
  EXPECT_TRUE(letter_is_drawn("a", "A"));
  // A palm: ESC with letters, ESC first and ESC last.
  desktop_.xdotool({"keydown", "Escape", "keydown", "q", "keydown", "w", "keyup", "q", "keyup", "w"});
  std::this_thread::sleep_for(3500ms);  // longer than the hold: it was cancelled, not paused
  desktop_.xdotool({"keyup", "Escape"});
  desktop_.xdotool({"keydown", "s", "keydown", "Escape"});
  desktop_.xdotool({"keyup", "s"});
  std::this_thread::sleep_for(3500ms);
  desktop_.xdotool({"keyup", "Escape"});
  EXPECT_TRUE(letter_is_drawn("c", "C"));
  ASSERT_TRUE(program_->running());

  desktop_.key_down("Escape");
  const auto status = program_->wait_for_exit(patience);
  desktop_.key_up("Escape");
  ASSERT_EQ(status, std::optional<int>(1)) << program_->standard_error();
  const TraceSummary trace = summarise(test::read_file(desktop_.path("t.jsonl")));
  ASSERT_GE(trace.bytes.size(), 3u);
  // One ESC only, three seconds or more after the C before it, and the farewell drawn after it.
  EXPECT_EQ(std::count(trace.bytes.begin(), trace.bytes.end(), 27), 1);
  EXPECT_EQ(trace.bytes.back(), 27);
  EXPECT_EQ(trace.bytes[trace.bytes.size() - 2], 'c');
  // Measured from the first C of the run before ESC: C was held until drawn, so the desktop
  // may have repeated it, and a repeat may be read after ESC went down.
  std::size_t first_c = trace.bytes.size() - 2;
  while (first_c > 0 && trace.bytes[first_c - 1] == 'c') --first_c;
  EXPECT_GE(trace.times.back() - trace.times[first_c], 3000.0);
  EXPECT_GT(trace.lines_after_last_getch, 100);
}

TEST_F(Kiosk, OnTheTitleALongEscStartsPracticeAndASecondOneEndsIt) {
  kiosk_ = true;
  Desktop& desktop = desktop_;
  ASSERT_TRUE(window_manager_running(desktop.display()));
  program_ = &desktop.start_program({"--instant", "--mute", "--clock", "10:00:00", "--kiosk"});
  window_ = desktop.wait_for_window();
  ASSERT_NE(window_, 0u);
  const Placement at = placement();
  ASSERT_TRUE(shows_title(desktop.picture_when(window_, [&](const Picture& p) { return shows_title(p, at); }), at));
  desktop.hold_key("Escape", 300ms);  // short: the title stays
  desktop.key_down("Escape");
  const Picture practice = desktop.picture_when(window_, [&](const Picture& p) { return shows_keyboard_frame(p, at); });
  desktop.key_up("Escape");
  ASSERT_TRUE(shows_keyboard_frame(practice, at));
  EXPECT_TRUE(program_->running());
  desktop.key_down("Escape");
  EXPECT_EQ(program_->wait_for_exit(patience), std::optional<int>(1));
  desktop.key_up("Escape");
}

// A minute of a child's mashing, ESC taps and the desktop's shortcuts among the letters:
// the program is still there, and still draws.
TEST_F(Kiosk, AMinuteOfMashingWithEscTapsDoesNotEndIt) {
  kiosk_ = true;
  start(true);
  const std::vector<std::vector<std::string>> strokes = {
      {"key", "--delay", "30", "a", "s", "Escape", "d"},
      {"keydown", "Escape", "keydown", "f", "keydown", "g", "keyup", "f", "keyup", "g", "keyup", "Escape"},
      {"key", "--delay", "20", "q", "w", "e", "r", "t", "y", "KP_7", "KP_1"},
      {"key", "alt+Tab", "ctrl+alt+Escape", "F11", "F12", "alt+Return", "super"},
      {"keydown", "h", "keydown", "Escape", "keyup", "h", "keyup", "Escape"},
      {"key", "--delay", "10", "z", "x", "Escape", "c", "v", "b", "Escape", "Escape"},
  };
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (std::size_t i = 0; std::chrono::steady_clock::now() < until && program_->running(); ++i) {
    desktop_.xdotool(strokes[i % strokes.size()]);
  }
  ASSERT_TRUE(program_->running()) << program_->standard_error();
  // The key buffer may still be full of the mashing's keys (a full buffer loses a keystroke):
  // M, held, is read from the matrix by the pass of any byte still in it.
  EXPECT_TRUE(letter_is_drawn("m", "M"));
  // Nothing saved by F12, and the window kept the whole screen.
  const Picture shot = desktop_.picture(window_);
  EXPECT_EQ(shot.height, 1024);
  EXPECT_FALSE(program_->standard_error().find("screenshot") != std::string::npos) << program_->standard_error();
  program_->send_signal(SIGINT);
  EXPECT_EQ(program_->wait_for_exit(patience), std::optional<int>(1));
}

}  // namespace
}  // namespace window_test

// The window's modes for small hands: main-row digits as the keypad's, and the kiosk mode.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "window/desktop.h"
#include "window/screens.h"

namespace window_test {
namespace {

constexpr uint32_t label_yellow = 0xFFFF00;  // a lit label's reverse yellow

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Window pixels (the screen twice at the top left) that differ from the screen.
int mismatches(const Picture& shot, const std::vector<uint32_t>& screen) {
  if (shot.width < 1280 || shot.height < 800) return 1280 * 800;
  int wrong = 0;
  for (int y = 0; y < 800; ++y) {
    for (int x = 0; x < 1280; ++x) wrong += shot.at(x, y) != screen[(y / 2) * 640 + x / 2];
  }
  return wrong;
}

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
  std::vector<std::string> arguments = {"--instant", "--mute", "--clock", "10:00:00", "--trace", desktop.path("t.jsonl")};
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
  desktop.hold_key("Escape");
  EXPECT_EQ(program.wait_for_exit(20s), std::optional<int>(1)) << program.standard_error();

  // The machine saw the keypad's 7 in its matrix (group 8, bit 2) only with the option.
  const std::string trace = read_text(desktop.path("t.jsonl"));
  ASSERT_NE(trace.find(R"("call":"key_group")"), std::string::npos) << "no matrix reads traced";
  const bool keypad_seen = trace.find(R"("group":8,"result":4)") != std::string::npos;
  EXPECT_EQ(keypad_seen, option);
}

INSTANTIATE_TEST_SUITE_P(Window, MainRowSeven,
                         ::testing::Values(DigitCase{"WithTheOption", true}, DigitCase{"Without", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace window_test

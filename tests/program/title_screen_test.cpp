// The title screen: its byte stream, the stair of boxes and the three lines as the monitor
// shows them, and the wait for any key.
#include "show/title_screen.h"

#include <gtest/gtest.h>

#include "machine/machine_state.h"
#include "machine/palette.h"
#include "support/program_run.h"

namespace {

using test::ProgramRun;

machine::TextColour box_colour(int i) {
  // BoxColor (i mod 7) + 1: 1 blue, 2 red, 3 magenta, 4 green, 5 cyan, 6 yellow, 7 white.
  constexpr machine::TextColour by_box_color[8] = {
      machine::TextColour::Black, machine::TextColour::Blue, machine::TextColour::Red,    machine::TextColour::Magenta,
      machine::TextColour::Green, machine::TextColour::Cyan, machine::TextColour::Yellow, machine::TextColour::White};
  return by_box_color[i % 7 + 1];
}

// clang-format off
const std::string line_1 = " \x8A\x79\x82\xB5\x82\xA2\x83\x4C\x81\x5B\x83\x7B\x81\x5B\x83\x68\x97\xFB\x8F\x4B\x82\xC5\x82\xB7\x81\x42         \n";
const std::string line_2 = " \x89\xBD\x82\xA9\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x8E\x6E\x82\xDF\x82\xDC\x82\xB5\x82\xE5\x82\xA4\x81\x42     \n";
const std::string line_3 = " \x8F\x49\x97\xB9\x82\xB7\x82\xE9\x82\xC9\x82\xCD\x82\x64\x82\x72\x82\x62\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xDC\x82\xB7\x81\x42 \n";
// clang-format on

TEST(TitleScreen, WritesTheStairAndTheLinesThenWaitsForAKey) {
  const ProgramRun run = test::run_keys("");
  const int start = run.find("cleardevice", run.find("speaker_off")) + 1;
  std::string expected = "\033[2J";
  for (int i = 1; i <= 15; ++i) {
    static const char* emitters[8] = {"",           "\033[7;34m", "\033[7;31m", "\033[7;35m",
                                      "\033[7;32m", "\033[7;36m", "\033[7;33m", "\033[7;37m"};
    expected += emitters[i % 7 + 1];
    for (int row = i; row < i + 5; ++row) {
      expected += "\033[" + std::to_string(row) + ";" + std::to_string(i) + "H" + std::string(40, ' ');
    }
    expected += "\033[m";
  }
  expected += "\033[7;33m\033[16;17H" + line_1 + "\033[5;7;35m\033[17;17H" + line_2 + "\033[18;17H" + line_3;
  EXPECT_EQ(test::printed(run, start), expected);
  EXPECT_EQ(run.outcome.end, host::ProgramOutcome::End::ScriptEnded);  // waiting for its key
}

TEST(TitleScreen, ShowsFifteenBoxesAndThreeColouredLines) {
  const ProgramRun run = test::run_keys("");
  machine::inspect(*run.machine, [](const machine::TextPlane& text, const auto&, const auto&) {
    // Boxes 1 to 14 show their top row and left column; box 15 stands whole in red.
    for (int i = 1; i <= 14; ++i) {
      const auto& corner = text.cell(i - 1, i - 1).attribute;
      EXPECT_TRUE(corner.reverse) << "box " << i;
      EXPECT_EQ(corner.colour, box_colour(i)) << "box " << i;
      EXPECT_EQ(text.cell(i - 1 + 39, i - 1).attribute.colour, box_colour(i)) << "box " << i << " top right";
    }
    for (int row = 15; row <= 19; ++row) {
      for (int column = 15; column <= 54; ++column) {
        const bool in_line = row >= 16 && row <= 18 && column >= 17 && column <= 52;
        const auto& attribute = text.cell(column - 1, row - 1).attribute;
        EXPECT_TRUE(attribute.reverse) << column << "," << row;
        if (!in_line) {
          EXPECT_EQ(attribute.colour, machine::TextColour::Red) << column << "," << row;
        }
        if (in_line && row == 16) {
          EXPECT_EQ(attribute.colour, machine::TextColour::Yellow) << column;
          EXPECT_FALSE(attribute.blink) << column;
        }
        if (in_line && row > 16) {
          EXPECT_EQ(attribute.colour, machine::TextColour::Magenta) << column << "," << row;
          EXPECT_TRUE(attribute.blink) << column << "," << row;
        }
      }
    }
    // Nothing beyond the front box: right of column 54 on its rows, and below row 19.
    EXPECT_FALSE(text.cell(55, 16).attribute.reverse);
    EXPECT_FALSE(text.cell(20, 20).attribute.reverse);
  });
}

TEST(TitleScreen, BlinkingLinesAlternateWithSolidBlocks) {
  // Phases of 533 ms: the blinking text is hidden one phase in four, leaving a magenta block.
  const uint32_t magenta = machine::text_rgb(machine::TextColour::Magenta);
  auto magenta_share = [&](const std::vector<uint32_t>& screen) {
    int count = 0;
    for (int y = 16 * 16; y < 17 * 16; ++y) {
      for (int x = 16 * 8; x < 52 * 8; ++x) count += screen[y * 640 + x] == magenta;
    }
    return count;
  };
  // The opening (second 0) ends at 800 ms; 2 x 533 - 800 later is phase 2 (shown), 3 x 533 phase 3 (hidden).
  const ProgramRun run = test::run_script("wait 1100\nshot shown\nwait 600\nshot hidden\n");
  const int shown = magenta_share(run.shots.at("shown"));
  const int hidden = magenta_share(run.shots.at("hidden"));
  EXPECT_EQ(hidden, 16 * 36 * 8);  // the whole band is a block
  EXPECT_LT(shown, hidden);
  EXPECT_GT(shown, hidden / 2);
}

TEST(TitleScreen, AnyKeyStartsPracticeEscToo) {
  const ProgramRun run = test::run_keys("ESC");
  EXPECT_EQ(run.outcome.end, host::ProgramOutcome::End::ScriptEnded);  // no end: the practice loop waits
  // The keyboard frame was painted after the title's key; the text plane had been cleared first.
  machine::inspect(*run.machine, [](const machine::TextPlane& text, const auto&, const auto&) {
    EXPECT_FALSE(text.cell(14, 14).attribute.reverse);  // box 15's corner is gone
    EXPECT_TRUE(text.cell(5, 19).attribute.reverse);    // the frame's corner
  });
}

}  // namespace

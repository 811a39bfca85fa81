// The program's spine: start-up in order, the graphics start failure, the practice
// screen's layout and the end after ESC.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/machine_state.h"
#include "machine/palette.h"
#include "pc98_driver.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "support/program_run.h"

namespace {

using test::ProgramRun;

// Checks the program from start to exit, mostly by running it on a key script and then reading its
// recorded calls, its composed screen or the machine's planes. cell_pixel samples the screen for
// the frame test: column 6, row 20 is the pixel at 44, 312. The order tests look for their steps
// as a subsequence, so other calls may stand between them, while the graphics failure test
// compares the whole trace. The driver, colour and fillpoly tests call the platform functions
// directly on a SessionFixture; those that draw register the driver before initgraph.
uint32_t cell_pixel(const std::vector<uint32_t>& screen, int column, int row) {
  // A pixel in the middle of a blank's cell: columns and rows are 1-based.
  return screen[((row - 1) * 16 + 8) * 640 + (column - 1) * 8 + 4];
}

TEST(Program, GraphicsStartFailureWritesOneLineAndExits1) {
  auto config = test::default_config();
  config.graphics = machine::GraphicsHardware::None;
  const ProgramRun run = test::run_keys("", config);
  // Compares the full call list, so an extra call after the failure, such as cleardevice or line,
  // fails the test too. The -2 from graphresult is the code handed to grapherrormsg.
  const std::vector<std::string> expected = {
      R"({"call":"printf","t":0,"bytes":"1b5b3e3568"})",
      R"({"call":"printf","t":0,"bytes":"1b5b3e3168"})",
      R"({"call":"registerbgidriver","t":0,"result":1})",
      R"({"call":"initgraph","t":0,"driver":0,"path":" "})",
      R"({"call":"graphresult","t":0,"result":-2})",
      R"({"call":"grapherrormsg","t":0,"code":-2,"result":"Graphics hardware not detected"})",
      R"({"call":"printf","t":0,"bytes":"537461727467726170683a4772617068696373206861726477617265206e6f742064657465637465640a"})",
      R"({"call":"exit","t":0,"status":1})",
  };
  EXPECT_EQ(run.lines(), expected);
  EXPECT_EQ(run.outcome.end, host::ProgramOutcome::End::Exited);
  EXPECT_EQ(run.outcome.status, 1);
  EXPECT_FALSE(run.outcome.graphics_started);
  // The line stands on the text plane, and nothing was restored.
  machine::inspect(*run.machine, [](const machine::TextPlane& text, const auto&, const auto&) {
    std::string row1;
    // cell counts from 0, unlike the 1-based columns of cell_pixel. The 41 cells are the 11
    // characters of the prefix plus the 30 of the error text.
    for (int column = 0; column < 41; ++column) row1 += static_cast<char>(text.cell(column, 0).code);
    EXPECT_EQ(row1, "Startgraph:Graphics hardware not detected");
    EXPECT_FALSE(text.cursor_visible);
    EXPECT_FALSE(text.function_row_visible);
    return 0;
  });
}

TEST(Program, DamagedDriverImageIsRefused) {
  test::SessionFixture session;
  // The intact image must register first; otherwise the refusals below would prove nothing about
  // the damage.
  EXPECT_GE(platform::registerbgidriver(platform::pc98_driver), 0);
  std::vector<unsigned char> copy(platform::pc98_driver, platform::pc98_driver + platform::pc98_driver_size);
  for (std::size_t i = 0; i < copy.size(); i += 7) {
    auto damaged = copy;
    // Flips one bit in a fresh copy, so each image differs from the good one in a single byte. The
    // step of 7 spreads the samples over the whole image, starting at byte 0.
    damaged[i] ^= 0x10;
    EXPECT_LT(platform::registerbgidriver(damaged.data()), 0) << "byte " << i;
  }
  EXPECT_LT(platform::registerbgidriver(nullptr), 0);
}

TEST(Program, StartsInOrderUpToThePracticeScreen) {
  const ProgramRun run = test::run_keys("SPACE");
  // main's steps, each found after the one before.
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"printf", "\033[>5h"}, {"printf", "\033[>1h"}, {"registerbgidriver", ""}, {"initgraph", ""},
      {"graphresult", ""},    {"cleardevice", ""},   {"time_of_day", ""},       {"speaker_off", ""},
      {"cleardevice", ""},    {"printf", "\033[2J"}, {"getch", ""},             {"printf", "\033[2J"},
      {"printf", "\033[m"},   {"printf", "\033[7;35m"}, {"printf", "\033[20;6H"}, {"printf", "\033[7;36m"},
      {"gotoxy", ""},         {"printf", "\033[7;36m"}, {"gotoxy", ""},
  };
  // clang-format on
  int at = 0;
  for (const auto& [name, bytes] : steps) {
    for (;;) {
      at = run.find(name, at);
      ASSERT_GE(at, 0) << "missing " << name << " " << bytes;
      // Empty bytes accept any call of that name; otherwise the bytes must match too, or the
      // search moves on to the next such call.
      if (bytes.empty() || test::bytes_field(run.calls[at], "bytes") == bytes) break;
      ++at;
    }
    // Starts the next search after the match, so repeated steps such as the two cleardevice calls
    // each need a call of their own.
    ++at;
  }
  EXPECT_EQ(run.outcome.end, host::ProgramOutcome::End::ScriptEnded);  // main never returns by itself
  EXPECT_EQ(run.find("exit"), -1);
}

TEST(Program, PracticeScreenShowsTheMagentaKeyboardFrame) {
  const ProgramRun run = test::run_keys("SPACE");
  const auto screen = run.screen();
  const uint32_t magenta = machine::text_rgb(machine::TextColour::Magenta);
  // Blank cells of the frame (no label on them) and the cells just outside it.
  for (auto [column, row] : {std::pair{6, 20}, {71, 20}, {6, 25}, {71, 25}, {50, 22}, {7, 21}}) {
    EXPECT_EQ(cell_pixel(screen, column, row), magenta) << column << "," << row;
  }
  // With the list above, this pins the frame's left, right and top edges: columns 6 and 71 are
  // magenta where 5 and 72 are black, and row 19 is black above row 20.
  for (auto [column, row] : {std::pair{5, 20}, {72, 20}, {6, 19}, {71, 19}, {5, 25}, {72, 25}}) {
    EXPECT_EQ(cell_pixel(screen, column, row), 0u) << column << "," << row;
  }
}

TEST(Program, EscEndsWithTheFarewellAndRestoresTheConsole) {
  const ProgramRun run = test::run_keys("SPACE ESC");
  ASSERT_EQ(run.outcome.end, host::ProgramOutcome::End::Exited);
  EXPECT_EQ(run.outcome.status, 1);
  // After the ESC pass's matrix read: clear, farewell show, then the console restored.
  int at = run.find("key_group", run.find("getch", run.find("getch") + 1));
  ASSERT_GE(at, 0);
  const std::vector<std::string> order = {"\033[2J", "cleardevice", "time_of_day", "line",        "speaker_off",
                                          "\033[m",  "\033[>1l",    "\033[>5l",    "cleardevice", "exit"};
  for (const std::string& step : order) {
    for (;;) {
      ++at;
      ASSERT_LT(at, static_cast<int>(run.calls.size())) << "missing " << step;
      const auto& call = run.calls[at];
      if (call.name == step || (call.name == "printf" && test::bytes_field(call, "bytes") == step)) break;
    }
  }
  // The search stops on the exit entry, so this proves that no call follows it.
  EXPECT_EQ(at, static_cast<int>(run.calls.size()) - 1);
  // The graphics plane ends empty, the text plane shows only the function-key row, the cursor is back.
  machine::inspect(
      *run.machine, [](const machine::TextPlane& text, const machine::GraphicsPlane& graphics, const auto&) {
        EXPECT_EQ(std::count_if(graphics.data(), graphics.data() + 640 * 400, [](uint8_t p) { return p != 0; }), 0);
        EXPECT_TRUE(text.cursor_visible);
        EXPECT_TRUE(text.function_row_visible);
        return 0;
      });
}

TEST(Program, EightColourMachineDrawsColourModEight) {
  auto config = test::default_config();
  config.graphics = machine::GraphicsHardware::Colour8;
  test::SessionFixture session(config);
  ASSERT_GE(platform::registerbgidriver(platform::pc98_driver), 0);
  int16_t driver = 0;
  int16_t mode = 0;
  platform::initgraph(&driver, &mode, " ");
  ASSERT_EQ(platform::graphresult(), 0);
  for (const int16_t colour : {int16_t{0}, int16_t{7}, int16_t{8}, int16_t{10}, int16_t{15}}) {
    platform::setcolor(colour);
    // x equals the colour, so each colour lands on its own pixel and can be read back alone: 10 %
    // 8 = 2 and 15 % 8 = 7.
    platform::line(colour, 0, colour, 0);  // one pixel at x = colour
  }
  machine::inspect(session.machine(), [](const auto&, const machine::GraphicsPlane& graphics, const auto&) {
    EXPECT_EQ(graphics.pixel(7, 0), 7);
    EXPECT_EQ(graphics.pixel(8, 0), 0);
    EXPECT_EQ(graphics.pixel(10, 0), 2);
    EXPECT_EQ(graphics.pixel(15, 0), 7);
    return 0;
  });
}

TEST(Program, FillpolyWithTooFewVerticesDrawsNothing) {
  test::SessionFixture session;
  platform::registerbgidriver(platform::pc98_driver);
  int16_t driver = 0;
  int16_t mode = 0;
  platform::initgraph(&driver, &mode, " ");
  const platform::Point points[2] = {{10, 10}, {20, 20}};
  // Colour 2 is not 0, so any pixel filled with it would show up in the count below.
  platform::setfillstyle(1, 2);
  platform::fillpoly(1, points);
  platform::fillpoly(0, points);
  platform::fillpoly(-5, points);
  // Two points are still fewer than the three a polygon needs, and here there is no array to read
  // them from.
  platform::fillpoly(2, nullptr);
  machine::inspect(session.machine(), [](const auto&, const machine::GraphicsPlane& graphics, const auto&) {
    EXPECT_EQ(std::count_if(graphics.data(), graphics.data() + 640 * 400, [](uint8_t p) { return p != 0; }), 0);
    return 0;
  });
}

}  // namespace

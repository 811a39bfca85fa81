// The escape emitters, cursor moves, blank runs and boxes: the exact bytes each writes,
// one output call at a time, and what the console shows for them.
#include <gtest/gtest.h>

#include "machine/machine_state.h"
#include "platform/console.h"
#include "support/program_run.h"
#include "text/escapes.h"
#include "text/paint_box.h"

namespace {

// One row of the emitter table. The emit pointer takes no arguments and returns nothing, so
// functions with parameters, such as move_cursor, need a test of their own.
struct EmitterCase {
  const char* name;
  void (*emit)();
  const char* bytes;
};

TEST(TextLayer, EachEmitterWritesItsSequenceInOneCall) {
  // clang-format off
  const EmitterCase cases[] = {
      {"cursor_off", program::cursor_off, "\033[>5h"},     {"cursor_on", program::cursor_on, "\033[>5l"},
      {"function_row_off", program::function_row_off, "\033[>1h"}, {"function_row_on", program::function_row_on, "\033[>1l"},
      {"clear_text", program::clear_text, "\033[2J"},      {"attr_reset", program::attr_reset, "\033[m"},
      {"attr_blue", program::attr_blue, "\033[7;34m"},     {"attr_red", program::attr_red, "\033[7;31m"},
      {"attr_magenta", program::attr_magenta, "\033[7;35m"}, {"attr_green", program::attr_green, "\033[7;32m"},
      {"attr_cyan", program::attr_cyan, "\033[7;36m"},     {"attr_yellow", program::attr_yellow, "\033[7;33m"},
      {"attr_white", program::attr_white, "\033[7;37m"},   {"attr_blink_magenta", program::attr_blink_magenta, "\033[5;7;35m"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A new session for each row starts a new recording, so calls from earlier rows cannot add to
    // the count below.
    test::SessionFixture session;
    c.emit();
    // printed() joins the bytes of all printf calls, so a sequence split over two writes would
    // still compare equal there; the call count catches that. ASSERT leaves the whole test at the
    // first failing row.
    ASSERT_EQ(session.calls().size(), 1u) << c.name;
    EXPECT_EQ(session.printed(), c.bytes) << c.name;
  }
}

TEST(TextLayer, MoveCursorPutsTheRowFirst) {
  test::SessionFixture session;
  program::move_cursor(17, 16);
  // The arguments are column then row, but the escape sequence carries row then column, both
  // counted from 1. The machine counts from 0, so column 17 and row 16 are stored as 16 and 15.
  EXPECT_EQ(session.printed(), "\033[16;17H");
  EXPECT_EQ(machine::inspect(session.machine(),
                             [](const auto& text, const auto&, const auto&) {
                               return std::pair{text.cursor_column, text.cursor_row};
                             }),
            (std::pair{16, 15}));
}

TEST(TextLayer, PrintBlanksWritesOneCallPerBlank) {
  // The negative count must behave like zero: std::max turns -1 into 0 expected calls and an empty
  // string, while 3 expects three calls of one blank each.
  for (int count : {-1, 0, 1, 3}) {
    test::SessionFixture session;
    program::print_blanks(static_cast<int16_t>(count));
    EXPECT_EQ(session.calls().size(), static_cast<std::size_t>(std::max(count, 0))) << count;
    EXPECT_EQ(session.printed(), std::string(std::max(count, 0), ' ')) << count;
  }
}

TEST(TextLayer, PaintBoxByteStream) {
  struct Case {
    int column, row, width, height, colour;
    std::string expected;
  };
  // Expected stream for a box at column 6, row 20, 66 wide and 6 high: the colour once, then a
  // move and 66 blanks for each row up to 20 + 6 - 1 = 25, then one reset.
  std::string keyboard_frame = "\033[7;35m";
  for (int row = 20; row <= 25; ++row) keyboard_frame += "\033[" + std::to_string(row) + ";6H" + std::string(66, ' ');
  keyboard_frame += "\033[m";
  // The colour number is not the last digit of the escape code: 1 gives 34, 2 gives 31, 3 gives 35
  // and 7 gives 37. Even a box without rows still sets and resets its attribute.
  const Case cases[] = {
      {6, 20, 66, 6, 3, keyboard_frame},
      {3, 4, 5, 0, 1, "\033[7;34m\033[m"},                    // height 0
      {3, 4, 0, 2, 7, "\033[7;37m\033[4;3H\033[5;3H\033[m"},  // width 0: the moves only
      {1, 1, 2, 1, 2, "\033[7;31m\033[1;1H  \033[m"},
  };
  for (const auto& c : cases) {
    test::SessionFixture session;
    program::paint_box(static_cast<int16_t>(c.column), static_cast<int16_t>(c.row), static_cast<int16_t>(c.width),
                       static_cast<int16_t>(c.height), static_cast<program::BoxColor>(c.colour));
    EXPECT_EQ(session.printed(), c.expected) << c.column << "," << c.row << " " << c.width << "x" << c.height;
  }
}

TEST(TextLayer, KeyboardFrameCoversColumns6To71OfRows20To25AndTextAfterIsNormal) {
  test::SessionFixture session;
  // The box reaches down to row 25 and the loop checks the visible cells there, so the function
  // row is switched off before painting.
  program::function_row_off();
  program::paint_box(6, 20, 66, 6, 3);
  program::move_cursor(1, 1);
  platform::printf("x");
  machine::inspect(session.machine(), [](const machine::TextPlane& text, const auto&, const auto&) {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        // Cells count from 0: columns 6 to 71 become 5 to 70, and rows 20 to 25 become 19 to 24,
        // where the loop's own end serves as the lower edge.
        const bool inside = row >= 19 && column >= 5 && column <= 70;
        const auto& attribute = text.visible_cell(column, row).attribute;
        EXPECT_EQ(attribute.reverse, inside) << column << "," << row;
        if (inside) {
          EXPECT_EQ(attribute.colour, machine::TextColour::Magenta);
        }
      }
    }
    EXPECT_EQ(text.cell(0, 0).code, 'x');
    // The x lands outside the box, so a default attribute here shows that paint_box left neither
    // reverse nor colour switched on for later text.
    EXPECT_EQ(text.cell(0, 0).attribute, machine::TextAttribute{});
    return 0;
  });
}

}  // namespace

/*
 * Tests how ConsoleDriver turns a stream of text, control bytes, escape sequences and Shift-JIS
 * pairs into the cells, cursor and visibility flags of a TextPlane. A typical test writes bytes to
 * the driver and then reads the plane, often as a row of text made by shape. Escape sequences and
 * move_cursor count rows and columns from 1, while the plane and the expected positions count from
 * 0. The driver keeps state between writes, such as an unfinished sequence, a waiting lead byte or
 * a pending wrap, so many cases check what the next byte does to it. The global operator new is
 * replaced here to count allocations for the last test.
 */
#include "machine/console_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Counts allocations, to show that ordinary text and escapes are handled without any.
namespace {
// Initialised at compile time, so allocations made before main are counted properly too. Readers
// compare two values, because gtest and the containers add to it as well.
std::size_t allocation_count = 0;
}  // namespace

// Replaces the allocator of the whole test program. A size of zero asks for one byte, since
// malloc(0) may return null, which would be taken for lack of memory here. As the memory comes
// from malloc, the operators delete below must use free.
void* operator new(std::size_t size) {
  ++allocation_count;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// GCC takes the replaced pair for a mismatch of new and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
// The compiler may call this sized form instead of the plain one, so both must be replaced.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace machine {

// Readable failure messages for cells and attributes.
void PrintTo(const TextAttribute& attribute, std::ostream* out) {
  *out << "colour " << static_cast<int>(attribute.colour) << (attribute.reverse ? " reverse" : "")
       << (attribute.blink ? " blink" : "") << (attribute.underline ? " underline" : "")
       << (attribute.secret ? " secret" : "") << (attribute.vertical_line ? " vertical-line" : "");
}

// gtest finds PrintTo through the namespace of the argument's type, so it has to stand in machine
// and not in the unnamed namespace. The kinds array is indexed by the enum value and must keep the
// order of CellKind.
void PrintTo(const TextCell& cell, std::ostream* out) {
  constexpr const char* kinds[] = {"single", "left half", "right half"};
  *out << "{code 0x" << std::hex << cell.code << std::dec << ", " << kinds[static_cast<int>(cell.kind)] << ", ";
  PrintTo(cell.attribute, out);
  *out << "}";
}

namespace {

// The plane's own 0-based limits, 79 and 24, for bounds checks and for looking at a neighbouring
// cell.
constexpr int last_column = TextPlane::columns - 1;
constexpr int last_row = TextPlane::rows - 1;

// Shift-JIS text; kept apart because a hex escape would swallow a following letter.
const std::string kan = "\x8a\xbf";     // 漢, JIS 0x3441
const std::string ji = "\x8e\x9a";      // 字, JIS 0x3B7A
const std::string a_kana = "\x82\xa0";  // あ, JIS 0x2422

// Counts from 0 with the column first, the reverse of the order in a cursor sequence, where the
// row comes first.
struct Position {
  int column = 0;  // 0-based
  int row = 0;
  bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& position) {
  return out << "(" << position.column << "," << position.row << ")";
}

// Names a parameterised case after its `name` field.
struct ByName {
  // A template, so that it serves any case struct with a name field. gtest accepts letters, digits
  // and underscores in such names and refuses duplicates.
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test_case) const {
    return std::string(test_case.param.name);
  }
};

Position cursor(const TextPlane& plane) { return {plane.cursor_column, plane.cursor_row}; }

// A row's cells as text: single-byte characters as they are, halves as '<' and '>'.
std::string shape(const TextPlane& plane, int row, int first_column = 0, int count = TextPlane::columns) {
  // 漢 followed by a blank reads as "<> ". An untouched cell reads as a space, so attributes and
  // codes of double-byte characters need checks of their own.
  std::string text;
  for (int column = first_column; column < first_column + count; ++column) {
    const TextCell& cell = plane.cell(column, row);
    if (cell.kind == CellKind::LeftHalf) {
      text += '<';
    } else if (cell.kind == CellKind::RightHalf) {
      text += '>';
    } else {
      text += static_cast<char>(cell.code);
    }
  }
  return text;
}

// Compares whole cells, so a space that carries a colour or a reverse flag does not count as
// blank.
bool is_blank(const TextPlane& plane) {
  for (int row = 0; row < TextPlane::rows; ++row) {
    for (int column = 0; column < TextPlane::columns; ++column) {
      if (plane.cell(column, row) != TextCell{}) return false;
    }
  }
  return true;
}

// Every half of a double-byte character sits next to its partner: same code, same attribute.
::testing::AssertionResult halves_paired(const TextPlane& plane) {
  for (int row = 0; row < TextPlane::rows; ++row) {
    for (int column = 0; column < TextPlane::columns; ++column) {
      const TextCell& cell = plane.cell(column, row);
      if (cell.kind == CellKind::LeftHalf) {
        // The column test comes first, so that column + 1 is not read past the end of the row.
        const bool paired = column < last_column && plane.cell(column + 1, row).kind == CellKind::RightHalf &&
                            plane.cell(column + 1, row).code == cell.code &&
                            plane.cell(column + 1, row).attribute == cell.attribute;
        if (!paired) return ::testing::AssertionFailure() << "left half without partner at " << column << "," << row;
      }
      // The kind is enough here, because code and attribute were compared when the left half was
      // visited.
      if (cell.kind == CellKind::RightHalf && (column == 0 || plane.cell(column - 1, row).kind != CellKind::LeftHalf)) {
        return ::testing::AssertionFailure() << "right half without partner at " << column << "," << row;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_state(const TextPlane& a, const ConsoleDriver& driver_a, const TextPlane& b,
                                      const ConsoleDriver& driver_b) {
  for (int row = 0; row < TextPlane::rows; ++row) {
    for (int column = 0; column < TextPlane::columns; ++column) {
      if (a.cell(column, row) != b.cell(column, row)) {
        return ::testing::AssertionFailure() << "cells differ at " << column << "," << row;
      }
    }
  }
  if (cursor(a) != cursor(b)) return ::testing::AssertionFailure() << cursor(a) << " vs " << cursor(b);
  if (a.cursor_visible != b.cursor_visible || a.function_row_visible != b.function_row_visible) {
    return ::testing::AssertionFailure() << "cursor or function-row visibility differs";
  }
  // An attribute that differs would show in the cells only after the next character, so it is
  // compared directly.
  if (driver_a.attribute() != driver_b.attribute()) return ::testing::AssertionFailure() << "attribute differs";
  return ::testing::AssertionSuccess();
}

class Console : public ::testing::Test {
 protected:
  void write(std::string_view text) { driver.write(text); }

  TextPlane plane;
  // Declared after plane because members are built in this order and the driver needs the plane.
  ConsoleDriver driver{plane};
};

// --- Bytes split across writes -------------------------------------------------------

// Escapes, double-byte characters, a wrap and a scroll, so that every state the parser
// keeps between writes is crossed by some split point.
std::string mixed_bytes() {
  // The first 字 fills columns 78 and 79 of row 3, and the second has to wrap from column 80. The
  // lead byte 0x82 stands in a literal of its own, as the following "1" would otherwise become
  // part of the hex escape; as a byte it is no valid trail, so the lead is dropped and the "1" is
  // printed. Z and ! at the last cell cause the scroll.
  return "\033[2J\033[>1h\033[5;7;35mAB" + kan + "\033[m\033[3;78H" + ji + ji + "\r\n\tX\xb1\033[0;32m" + a_kana +
         "\x82"
         "1\033[>5h\033[25;80HZ!\033Q\033[7;36m" +
         kan + "\033[?7h\033[1;1Hxy\033[1;2H\033[K";
}

// Pins down what one write gives. The split tests compare only against such a write, so without
// this test they would also pass if all writes were wrong in the same way.
TEST(ConsoleSplit, WholeWriteReachesTheExpectedScreen) {
  TextPlane plane;
  ConsoleDriver driver{plane};
  driver.write(mixed_bytes());
  // "Z" went into row 25, column 80; "!" wrapped and scrolled everything up a row.
  EXPECT_EQ(shape(plane, 1, 77, 3), "<> ");  // 字 at columns 78-79, moved up from row 3
  EXPECT_EQ(shape(plane, 2, 0, 2), "<>");    // the second 字 did not fit at column 80
  EXPECT_EQ(shape(plane, 3, 8, 5), "X\xb1<>1");
  EXPECT_EQ(shape(plane, 23, 79, 1), "Z");
  EXPECT_EQ(shape(plane, 24, 0, 4), "!<> ");
  EXPECT_EQ(plane.cell(1, 24).attribute, (TextAttribute{.colour = TextColour::Cyan, .reverse = true}));
  EXPECT_EQ(shape(plane, 0), "x" + std::string(79, ' '));  // erased from column 2 last
  // Function row and cursor were hidden by the two sequences with the > marker, and the later ?7h
  // changed neither.
  EXPECT_FALSE(plane.cursor_visible);
  EXPECT_FALSE(plane.function_row_visible);
  EXPECT_EQ(cursor(plane), (Position{1, 0}));
}

// Two split points make three writes, some of them empty when the points coincide or lie at an
// end. A sequence can thus be cut twice, and an empty write must change nothing.
TEST(ConsoleSplit, EveryTwoSplitPointsGiveTheSameScreenAsOneWrite) {
  const std::string bytes = mixed_bytes();
  TextPlane whole_plane;
  ConsoleDriver whole{whole_plane};
  whole.write(bytes);

  const std::string_view view = bytes;
  for (std::size_t first = 0; first <= view.size(); ++first) {
    for (std::size_t second = first; second <= view.size(); ++second) {
      TextPlane plane;
      ConsoleDriver driver{plane};
      driver.write(view.substr(0, first));
      driver.write(view.substr(first, second - first));
      driver.write(view.substr(second));
      ASSERT_TRUE(same_state(plane, driver, whole_plane, whole)) << "split at " << first << " and " << second;
    }
  }
}

// Three pieces cannot cut a long sequence between all its bytes; single bytes can.
TEST(ConsoleSplit, OneByteAtATimeGivesTheSameScreenAsOneWrite) {
  const std::string bytes = mixed_bytes();
  TextPlane whole_plane;
  ConsoleDriver whole{whole_plane};
  whole.write(bytes);

  TextPlane plane;
  ConsoleDriver driver{plane};
  for (const char byte : bytes) driver.write(std::string_view(&byte, 1));
  EXPECT_TRUE(same_state(plane, driver, whole_plane, whole));
}

// --- Cursor movement ------------------------------------------------------------------

struct MoveCase {
  // The expected position is where the cursor ends after starting from {9, 4}, so a dropped
  // sequence expects {9, 4} again.
  std::string_view name;
  std::string bytes;
  Position expected;
};

class CursorSequence : public Console, public ::testing::WithParamInterface<MoveCase> {};

// The blank plane matters as much as the position: a dropped sequence must not leave its remaining
// bytes on screen as text.
TEST_P(CursorSequence, MovesFromColumn10Row5) {
  driver.move_cursor(10, 5);
  write(GetParam().bytes);
  EXPECT_EQ(cursor(plane), GetParam().expected);
  EXPECT_TRUE(is_blank(plane));
}

// ESC[5;10H is row 5, column 10, and so {9, 4}. A missing or zero number counts as 1, and numbers
// past the edge stop at the edge. 4294967297 is 2^32 + 1 and would turn into column 1 if it
// wrapped in 32 bits, so it has to saturate. The save and restore case returns to the start, and
// forty semicolons give more parameters than are accepted.
INSTANTIATE_TEST_SUITE_P(
    Console, CursorSequence,
    ::testing::Values(
        MoveCase{"Home", "\033[H", {0, 0}}, MoveCase{"RowThenColumn", "\033[5;10H", {9, 4}},
        MoveCase{"OtherPlace", "\033[17;3H", {2, 16}}, MoveCase{"MissingRow", "\033[;10H", {9, 0}},
        MoveCase{"MissingColumn", "\033[5;H", {0, 4}}, MoveCase{"RowOnly", "\033[5H", {0, 4}},
        MoveCase{"Zeros", "\033[0;0H", {0, 0}}, MoveCase{"LastCell", "\033[25;80H", {79, 24}},
        MoveCase{"ClampedBelowAndRight", "\033[26;81H", {79, 24}},
        MoveCase{"HugeRowSaturates", "\033[99999999999999999999999;3H", {2, 24}},
        MoveCase{"HugeColumnSaturates", "\033[2;4294967297H", {79, 1}},
        MoveCase{"ExtraParameterIgnored", "\033[2;3;4H", {2, 1}}, MoveCase{"FinalF", "\033[7;12f", {11, 6}},
        MoveCase{"Up", "\033[3A", {9, 1}}, MoveCase{"UpByDefault", "\033[A", {9, 3}},
        MoveCase{"UpZeroIsOne", "\033[0A", {9, 3}}, MoveCase{"UpClamped", "\033[9A", {9, 0}},
        MoveCase{"Down", "\033[2B", {9, 6}}, MoveCase{"DownClamped", "\033[99B", {9, 24}},
        MoveCase{"Right", "\033[5C", {14, 4}}, MoveCase{"RightClamped", "\033[99C", {79, 4}},
        MoveCase{"Left", "\033[4D", {5, 4}}, MoveCase{"LeftClamped", "\033[99D", {0, 4}},
        MoveCase{"SaveRestore", "\033[s\033[1;1H\033[u", {9, 4}},
        MoveCase{"PrivateMarkerDropped", "\033[?3;3H", {9, 4}}, MoveCase{"FunctionMarkerDropped", "\033[>3;3H", {9, 4}},
        MoveCase{"MarkerNotFirstDropped", "\033[3;>3H", {9, 4}}, MoveCase{"IntermediateDropped", "\033[3 H", {9, 4}},
        MoveCase{"SubParameterDropped", "\033[3:3H", {9, 4}},
        MoveCase{"TooManyParametersDropped", "\033[" + std::string(40, ';') + "H", {9, 4}},
        MoveCase{"UnknownFinalDropped", "\033[3;3X", {9, 4}}),
    ByName{});

struct ControlCase {
  std::string_view name;
  Position start;  // 1-based, as move_cursor takes it
  std::string bytes;
  Position expected;
};

class ControlByte : public Console, public ::testing::WithParamInterface<ControlCase> {};

// Unlike the sequences above, these are single bytes below 0x20 or 0x7F, and the start differs by
// case to reach the edges.
TEST_P(ControlByte, MovesTheCursorAndWritesNothing) {
  driver.move_cursor(GetParam().start.column, GetParam().start.row);
  write(GetParam().bytes);
  EXPECT_EQ(cursor(plane), GetParam().expected);
  EXPECT_TRUE(is_blank(plane));
}

// Tab stops lie eight columns apart: from column 1 the cursor goes to index 8, while from column
// 73 the next stop would be index 80, so it halts at 79. Line feed also returns to the first
// column. Moving right at the edge does not wrap. The NUL case needs a string built with a length,
// since a literal would end at the NUL and test nothing.
INSTANTIATE_TEST_SUITE_P(
    Console, ControlByte,
    ::testing::Values(
        ControlCase{"LineFeedIsNewLine", {10, 5}, "\n", {0, 5}}, ControlCase{"CarriageReturn", {10, 5}, "\r", {0, 4}},
        ControlCase{"Backspace", {10, 5}, "\b", {8, 4}}, ControlCase{"BackspaceAtLeftEdge", {1, 5}, "\b", {0, 4}},
        ControlCase{"TabFromColumn1", {1, 1}, "\t", {8, 0}}, ControlCase{"TabFromColumn8", {8, 1}, "\t", {8, 0}},
        ControlCase{"TabFromColumn9", {9, 1}, "\t", {16, 0}}, ControlCase{"TabNearRightEdge", {73, 1}, "\t", {79, 0}},
        ControlCase{"TabAtRightEdge", {80, 1}, "\t", {79, 0}}, ControlCase{"Up", {10, 5}, "\x0b", {9, 3}},
        ControlCase{"UpAtTop", {10, 1}, "\x0b", {9, 0}}, ControlCase{"Right", {10, 5}, "\x0c", {10, 4}},
        ControlCase{"RightAtRightEdge", {80, 5}, "\x0c", {79, 4}}, ControlCase{"Home", {10, 5}, "\x1e", {0, 0}},
        ControlCase{"ClearScreen", {10, 5}, "\x1a", {0, 0}}, ControlCase{"BeepIgnored", {10, 5}, "\x07", {9, 4}},
        ControlCase{"NulDropped", {10, 5}, std::string(1, '\0'), {9, 4}},
        ControlCase{"OtherControlsDropped", {10, 5}, "\x01\x02\x0e\x0f\x10\x1c\x1d\x1f\x7f", {9, 4}}),
    ByName{});

// move_cursor ignores a bad position as a whole, even if just one coordinate is wrong, whereas
// ESC[26;81H is pulled back to the last cell. The two corners afterwards show that the limits
// themselves are accepted.
TEST_F(Console, MoveCursorIgnoresPositionsOutsideTheScreen) {
  driver.move_cursor(10, 5);
  for (const Position outside : {Position{0, 0}, Position{0, 5}, Position{10, 0}, Position{81, 5}, Position{10, 26},
                                 Position{-1, 5}, Position{10, -3}, Position{81, 26}}) {
    driver.move_cursor(outside.column, outside.row);
    EXPECT_EQ(cursor(plane), (Position{9, 4})) << "move to " << outside;
  }
  driver.move_cursor(80, 25);
  EXPECT_EQ(cursor(plane), (Position{79, 24}));
  driver.move_cursor(1, 1);
  EXPECT_EQ(cursor(plane), (Position{0, 0}));
}

// Each single byte alone: a character is written where the cursor is; any other byte
// that does not move the cursor leaves the plane untouched.
TEST(ConsoleBytes, EachByteIsACharacterOrChangesNoCell) {
  // These bytes move the cursor on their own and are covered by the ControlByte cases.
  const std::string_view moving = "\n\r\b\t\x0b\x0c\x1e\x1a";
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<uint8_t>(value);
    if (moving.find(static_cast<char>(byte)) != std::string_view::npos) continue;
    // A new plane and driver for each value, since an ESC or a lead byte stays pending and would
    // swallow the next one.
    TextPlane plane;
    ConsoleDriver driver{plane};
    driver.move_cursor(10, 5);
    driver.write(std::span<const uint8_t>(&byte, 1));
    // ASCII and half-width katakana. A lone lead byte or ESC falls outside and must show nothing
    // yet. For a space the cell equals a blank one, so the cursor check is what proves it was
    // written.
    const bool printable = (byte >= 0x20 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xDF);
    if (printable) {
      EXPECT_EQ(plane.cell(9, 4), (TextCell{byte, CellKind::Single, {}})) << "byte " << value;
      EXPECT_EQ(cursor(plane), (Position{10, 4})) << "byte " << value;
    } else {
      EXPECT_TRUE(is_blank(plane)) << "byte " << value;
      EXPECT_EQ(cursor(plane), (Position{9, 4})) << "byte " << value;
    }
  }
}

// --- Wrap and scroll ------------------------------------------------------------------

TEST_F(Console, CharacterInColumn80LeavesTheCursorThereUntilTheNextCharacter) {
  // Eighty characters fill row 1 exactly. The wrap is held back, so a full line does not by itself
  // start a new one.
  write(std::string(80, 'A'));
  EXPECT_EQ(cursor(plane), (Position{79, 0}));
  EXPECT_EQ(shape(plane, 1), std::string(80, ' '));
  // The wrap happens now, before B is placed, so B does not overwrite column 80.
  write("B");
  EXPECT_EQ(shape(plane, 0), std::string(80, 'A'));
  EXPECT_EQ(shape(plane, 1, 0, 2), "B ");
  EXPECT_EQ(cursor(plane), (Position{1, 1}));
}

struct PendingWrapCase {
  std::string_view name;
  // Either bytes for the driver or the word move_cursor, which the test body takes as a request to
  // call that method.
  std::string after_column_80;  // written after 80 characters on row 1
  Position expected;
  std::string_view row_1;  // the first two cells of rows 1 to 3 afterwards
  std::string_view row_2;
  std::string_view row_3;
};

class PendingWrap : public Console, public ::testing::WithParamInterface<PendingWrapCase> {};

TEST_P(PendingWrap, IsResolvedOrCancelledByWhatFollows) {
  write(std::string(80, 'A'));
  const std::string& after = GetParam().after_column_80;
  // move_cursor has no byte form, hence the marker word. C lands on row 5, outside the three rows
  // compared, so rows 2 and 3 must stay blank.
  if (after == "move_cursor") {
    driver.move_cursor(1, 5);
    write("C");
  } else {
    write(after);
  }
  EXPECT_EQ(cursor(plane), GetParam().expected);
  EXPECT_EQ(shape(plane, 0, 0, 2), GetParam().row_1);
  EXPECT_EQ(shape(plane, 1, 0, 2), GetParam().row_2);
  EXPECT_EQ(shape(plane, 2, 0, 2), GetParam().row_3);
  EXPECT_TRUE(halves_paired(plane));
}

// Line feed uses up the pending wrap: B appears on row 2, and would be on row 3 if both the wrap
// and the line feed moved down. Carriage return and cursor moves cancel the wrap, while a change
// of attribute keeps it.
INSTANTIATE_TEST_SUITE_P(
    Console, PendingWrap,
    ::testing::Values(PendingWrapCase{"LineFeedMovesOneLineOnly", "\nB", {1, 1}, "AA", "B ", "  "},
                      PendingWrapCase{"CarriageReturnStaysOnTheLine", "\rX", {1, 0}, "XA", "  ", "  "},
                      PendingWrapCase{"MoveCursorCancels", "move_cursor", {1, 4}, "AA", "  ", "  "},
                      PendingWrapCase{"CursorSequenceCancels", "\033[3;1HC", {1, 2}, "AA", "  ", "C "},
                      PendingWrapCase{"AttributeKeepsIt", "\033[7;36mB", {1, 1}, "AA", "B ", "  "},
                      PendingWrapCase{"DoubleByteWraps", kan, {2, 1}, "AA", "<>", "  "}),
    ByName{});

// After 79 characters one column is left, and a double-byte character is not split over two rows.
// The unused cell stays blank and 漢 starts the next row.
TEST_F(Console, DoubleByteCharacterThatDoesNotFitAtColumn80StartsTheNextLine) {
  write(std::string(79, 'A') + kan);
  EXPECT_EQ(shape(plane, 0, 78, 2), "A ");  // column 80 stays blank
  EXPECT_EQ(shape(plane, 1, 0, 3), "<> ");
  EXPECT_EQ(plane.cell(0, 1).code, 0x3441);
  EXPECT_EQ(cursor(plane), (Position{2, 1}));
}

// Here both halves fit, and the cursor stays on the right half with the wrap pending. B must go to
// the next row and leave that half intact.
TEST_F(Console, DoubleByteCharacterInColumns79And80WrapsWithTheNextCharacter) {
  write(std::string(78, 'A') + kan);
  EXPECT_EQ(shape(plane, 0, 77, 3), "A<>");
  EXPECT_EQ(cursor(plane), (Position{79, 0}));
  write("B");
  EXPECT_EQ(shape(plane, 0, 77, 3), "A<>");
  EXPECT_EQ(shape(plane, 1, 0, 2), "B ");
  EXPECT_EQ(cursor(plane), (Position{1, 1}));
}

// With the function row shown, text scrolls within rows 1 to 24; with it hidden, row 25 takes part
// as well.
struct ScrollCase {
  std::string_view name;
  std::string function_row;  // the escape that shows or hides it
  int bottom_row = 0;        // 1-based: where a line feed scrolls
};

class Scroll : public Console, public ::testing::WithParamInterface<ScrollCase> {
 protected:
  // Row r (1-based) starts with the letter 'a' + r - 1.
  void mark_rows() {
    // Gives rows 1 to 25 the letters a to y, so that any shifted row can be recognised. Each row
    // gets one character in column 1, so marking causes no wrap or scroll.
    for (int row = 1; row <= TextPlane::rows; ++row) {
      driver.move_cursor(1, row);
      write(std::string(1, static_cast<char>('a' + row - 1)));
    }
  }
};

TEST_P(Scroll, LineFeedOnTheBottomRowScrollsTheRowsAbove) {
  const int bottom = GetParam().bottom_row;
  write(GetParam().function_row);
  mark_rows();
  driver.move_cursor(5, bottom);
  write("\n");
  EXPECT_EQ(cursor(plane), (Position{0, bottom - 1}));
  // Row r now holds the letter that row r + 1 had, so row 1 starts with b.
  for (int row = 1; row < bottom; ++row) {
    EXPECT_EQ(shape(plane, row - 1, 0, 1), std::string(1, static_cast<char>('a' + row))) << "row " << row;
  }
  EXPECT_EQ(shape(plane, bottom - 1), std::string(80, ' ')) << "the new bottom row";
  // Rows under the scrolled area keep their letter: with the function row shown, row 25 still
  // starts with y. With it hidden the loop has nothing to check.
  for (int row = bottom + 1; row <= TextPlane::rows; ++row) {
    EXPECT_EQ(shape(plane, row - 1, 0, 1), std::string(1, static_cast<char>('a' + row - 1))) << "row " << row;
  }
}

TEST_P(Scroll, PendingWrapOnTheBottomRowScrollsOnlyWithTheNextCharacter) {
  const int bottom = GetParam().bottom_row;
  write(GetParam().function_row);
  mark_rows();
  driver.move_cursor(1, bottom);
  // Overwrites the marked bottom row completely. The first row still starts with a, so filling
  // column 80 alone must not scroll.
  write(std::string(80, 'Z'));
  EXPECT_EQ(shape(plane, 0, 0, 1), "a");
  EXPECT_EQ(shape(plane, bottom - 1), std::string(80, 'Z'));
  write("!");
  EXPECT_EQ(shape(plane, 0, 0, 1), "b");
  EXPECT_EQ(shape(plane, bottom - 2), std::string(80, 'Z'));
  EXPECT_EQ(shape(plane, bottom - 1, 0, 2), "! ");
  EXPECT_EQ(cursor(plane), (Position{1, bottom - 1}));
}

// Both cases set the mode explicitly, so neither depends on the state a new plane starts in.
INSTANTIATE_TEST_SUITE_P(Console, Scroll,
                         ::testing::Values(ScrollCase{"FunctionRowHidden", "\033[>1h", 25},
                                           ScrollCase{"FunctionRowShown", "\033[>1l", 24}),
                         ByName{});

// The function row is shown at the start, and the cursor can still be placed on row 25 by a
// sequence. Line feed there only returns to column 1, which is why B replaces A.
TEST_F(Console, LineFeedOnRow25UnderTheFunctionRowNeitherMovesNorScrolls) {
  write("top\033[25;1HA\nB");
  EXPECT_EQ(shape(plane, 0, 0, 3), "top");
  EXPECT_EQ(shape(plane, 24, 0, 2), "B ");
  EXPECT_EQ(cursor(plane), (Position{1, 24}));
}

// --- Clearing -------------------------------------------------------------------------

class Clear : public Console, public ::testing::WithParamInterface<std::string_view> {};

// The plane must be blank in the strict sense of is_blank, so clearing does not paint with the
// current attribute. The driver keeps that attribute, and the y written afterwards proves it.
TEST_P(Clear, BlanksEveryRowAndHomesTheCursorButKeepsTheAttribute) {
  write("\033[>1h\033[5;7;32m");
  for (int row = 1; row <= TextPlane::rows; ++row) {
    driver.move_cursor(1, row);
    // Forty single cells and two halves in each row, so clearing has to deal with coloured text
    // and with pairs.
    write(std::string(40, 'x') + kan);
  }
  write(GetParam());
  EXPECT_TRUE(is_blank(plane));
  EXPECT_EQ(cursor(plane), (Position{0, 0}));
  const TextAttribute blinking_green{.colour = TextColour::Green, .reverse = true, .blink = true};
  EXPECT_EQ(driver.attribute(), blinking_green);
  write("y");
  EXPECT_EQ(plane.cell(0, 0), (TextCell{'y', CellKind::Single, blinking_green}));
}

// The escape sequence and the single control byte must have the same effect. The parameters are
// plain strings without a name field, so ByName cannot be used.
INSTANTIATE_TEST_SUITE_P(Console, Clear, ::testing::Values("\033[2J", "\x1a"));

struct EraseCase {
  std::string_view name;
  std::string bytes;  // written with the cursor on row 2, column 3
  std::string_view row_1;
  std::string_view row_2;
  std::string_view row_3;
};

class Erase : public Console, public ::testing::WithParamInterface<EraseCase> {};

// The cursor stands on the c of the middle row. Both directions include the cell under it: erasing
// forward leaves "ab" and erasing backward leaves "de". The cursor does not move.
TEST_P(Erase, BlanksItsPartOfTheScreen) {
  for (int row = 1; row <= 3; ++row) {
    driver.move_cursor(1, row);
    write("abcde");
  }
  driver.move_cursor(3, 2);
  write(GetParam().bytes);
  EXPECT_EQ(shape(plane, 0, 0, 5), GetParam().row_1);
  EXPECT_EQ(shape(plane, 1, 0, 5), GetParam().row_2);
  EXPECT_EQ(shape(plane, 2, 0, 5), GetParam().row_3);
  EXPECT_EQ(cursor(plane), (Position{2, 1}));
}

// A sequence without a number erases from the cursor onward, 1 erases up to it and 2 takes the
// whole line. An unknown mode leaves all three rows as they were.
INSTANTIATE_TEST_SUITE_P(Console, Erase,
                         ::testing::Values(EraseCase{"ToEndOfScreen", "\033[J", "abcde", "ab   ", "     "},
                                           EraseCase{"ToStartOfScreen", "\033[1J", "     ", "   de", "abcde"},
                                           EraseCase{"ToEndOfLine", "\033[K", "abcde", "ab   ", "abcde"},
                                           EraseCase{"ToStartOfLine", "\033[1K", "abcde", "   de", "abcde"},
                                           EraseCase{"WholeLine", "\033[2K", "abcde", "     ", "abcde"},
                                           EraseCase{"UnknownModeDropped", "\033[3J", "abcde", "abcde", "abcde"}),
                         ByName{});

// --- Attributes -----------------------------------------------------------------------

struct AttributeCase {
  std::string bytes;
  TextAttribute expected;
};

// gtest prints a parameter through this operator; spelling out ESC keeps a raw escape byte from
// acting on the terminal that shows the test output.
std::ostream& operator<<(std::ostream& out, const AttributeCase& c) {
  std::string printable;
  for (const char byte : c.bytes) printable += byte == '\033' ? std::string("ESC") : std::string(1, byte);
  return out << printable;
}

std::string repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

constexpr TextAttribute normal{};
// The state each attribute case starts from, and therefore the expected result where a sequence is
// dropped.
constexpr TextAttribute yellow_reverse{.colour = TextColour::Yellow, .reverse = true};

constexpr TextAttribute colour(TextColour c, bool reverse = false) { return {.colour = c, .reverse = reverse}; }

class Attribute : public Console, public ::testing::WithParamInterface<AttributeCase> {};

// Starts from reverse yellow, so that a sequence that forgets to start again from the
// normal attribute, or one that should have been dropped, shows.
TEST_P(Attribute, AppliesToTheCharactersAfterIt) {
  write("\033[7;33mQ");
  write(GetParam().bytes);
  write("A");
  // Three things are checked: the driver's current attribute, that Q written earlier keeps its
  // own, and that the next character takes the new one.
  EXPECT_EQ(driver.attribute(), GetParam().expected);
  EXPECT_EQ(plane.cell(0, 0).attribute, yellow_reverse);
  EXPECT_EQ(plane.cell(1, 0), (TextCell{'A', CellKind::Single, GetParam().expected}));
}

// Parameters apply from left to right on top of the normal attribute, so 7;36;0 ends normal and
// 7;0;32 ends plain green. The numbers 30 to 37 set a colour, and 40 to 47 set a colour with
// reverse. Unknown numbers are skipped without dropping the rest: 1;36 gives cyan. Sixteen
// parameters are accepted; with seventeen the whole sequence is dropped and reverse yellow
// remains.
INSTANTIATE_TEST_SUITE_P(
    Console, Attribute,
    ::testing::Values(
        AttributeCase{"\033[m", normal}, AttributeCase{"\033[0m", normal},
        AttributeCase{"\033[7;31m", colour(TextColour::Red, true)},
        AttributeCase{"\033[7;32m", colour(TextColour::Green, true)},
        AttributeCase{"\033[7;33m", colour(TextColour::Yellow, true)},
        AttributeCase{"\033[7;34m", colour(TextColour::Blue, true)},
        AttributeCase{"\033[7;35m", colour(TextColour::Magenta, true)},
        AttributeCase{"\033[7;36m", colour(TextColour::Cyan, true)},
        AttributeCase{"\033[7;37m", colour(TextColour::White, true)},
        AttributeCase{"\033[5;7;35m", {.colour = TextColour::Magenta, .reverse = true, .blink = true}},
        AttributeCase{"\033[30m", colour(TextColour::Black)}, AttributeCase{"\033[31m", colour(TextColour::Red)},
        AttributeCase{"\033[32m", colour(TextColour::Green)}, AttributeCase{"\033[33m", colour(TextColour::Yellow)},
        AttributeCase{"\033[34m", colour(TextColour::Blue)}, AttributeCase{"\033[35m", colour(TextColour::Magenta)},
        AttributeCase{"\033[36m", colour(TextColour::Cyan)}, AttributeCase{"\033[37m", colour(TextColour::White)},
        AttributeCase{"\033[40m", colour(TextColour::Black, true)},
        AttributeCase{"\033[41m", colour(TextColour::Red, true)},
        AttributeCase{"\033[42m", colour(TextColour::Green, true)},
        AttributeCase{"\033[43m", colour(TextColour::Yellow, true)},
        AttributeCase{"\033[44m", colour(TextColour::Blue, true)},
        AttributeCase{"\033[45m", colour(TextColour::Magenta, true)},
        AttributeCase{"\033[46m", colour(TextColour::Cyan, true)},
        AttributeCase{"\033[47m", colour(TextColour::White, true)}, AttributeCase{"\033[5m", {.blink = true}},
        AttributeCase{"\033[7m", {.reverse = true}}, AttributeCase{"\033[4m", {.underline = true}},
        AttributeCase{"\033[8m", {.secret = true}}, AttributeCase{"\033[2m", {.vertical_line = true}},
        AttributeCase{"\033[36;7m", colour(TextColour::Cyan, true)}, AttributeCase{"\033[7;36;0m", normal},
        AttributeCase{"\033[7;0;32m", colour(TextColour::Green)}, AttributeCase{"\033[;7m", {.reverse = true}},
        AttributeCase{"\033[1;36m", colour(TextColour::Cyan)}, AttributeCase{"\033[38m", normal},
        AttributeCase{"\033[99999999999999m", normal},
        AttributeCase{"\033[" + repeat("0;", 15) + "36m", colour(TextColour::Cyan)},  // 16 parameters
        AttributeCase{"\033[" + repeat("0;", 16) + "36m", yellow_reverse},            // 17: too many
        AttributeCase{"\033[>7m", yellow_reverse}, AttributeCase{"\033[7 m", yellow_reverse}));

// The leading space has no glyph, but it must carry the reverse attribute like the two halves of
// 漢, since that is what fills the cell with colour. The space after the reset must not.
TEST_F(Console, ReverseCyanFillsCellsWithColourFiveAndStopsAtReset) {
  write("\033[7;36m " + kan + "\033[m ");
  for (const int column : {0, 1, 2}) {
    const TextAttribute& attribute = plane.cell(column, 0).attribute;
    EXPECT_TRUE(attribute.reverse) << column;
    // Cyan is the bit worth 4 plus the bit worth 1, which makes 5.
    EXPECT_EQ(static_cast<int>(attribute.colour), 1 * 4 + 0 * 2 + 1) << column;  // G and B
    EXPECT_FALSE(attribute.blink) << column;
  }
  EXPECT_EQ(plane.cell(3, 0).attribute, normal);
}

// --- Function-key row and cursor ------------------------------------------------------

struct ModeCase {
  // The defaults of the two flags below equal the state of a new plane, so a case that expects
  // true for both and sends no restoring sequence is one that must be ignored.
  std::string bytes;
  bool function_row_visible = true;
  bool cursor_visible = true;
};

class Mode : public Console, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Mode, ShowsOrHidesTheFunctionRowAndCursor) {
  write(GetParam().bytes);
  EXPECT_EQ(plane.function_row_visible, GetParam().function_row_visible);
  EXPECT_EQ(plane.cursor_visible, GetParam().cursor_visible);
  EXPECT_TRUE(is_blank(plane));
}

// With the > marker, h hides and l shows: number 1 is the function row and 5 the cursor, and both
// may stand in one sequence. Without the marker, or with ? in its place, the same numbers do
// nothing.
INSTANTIATE_TEST_SUITE_P(Console, Mode,
                         ::testing::Values(ModeCase{"\033[>1h", false, true}, ModeCase{"\033[>1h\033[>1l", true, true},
                                           ModeCase{"\033[>5h", true, false}, ModeCase{"\033[>5h\033[>5l", true, true},
                                           ModeCase{"\033[>1;5h", false, false}, ModeCase{"\033[1h", true, true},
                                           ModeCase{"\033[?5h", true, true}, ModeCase{"\033[5h", true, true},
                                           ModeCase{"\033[>3h", true, true}, ModeCase{"\033[>1m", true, true}));

// The label only covers row 25 when it is viewed through visible_cell; the text written there is
// kept underneath and appears once the function row is hidden.
TEST_F(Console, HiddenFunctionRowLetsRow25ShowItsText) {
  write("\033[25;5Hhello");
  EXPECT_EQ(plane.visible_cell(4, 24).code, 'C');  // the label of f1 covers the text
  write("\033[>1h");
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(plane.visible_cell(4 + column, 24).code, static_cast<uint16_t>("hello"[column]));
  }
}

// --- Shift-JIS ------------------------------------------------------------------------

struct ShiftJisCase {
  // The lead and trail bytes as sent, and the code that both resulting cells must hold.
  uint8_t lead = 0;
  uint8_t trail = 0;
  uint16_t jis = 0;
};

class ShiftJis : public Console, public ::testing::WithParamInterface<ShiftJisCase> {};

// A lead byte covers two JIS rows, and a trail of 0x9F or more selects the second. For 漢, 0x8A is
// 9 past 0x81, giving 0x21 + 18 = 0x33, and the trail 0xBF raises that to 0x34; 0xBF - 0x7E =
// 0x41, so the code is 0x3441. The cases sit at the joints: 0x7F is no trail, so 0x7E and 0x80
// give neighbouring codes, and the lead 0x9F is followed by 0xE0.
TEST_P(ShiftJis, DoubleByteCharacterTakesTwoCellsWithItsJisCode) {
  const uint8_t bytes[] = {GetParam().lead, GetParam().trail};
  driver.write(bytes);
  EXPECT_EQ(plane.cell(0, 0), (TextCell{GetParam().jis, CellKind::LeftHalf, {}}));
  EXPECT_EQ(plane.cell(1, 0), (TextCell{GetParam().jis, CellKind::RightHalf, {}}));
  EXPECT_EQ(cursor(plane), (Position{2, 0}));
}

// JIS codes taken from the EUC-JP form of each character.
INSTANTIATE_TEST_SUITE_P(Console, ShiftJis,
                         ::testing::Values(ShiftJisCase{0x81, 0x40, 0x2121},  // ideographic space
                                           ShiftJisCase{0x81, 0x7E, 0x215F}, ShiftJisCase{0x81, 0x80, 0x2160},
                                           ShiftJisCase{0x81, 0x9E, 0x217E}, ShiftJisCase{0x81, 0x9F, 0x2221},
                                           ShiftJisCase{0x82, 0xA0, 0x2422},  // あ
                                           ShiftJisCase{0x88, 0x9F, 0x3021},  // 亜
                                           ShiftJisCase{0x8A, 0x79, 0x335A},  // 楽
                                           ShiftJisCase{0x8A, 0xBF, 0x3441},  // 漢
                                           ShiftJisCase{0x9F, 0xFC, 0x5E7E}, ShiftJisCase{0xE0, 0x40, 0x5F21},
                                           ShiftJisCase{0xEA, 0xA4, 0x7426}));

// The first, one middle and the last katakana byte. They keep their byte value as the code, with
// no conversion to JIS.
TEST_F(Console, HalfWidthKatakanaTakesOneCell) {
  write("\xa1\xb1\xdf");
  EXPECT_EQ(plane.cell(0, 0).code, 0xA1);
  EXPECT_EQ(plane.cell(1, 0).code, 0xB1);
  EXPECT_EQ(plane.cell(2, 0).code, 0xDF);
  EXPECT_EQ(plane.cell(2, 0).kind, CellKind::Single);
  EXPECT_EQ(cursor(plane), (Position{3, 0}));
}

struct BadTrailCase {
  std::string_view name;
  // Sent straight after the lead byte 0x82, which is waiting for a trail.
  std::string after_lead;
  std::string_view row_1;  // first three cells
  Position expected;
  TextAttribute attribute;
};

class BadTrail : public Console, public ::testing::WithParamInterface<BadTrailCase> {};

// A byte that cannot be a trail costs only the lead, not itself: "1" is printed, a line feed moves
// down and ESC starts its sequence. 0x7F and 0xFD are neither trail nor character, so nothing
// appears. In the last case 0x1F clears the waiting lead, and the pair after it is read properly
// as あ.
TEST_P(BadTrail, DropsTheLeadAndHandlesTheByteAfresh) {
  write("\x82" + GetParam().after_lead);
  EXPECT_EQ(shape(plane, 0, 0, 3), GetParam().row_1);
  EXPECT_EQ(cursor(plane), GetParam().expected);
  EXPECT_EQ(plane.cell(0, 0).attribute, GetParam().attribute);
}

INSTANTIATE_TEST_SUITE_P(Console, BadTrail,
                         ::testing::Values(BadTrailCase{"Digit", "1", "1  ", {1, 0}, {}},
                                           BadTrailCase{"Space", " x", " x ", {2, 0}, {}},
                                           BadTrailCase{"LineFeed", "\n", "   ", {0, 1}, {}},
                                           BadTrailCase{"Escape", "\033[7mA", "A  ", {1, 0}, {.reverse = true}},
                                           BadTrailCase{"Delete", "\x7f", "   ", {0, 0}, {}},
                                           BadTrailCase{"AboveFC", "\xfd", "   ", {0, 0}, {}},
                                           BadTrailCase{"ThenAGoodPair", "\x1f\x82\xa0", "<> ", {2, 0}, {}}),
                         ByName{});

struct OverwriteCase {
  std::string_view name;
  int column = 0;  // 1-based, where the bytes go over 漢字 in columns 1-4
  std::string bytes;
  std::string_view row_1;  // first five cells
};

class OverwriteHalf : public Console, public ::testing::WithParamInterface<OverwriteCase> {};

// Overwriting one half must blank its partner, or half a character would remain. あ put in columns
// 2 and 3 cuts both 漢 and 字, so columns 1 and 4 turn blank and the row reads " <>  ".
TEST_P(OverwriteHalf, LeavesNoOrphanHalf) {
  write(kan + ji);
  driver.move_cursor(GetParam().column, 1);
  write(GetParam().bytes);
  EXPECT_EQ(shape(plane, 0, 0, 5), GetParam().row_1);
  EXPECT_TRUE(halves_paired(plane));
}

// Erasing follows the same rule and may reach one cell beyond its range: ESC[K from column 2 also
// blanks column 1, and ESC[1K up to column 3 also blanks column 4.
INSTANTIATE_TEST_SUITE_P(Console, OverwriteHalf,
                         ::testing::Values(OverwriteCase{"LeftHalfBySingle", 1, "A", "A <> "},
                                           OverwriteCase{"RightHalfBySingle", 2, "A", " A<> "},
                                           OverwriteCase{"SecondLeftHalfBySingle", 3, "A", "<>A  "},
                                           OverwriteCase{"AcrossTwoCharacters", 2, a_kana, " <>  "},
                                           OverwriteCase{"ExactlyOverOne", 3, a_kana, "<><> "},
                                           OverwriteCase{"EraseLineFromARightHalf", 2, "\033[K", "     "},
                                           OverwriteCase{"EraseLineUpToALeftHalf", 3, "\033[1K", "     "},
                                           OverwriteCase{"EraseLineUpToARightHalf", 2, "\033[1K", "  <> "}),
                         ByName{});

// A lands on the right half of 漢. The left half turns into a space but keeps its reverse cyan, so
// the coloured area does not get a hole; the new character brings its own attribute.
TEST_F(Console, BlankedHalfKeepsItsAttribute) {
  write("\033[7;36m" + kan + "\033[m\033[1;2HA");
  EXPECT_EQ(plane.cell(0, 0), (TextCell{' ', CellKind::Single, colour(TextColour::Cyan, true)}));
  EXPECT_EQ(plane.cell(1, 0), (TextCell{'A', CellKind::Single, normal}));
}

// --- Malformed input ------------------------------------------------------------------

struct MalformedCase {
  std::string_view name;
  std::string bytes;
  std::string_view row_1;  // first two cells of rows 1 and 2
  std::string_view row_2;
  Position expected;
};

class Malformed : public Console, public ::testing::WithParamInterface<MalformedCase> {};

// Each case goes into a new plane in a single write, and the text after the bad part shows where
// the driver picked up again.
TEST_P(Malformed, IsDroppedWithoutHarm) {
  write(GetParam().bytes);
  EXPECT_EQ(shape(plane, 0, 0, 2), GetParam().row_1);
  EXPECT_EQ(shape(plane, 1, 0, 2), GetParam().row_2);
  EXPECT_EQ(cursor(plane), GetParam().expected);
}

// An overlong number saturates, so the cursor goes to row 25, while an overlong list is swallowed
// up to its final H and the A after it is plain text. A line feed, an ESC or a high byte inside a
// sequence ends it and is then handled normally, which is why \xb1 is printed. A sequence or a
// lead byte cut off by the end of input shows nothing.
INSTANTIATE_TEST_SUITE_P(
    Console, Malformed,
    ::testing::Values(MalformedCase{"LongNumber", "\033[" + std::string(10000, '9') + ";2HA", "  ", "  ", {2, 24}},
                      MalformedCase{"LongParameterList", "\033[" + std::string(10000, ';') + "HA", "A ", "  ", {1, 0}},
                      MalformedCase{"CutByLineFeed", "\033[7;3\nB", "  ", "B ", {1, 1}},
                      MalformedCase{"CutByEscape", "\033[7;3\033[2;1HB", "  ", "B ", {1, 1}},
                      MalformedCase{"CutByHighByte", "\033[7\xb1", "\xb1 ", "  ", {1, 0}},
                      MalformedCase{"UnknownTwoByteEscape", "\033QA", "A ", "  ", {1, 0}},
                      MalformedCase{"EscapeAtTheEnd", "AB\033", "AB", "  ", {2, 0}},
                      MalformedCase{"DoubleEscape", "\033\033[2;2HA", "  ", " A", {2, 1}},
                      MalformedCase{"LeadAtTheEnd", "A\x88", "A ", "  ", {1, 0}}),
    ByName{});

// Random bytes, weighted towards the ones the parser cares about, in writes of random length.
TEST(ConsoleMalformed, RandomBytesKeepEverythingInRangeAndAClearBlanksTheWholePlane) {
  // ESC, the bracket and the semicolon occur twice, which makes them twice as likely to be picked.
  constexpr std::string_view interesting =
      "\033\033[[;;>?0123456789mHJKhlABCDfsu\n\r\t\b\x0b\x0c\x1a\x1e\x81\x9f\xe0\xef";
  // The fixed seed repeats the same bytes on each run with the same standard library, so a failing
  // round can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> any_byte(0, 255);
  // The upper bound of this distribution is inclusive, hence the size less one.
  std::uniform_int_distribution<std::size_t> pick(0, interesting.size() - 1);
  std::uniform_int_distribution<std::size_t> chunk_length(1, 48);
  TextPlane plane;
  ConsoleDriver driver{plane};
  std::vector<uint8_t> chunk;
  // One plane and driver serve all rounds, so unfinished sequences, pending wraps and attributes
  // carry over from one write to the next.
  for (int round = 0; round < 5000; ++round) {
    chunk.resize(chunk_length(random));
    for (uint8_t& byte : chunk) {
      byte =
          random() % 2 == 0 ? static_cast<uint8_t>(any_byte(random)) : static_cast<uint8_t>(interesting[pick(random)]);
    }
    driver.write(chunk);
    // The ranges go beyond the screen and include 0, so some of these moves must be ignored while
    // others land on an edge.
    if (round % 97 == 0) driver.move_cursor(any_byte(random) % 90, any_byte(random) % 30);
    ASSERT_GE(plane.cursor_column, 0);
    ASSERT_LE(plane.cursor_column, last_column);
    ASSERT_GE(plane.cursor_row, 0);
    ASSERT_LE(plane.cursor_row, last_row);
    ASSERT_TRUE(halves_paired(plane)) << "round " << round;
  }
  // The driver may be in the middle of a sequence or waiting for a trail byte at this point. The
  // ESC must still start afresh, or the clear would be lost.
  driver.write(std::string_view("\033[2J"));
  EXPECT_TRUE(is_blank(plane));
  EXPECT_EQ(cursor(plane), (Position{0, 0}));
}

// --- Allocation -----------------------------------------------------------------------

TEST(ConsoleAllocation, TextAndShortEscapesAllocateNothing) {
  TextPlane plane;
  ConsoleDriver driver{plane};
  // Clears first, so each repetition starts from the same screen. Row 20 takes the coloured text,
  // and the line feed puts XYZ at the start of row 21.
  const std::string_view bytes =
      "\033[2J\033[>1h\033[>5h\033[7;36m\033[20;6H      \x83\x41\x83\x43\033[m Hello, world!\n\033[5;7;35mXYZ";
  // Read after the plane and the driver exist, so that whatever their construction allocates is
  // left out.
  const std::size_t before = allocation_count;
  // Many repetitions, so that a buffer growing slowly between writes would show as well.
  for (int repeat = 0; repeat < 100; ++repeat) driver.write(bytes);
  EXPECT_EQ(allocation_count, before);
  // Looked at after the count was compared, because shape builds a string and may allocate.
  EXPECT_EQ(shape(plane, 20, 0, 3), "XYZ");  // it did run: the last write's text is on screen
}

}  // namespace
}  // namespace machine

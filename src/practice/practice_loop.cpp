/*
 * Runs the practice screen one key press at a time. A pass waits for a console byte, takes a
 * snapshot of seven key-matrix groups, blanks the glyph area, prints the label held in last_key
 * and then hands each matching key to key_action through show_key. The console byte only wakes the
 * pass; which key it was comes from the matrix alone. pass_count and last_key carry over between
 * passes and must be reset before a new run.
 */
#include "practice/practice_loop.h"

#include "app/program.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "practice/glyph_outlines.h"
#include "practice/key_table.h"
#include "text/escapes.h"

namespace kp {

// 0 only until the first pass has counted itself; after that it runs from 1 to 99 and back to 1,
// so zero keeps meaning that no pass has been made.
int16_t pass_count;

namespace {

// The matrix groups read each pass, in reading order.
constexpr int matrix_groups[7] = {2, 3, 4, 5, 8, 9, 0};
// The number in each name is the matrix group, but the value is its position in matrix_groups: g5
// is 3 and g0 is 6. The two lists must keep the same order, or tests would look at the wrong byte.
enum GroupSlot : int { g2, g3, g4, g5, g8, g9, g0 };

// One key to recognise: where its byte sits in the snapshot, the value that byte must have, and
// the code to look up in key_table. Codes are 0 to 9 for the digits and the ASCII values 65 to 90
// for the letters.
struct MatrixTest {
  GroupSlot group;
  uint8_t value;  // the whole byte must equal this: exactly one key of the group down
  int16_t code;
};

// Keypad digits in the keypad's rows from the top, then the letters A to Z.
constexpr MatrixTest matrix_tests[36] = {
    {g8, 0x04, 7},  {g8, 0x08, 8},  {g8, 0x10, 9},  {g8, 0x40, 4},  {g8, 0x80, 5},  {g9, 0x01, 6},
    {g9, 0x04, 1},  {g9, 0x08, 2},  {g9, 0x10, 3},  {g9, 0x40, 0},  {g3, 0x20, 65}, {g5, 0x20, 66},
    {g5, 0x08, 67}, {g3, 0x80, 68}, {g2, 0x04, 69}, {g4, 0x01, 70}, {g4, 0x02, 71}, {g4, 0x04, 72},
    {g2, 0x80, 73}, {g4, 0x08, 74}, {g4, 0x10, 75}, {g4, 0x20, 76}, {g5, 0x80, 77}, {g5, 0x40, 78},
    {g3, 0x01, 79}, {g3, 0x02, 80}, {g2, 0x01, 81}, {g2, 0x08, 82}, {g3, 0x40, 83}, {g2, 0x10, 84},
    {g2, 0x40, 85}, {g5, 0x10, 86}, {g2, 0x02, 87}, {g5, 0x04, 88}, {g2, 0x20, 89}, {g5, 0x02, 90},
};
// Compared with the whole byte, so ESC held with another key of group 0 does not end the program.
constexpr uint8_t esc_alone = 0x01;  // group 0

}  // namespace

void practice_step() {
  // The result is dropped on purpose. If the key is already up when the matrix is read, its byte
  // is 0, no test matches and the glyph area stays blank.
  platform::getch();
  uint8_t snapshot[7];
  // All groups are read before any drawing, so every test in this pass works from the same set of
  // bytes.
  for (int i = 0; i < 7; ++i) snapshot[i] = platform::key_group_sense(matrix_groups[i]);
  clear_glyph_area();
  attr_cyan();
  // Skipped on the first pass, when last_key still has its initial value and there is no earlier
  // key to print.
  if (pass_count != 0) {
    platform::gotoxy(last_key.column, last_key.row);
    platform::printf("%s", last_key.label);
  }
  for (const MatrixTest& test : matrix_tests) {
    // Q alone makes the group 2 byte 0x01 and matches code 81; Q and W together make it 0x03 and
    // match nothing. Keys in different groups can match in the same pass, and each is then shown
    // in table order. There is no break for that reason.
    if (snapshot[test.group] == test.value) show_key(test.code);
  }
  ++pass_count;
  // 99 becomes 100 and then 1, skipping 0, which would suppress the label above.
  if (pass_count > 99) pass_count = 1;
  // Tested last, so the pass that sees ESC still clears the area and shows any matching keys
  // first.
  if (snapshot[g0] == esc_alone) end_program();
}

void clear_glyph_area() {
  // fillpoly draws the border in the drawing colour, so that must be black too, or a frame would
  // remain around the cleared area.
  platform::setcolor(0);
  platform::setfillstyle(1, 0);
  const Polygon area = make_polygon(glyph_area_polygon);
  platform::fillpoly(area.count, area.points);
  // Puts the drawing colour back to 15 for the borders that follow. The fill style is not put
  // back: it stays solid black until the next setfillstyle.
  platform::setcolor(15);
}

void show_key(int16_t code) {
  // The cursor moves before the lookup, so a code missing from key_table still moves it but has no
  // other effect.
  platform::gotoxy(10, 10);
  for (const KeyEntry& entry : key_table) {
    if (entry.code == code) {
      key_action(entry);
      // Stops at the first match, so if a code were listed twice only the earlier entry would act.
      return;
    }
  }
}

// Resets both values together: a nonzero pass_count with an empty last_key would make the next
// pass print a label that was never set.
void reset_practice_state() {
  pass_count = 0;
  last_key = LastKey{};
}

}  // namespace kp

#include "practice/practice_loop.h"

#include "app/program.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "practice/glyph_outlines.h"
#include "practice/key_table.h"
#include "text/escapes.h"

namespace program {

int16_t pass_count;

namespace {

using namespace platform::key_matrix;

// The matrix groups read each pass, in reading order.
constexpr int matrix_groups[7] = {KEYGROUP_2, KEYGROUP_3, KEYGROUP_4, KEYGROUP_5, KEYGROUP_8, KEYGROUP_9, KEYGROUP_0};

struct MatrixTest {
  int group = 0;
  uint8_t value = 0;  // the whole byte must equal this: exactly one key of the group down
  int16_t code = 0;
};

// Keypad digits in the keypad's rows from the top, then the letters A to Z.
// clang-format off
constexpr MatrixTest matrix_tests[36] = {
    {KEYGROUP_8, K8_KP7, 7}, {KEYGROUP_8, K8_KP8, 8}, {KEYGROUP_8, K8_KP9, 9},
    {KEYGROUP_8, K8_KP4, 4}, {KEYGROUP_8, K8_KP5, 5}, {KEYGROUP_9, K9_KP6, 6},
    {KEYGROUP_9, K9_KP1, 1}, {KEYGROUP_9, K9_KP2, 2}, {KEYGROUP_9, K9_KP3, 3},
    {KEYGROUP_9, K9_KP0, 0},
    {KEYGROUP_3, K3_A, 'A'}, {KEYGROUP_5, K5_B, 'B'}, {KEYGROUP_5, K5_C, 'C'}, {KEYGROUP_3, K3_D, 'D'},
    {KEYGROUP_2, K2_E, 'E'}, {KEYGROUP_4, K4_F, 'F'}, {KEYGROUP_4, K4_G, 'G'}, {KEYGROUP_4, K4_H, 'H'},
    {KEYGROUP_2, K2_I, 'I'}, {KEYGROUP_4, K4_J, 'J'}, {KEYGROUP_4, K4_K, 'K'}, {KEYGROUP_4, K4_L, 'L'},
    {KEYGROUP_5, K5_M, 'M'}, {KEYGROUP_5, K5_N, 'N'}, {KEYGROUP_3, K3_O, 'O'}, {KEYGROUP_3, K3_P, 'P'},
    {KEYGROUP_2, K2_Q, 'Q'}, {KEYGROUP_2, K2_R, 'R'}, {KEYGROUP_3, K3_S, 'S'}, {KEYGROUP_2, K2_T, 'T'},
    {KEYGROUP_2, K2_U, 'U'}, {KEYGROUP_5, K5_V, 'V'}, {KEYGROUP_2, K2_W, 'W'}, {KEYGROUP_5, K5_X, 'X'},
    {KEYGROUP_2, K2_Y, 'Y'}, {KEYGROUP_5, K5_Z, 'Z'},
};
// clang-format on

}  // namespace

void practice_step() {
  platform::getch();
  uint8_t snapshot[16] = {};  // by group; only the groups read are used
  for (int i = 0; i < 7; ++i) snapshot[matrix_groups[i]] = platform::key_group_sense(matrix_groups[i]);
  clear_glyph_area();
  attr_cyan();
  if (pass_count != 0) {
    platform::gotoxy(last_key.column, last_key.row);
    platform::printf("%s", last_key.label);
  }
  for (const MatrixTest& test : matrix_tests) {
    if (snapshot[test.group] == test.value) show_key(test.code);
  }
  ++pass_count;
  if (pass_count > 99) pass_count = 1;
  if (snapshot[KEYGROUP_0] == K0_ESC) end_program();  // ESC alone in its group
}

void clear_glyph_area() {
  platform::setcolor(0);
  platform::setfillstyle(1, 0);
  const Polygon area = make_polygon(glyph_area_polygon);
  platform::fillpoly(area.count, area.points);
  platform::setcolor(15);
}

void show_key(int16_t code) {
  platform::gotoxy(10, 10);
  for (const KeyEntry& entry : key_table) {
    if (entry.code == code) {
      key_action(entry);
      return;
    }
  }
}

}  // namespace program

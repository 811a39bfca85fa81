#include "show/title_screen.h"

#include "platform/console.h"
#include "text/escapes.h"
#include "text/paint_box.h"

namespace program {

namespace {

// clang-format off
// The three lines in Shift-JIS, each a blank, the message and blanks to 36 columns, then a line feed.
// " 楽しいキーボード練習です。         "
constexpr char title_line_1[] = " \x8A\x79\x82\xB5\x82\xA2\x83\x4C\x81\x5B\x83\x7B\x81\x5B\x83\x68\x97\xFB\x8F\x4B\x82\xC5\x82\xB7\x81\x42         \n";
// " 何かキーを押して始めましょう。     "
constexpr char title_line_2[] = " \x89\xBD\x82\xA9\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x8E\x6E\x82\xDF\x82\xDC\x82\xB5\x82\xE5\x82\xA4\x81\x42     \n";
// " 終了するにはＥＳＣキーを押します。 "
constexpr char title_line_3[] = " \x8F\x49\x97\xB9\x82\xB7\x82\xE9\x82\xC9\x82\xCD\x82\x64\x82\x72\x82\x62\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xDC\x82\xB7\x81\x42 \n";
// clang-format on

}  // namespace

void title_screen() {
  clear_text();
  for (int16_t i = 1; i <= 15; ++i) paint_box(i, i, 40, 5, static_cast<BoxColor>(i % 7 + 1));
  attr_yellow();
  move_cursor(17, 16);
  platform::printf("%s", title_line_1);
  attr_blink_magenta();
  move_cursor(17, 17);
  platform::printf("%s", title_line_2);
  move_cursor(17, 18);
  platform::printf("%s", title_line_3);
  platform::getch();
  clear_text();
  attr_reset();
}

}  // namespace program

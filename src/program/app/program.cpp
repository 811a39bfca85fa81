/*
 * Takes the program from its load-time state through start-up, the opening screens and the
 * practice loop to its end. load must come before main, and main starts graphics before any screen
 * is drawn. The endless loop is left only through platform::exit, whose ProgramExit exception
 * passes up through main to the front-end.
 */
#include "app/program.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/graphics.h"
#include "practice/key_table.h"
#include "practice/practice_loop.h"
#include "show/opening_show.h"
#include "show/title_screen.h"
#include "text/escapes.h"
#include "text/paint_box.h"

namespace program {

void load() {
  // Without this, a second run in the same process would print the previous run's last key on its
  // first pass.
  pass_count = 0;
  last_key = LastKey{};
}

int main(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  cursor_off();
  // The function-key row and the cursor are hidden here and shown again in end_program; the two
  // functions should be kept in step.
  function_row_off();
  start_graphics();
  platform::cleardevice();
  opening_show();
  platform::cleardevice();
  title_screen();
  paint_box(6, 20, 66, 6, 3);
  draw_keypad_legend();
  draw_letter_legend();
  for (;;) practice_step();
}

void start_graphics() {
  int16_t driver = 0;
  int16_t mode = 0;
  // A damaged driver image ends the program without a message, before initgraph is tried.
  if (platform::registerbgidriver(platform::pc98_driver) < 0) platform::exit(1);
  platform::initgraph(&driver, &mode, " ");
  const int16_t result = platform::graphresult();
  // Returning means that graphics is running, so main can draw without checking again.
  if (result == 0) return;
  platform::printf("Startgraph:%s\n", platform::grapherrormsg(result));
  platform::exit(1);
}

void end_program() {
  // Text and graphics are separate planes, so each needs its own clearing before the show.
  clear_text();
  platform::cleardevice();
  opening_show();
  // The console is restored only after the show, so that the farewell plays with the cursor and
  // function-key row still hidden.
  attr_reset();
  function_row_on();
  cursor_on();
  platform::cleardevice();
  // An ordinary end through ESC gives status 1 as well, so the status does not tell it from a
  // failed start.
  platform::exit(1);
}

}  // namespace program

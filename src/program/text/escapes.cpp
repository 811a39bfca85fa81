/*
 * Sends fixed control sequences through the platform's printf; an attribute stays in force for
 * later text until another sequence changes it.
 */
#include "text/escapes.h"

#include "platform/console.h"

namespace program {

using platform::printf;

void cursor_off() { printf("\033[>5h"); }
void cursor_on() { printf("\033[>5l"); }
void function_row_off() { printf("\033[>1h"); }
void function_row_on() { printf("\033[>1l"); }
void clear_text() { printf("\033[2J"); }
void attr_reset() { printf("\033[m"); }
void attr_blue() { printf("\033[7;34m"); }
void attr_red() { printf("\033[7;31m"); }
void attr_magenta() { printf("\033[7;35m"); }
void attr_green() { printf("\033[7;32m"); }
void attr_cyan() { printf("\033[7;36m"); }
void attr_yellow() { printf("\033[7;33m"); }
void attr_white() { printf("\033[7;37m"); }
// No other colour sequence here turns blink off, so attr_reset must come before steady text.
void attr_blink_magenta() { printf("\033[5;7;35m"); }

}  // namespace program

/*
 * Passes formatted text, cursor moves and key reads to the bound machine and reports each one
 * after the machine has done it. Ending the program is different: exit reports first and then
 * throws ProgramExit, which unwinds the stack to whoever catches it instead of ending the process.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "binding.h"

namespace platform {

int printf(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass over the same arguments needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string large;
  const char* text = small;
  // The returned length leaves out the terminator. 255 characters still fit the 256-byte buffer,
  // while 256 need the second pass, with a string of 257 bytes.
  if (length >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    text = large.data();
  }
  va_end(again);
  // A formatting error gives a negative length, which becomes a count of 0: no byte of the buffer
  // is used and the caller gets 0.
  const std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;

  detail::bound_machine().console_write({reinterpret_cast<const uint8_t*>(text), count});
  detail::report("printf", [&](auto& fields) { fields.emplace_back("bytes", ByteString{std::string(text, count)}); });
  return static_cast<int>(count);
}

void gotoxy(int column, int row) {
  detail::bound_machine().console_move_cursor(column, row);
  detail::report("gotoxy", [&](auto& fields) {
    fields.emplace_back("column", int64_t{column});
    fields.emplace_back("row", int64_t{row});
  });
}

int getch() {
  // The read comes before the report, so the reported time is when the byte was delivered, not
  // when the wait began.
  const int result = detail::bound_machine().console_read_byte();
  detail::report("getch", [&](auto& fields) { fields.emplace_back("result", int64_t{result}); });
  return result;
}

void exit(int status) {
  detail::report("exit", [&](auto& fields) { fields.emplace_back("status", int64_t{status}); });
  // Nothing may come after the throw. Code between here and the catch must let ProgramExit pass,
  // or the program would carry on after its end.
  throw ProgramExit{status};
}

}  // namespace platform

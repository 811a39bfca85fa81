#pragma once
// Text console and run-time services of the PC-9801 MS-DOS run-time, as the program calls them.
#include <cstdint>

namespace platform {

// Formatted output to standard output, the console: unbuffered, so the bytes reach the
// text plane before the call returns. Returns the number of bytes written.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Puts the cursor at a 1-based cell (columns 1-80, rows 1-25); a cell outside is ignored.
void gotoxy(int column, int row);

// Waits for one console input byte and returns it, without echo.
int getch();

// Ends the program with the status. Never returns.
[[noreturn]] void exit(int status);

}  // namespace platform

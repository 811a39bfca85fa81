#pragma once
// The program's spine: start-up, the fixed sequence of screens, and the end.

namespace kp {

// Prepares the console, starts graphics, plays the opening show and the title screen,
// lays out the practice screen and runs the practice loop; it never returns.
[[noreturn]] int main(int argc, char** argv, char** envp);

// Registers the linked driver and starts graphics; returns only if graphics started,
// otherwise ends the program with status 1 (with "Startgraph:" and the error text if the start failed).
void start_graphics();

// Clears both planes, plays the farewell show, restores the console and ends with status 1.
[[noreturn]] void end_program();

}  // namespace kp

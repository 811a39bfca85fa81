#pragma once
// The program's entry points, all that a front-end sees of it: what DOS did when it loaded the
// program, and the program's main.

namespace program {

// Gives every piece of the program's state its load-time value, as loading the program did,
// so that a front-end can run the program more than once in one process. Call before main.
void load();

// Prepares the console, starts graphics, plays the opening show and the title screen,
// lays out the practice screen and runs the practice loop; it never returns.
[[noreturn]] int main(int argc, char** argv, char** envp);

}  // namespace program

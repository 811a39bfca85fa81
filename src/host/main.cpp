// keyboard-practice: the command line, then the headless runner or the window.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/console_echo.h"
#include "host/headless/runner.h"
#include "machine/keys.h"
#if KP_HAVE_SDL
#include "host/sdl/window.h"
#endif

#ifndef KP_VERSION
#error "KP_VERSION (the project's version) is set by the build"
#endif

namespace {

// Ends a run that printed only to standard output: status 0, or 2 with the reason when the
// text could not be written in full (a full disk, a closed pipe).
int finish_output() {
  const std::string error = host::standard_output_error();
  if (error.empty()) return 0;
  std::fprintf(stderr, "keyboard-practice: %s\n", error.c_str());
  return 2;
}

// Standard output or error closed: a file opened later would take its number, and what is
// printed there would go into it. Each is opened on /dev/null instead, for reading only, so
// that what is printed there fails and is said.
void hold_standard_descriptors() {
  for (int fd = 1; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_descriptors();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const host::ParseResult parsed = host::parse_command_line(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "keyboard-practice: %s\n", parsed.error.c_str());
    return 2;
  }
  const host::Options& options = parsed.options;
  if (options.help) {
    std::fputs(host::help_text().c_str(), stdout);
    return finish_output();
  }
  if (options.version) {
    std::fputs("keyboard-practice " KP_VERSION "\n", stdout);
    return finish_output();
  }
  if (options.list_keys) {
    for (const auto& key : machine::key_names()) {
      std::printf("%-11s key code 0x%02X (group %d, bit %d)\n", std::string(key.name).c_str(), key.code, key.code >> 3,
                  key.code & 7);
    }
    return finish_output();
  }
  if (options.headless) return host::headless::run_headless(options);
#if KP_HAVE_SDL
  return host::sdl::run_window(options);
#else
  std::fprintf(stderr, "keyboard-practice: this build has no window; run it with --headless\n");
  return 2;
#endif
}

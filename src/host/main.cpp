// keyboard-practice: the command line, then the headless runner or the window.
#include <cstdio>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/headless/runner.h"
#include "machine/keys.h"
#if KP_HAVE_SDL
#include "host/sdl/window.h"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const host::ParseResult parsed = host::parse_command_line(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "keyboard-practice: %s\n", parsed.error.c_str());
    return 2;
  }
  const host::Options& options = parsed.options;
  if (options.help) {
    std::fputs(host::help_text().c_str(), stdout);
    return 0;
  }
  if (options.list_keys) {
    for (const auto& key : machine::key_names()) {
      std::printf("%-11s key code 0x%02X (group %d, bit %d)\n", std::string(key.name).c_str(), key.code,
                  key.code >> 3, key.code & 7);
    }
    return 0;
  }
  if (options.headless) return host::headless::run_headless(options);
#if KP_HAVE_SDL
  return host::sdl::run_window(options);
#else
  std::fprintf(stderr, "keyboard-practice: this build has no window; run it with --headless\n");
  return 2;
#endif
}

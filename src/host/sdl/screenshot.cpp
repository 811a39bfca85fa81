#include "host/sdl/screenshot.h"

#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/headless/png_writer.h"

namespace host::sdl {

SavedScreenshot save_screenshot(const machine::Machine& machine) {
  std::vector<uint32_t> pixels(machine::Machine::screen_width * machine::Machine::screen_height);
  machine.compose_screen(pixels);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = std::string("keyboard-practice-") + stamp;
  std::string name = base + ".png";
  std::error_code error;
  for (int n = 2; std::filesystem::exists(name, error) && n < 1000; ++n) name = base + "-" + std::to_string(n) + ".png";

  SavedScreenshot saved;
  saved.error = headless::write_png(name, pixels, machine::Machine::screen_width, machine::Machine::screen_height);
  if (saved.error.empty()) {
    const auto absolute = std::filesystem::absolute(name, error);
    saved.path = error ? name : absolute.string();
  }
  return saved;
}

}  // namespace host::sdl

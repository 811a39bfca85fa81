/*
 * Turns the machine's screen into a PNG under a name stamped with the local time; a failed write
 * comes back as text in the result, with the path left empty.
 */
#include "screenshot.h"

#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/png_writer.h"
#include "host/sdl/pictures_folder.h"

namespace host::sdl {

SavedScreenshot save_screenshot(const machine::Machine& machine) {
  std::vector<uint32_t> pixels(static_cast<std::size_t>(machine::Machine::screen_width) *
                               machine::Machine::screen_height);
  machine.compose_screen(pixels);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
  std::string folder = pictures_folder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string base = folder + "keyboard-practice-" + stamp;
  std::string name = base + ".png";
  // symlink_status looks at a link itself, so a dangling link also counts as taken; the search for
  // a free name ends at -999.
  std::error_code error;
  // Pressed twice in a second: the second picture gets a name of its own.
  for (int n = 2; std::filesystem::symlink_status(name, error).type() != std::filesystem::file_type::not_found &&
                  !error && n < 1000;
       ++n) {
    name = base + "-" + std::to_string(n) + ".png";
  }

  SavedScreenshot saved;
  saved.error = write_png(name, pixels, machine::Machine::screen_width, machine::Machine::screen_height);
  if (saved.error.empty()) {
    // The picture is already saved here, so a path that cannot be made absolute is given as
    // written.
    const auto absolute = std::filesystem::absolute(name, error);
    saved.path = error ? name : absolute.string();
  }
  return saved;
}

}  // namespace host::sdl

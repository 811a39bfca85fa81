// The overlay for messages to the parent, in the window: in full screen, where the title is not
// seen, F12's message shows over the picture for a while and then goes, leaving the picture as
// it was; the screenshot it tells of holds the machine's screen alone.
#include <gtest/gtest.h>
#include <png.h>

#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "window/desktop.h"
#include "window/screens.h"
#include "window/x_client.h"

namespace window_test {
namespace {

// A PNG's pixels as 0x00RRGGBB, or none if it cannot be read.
std::vector<uint32_t> png_pixels(const std::string& path, int& width, int& height) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return {};
  width = static_cast<int>(png.width);
  height = static_cast<int>(png.height);
  std::vector<uint32_t> pixels(bytes.size() / 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] =
        static_cast<uint32_t>(bytes[3 * i]) << 16 | static_cast<uint32_t>(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
  }
  return pixels;
}

// The overlay's box in a full-screen window of 1280 x 1024: the picture twice, 112 pixels down;
// the box 16 pixels from the picture's top and right edges, 48 tall.
constexpr int picture_top = 112;
constexpr int box_top = picture_top + 16;
constexpr int box_bottom = box_top + 48;
constexpr int box_right = 1280 - 16;

// Window pixels that differ from the screen magnified twice, inside the overlay's rows and
// elsewhere; and the box's white text pixels.
struct Difference {
  int in_box_rows = 0;
  int elsewhere = 0;
  int white_in_box = 0;
};

Difference difference(const Picture& shot, const std::vector<uint32_t>& screen) {
  Difference d;
  if (shot.width != 1280 || shot.height != 1024) {
    d.elsewhere = 1;
    return d;
  }
  for (int y = picture_top; y < picture_top + 800; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const uint32_t expected = screen[static_cast<std::size_t>((y - picture_top) / 2) * 640 + x / 2];
      const uint32_t shown = shot.at(x, y);
      const bool in_box = y >= box_top && y < box_bottom && x < box_right;
      if (shown != expected) ++(in_box ? d.in_box_rows : d.elsewhere);
      if (in_box && shown == 0xFFFFFF && expected != 0xFFFFFF) ++d.white_in_box;
    }
  }
  return d;
}

TEST(WindowOverlay, F12InFullScreenShowsItsMessageOverThePictureAndNotInTheScreenshot) {
  const std::vector<uint32_t> screen = test::run_keys("SPACE A").screen();
  Desktop desktop(Desktop::Screen::WithWindowManager);
  ASSERT_FALSE(desktop.display().empty());
  // A is held until it shows, however late the program is: without the desktop's repeats that
  // is one keystroke, so no repeat read after the release clears the glyph again.
  ASSERT_TRUE(set_key_repeat(desktop.display(), false));
  Process& program = desktop.start_program({"--fullscreen", "--instant", "--mute", "--clock", "10:00:00"},
                                           {{"HOME", desktop.directory()}, {"XDG_CONFIG_HOME", ""}});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  const Placement centred{2, 2, 0, picture_top};
  ASSERT_TRUE(go_to_practice(desktop, window, centred));
  Picture shot = desktop.hold_key_until(window, "a", [&](const Picture& p) {
    const Difference d = difference(p, screen);
    return d.in_box_rows == 0 && d.elsewhere == 0;
  });
  ASSERT_EQ(difference(shot, screen).elsewhere, 0) << "the practice screen with A is not shown";

  desktop.hold_key("F12", 50ms);
  shot = desktop.picture_when(window, [&](const Picture& p) { return difference(p, screen).white_in_box > 200; });
  const Difference shown = difference(shot, screen);
  EXPECT_GT(shown.white_in_box, 200) << "no message over the picture";
  EXPECT_EQ(shown.elsewhere, 0) << "the overlay reaches outside its box";
  const std::regex said("screenshot saved to (\\S+)\n");
  std::smatch saved;
  const std::string errors = program.standard_error();
  ASSERT_TRUE(std::regex_search(errors, saved, said)) << errors;
  auto title = desktop.xdotool({"getwindowname", std::to_string(window)});
  ASSERT_TRUE(title.has_value());
  EXPECT_EQ(title->rfind("Saved " + saved[1].str(), 0), 0u) << *title;

  // The file holds the machine's screen, with no message in it.
  int width = 0;
  int height = 0;
  const std::vector<uint32_t> file = png_pixels(saved[1], width, height);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 400);
  EXPECT_EQ(file, screen) << "the screenshot is not the machine's screen";

  // The message goes, and the picture under it is the machine's screen again.
  shot = desktop.picture_when(window, [&](const Picture& p) {
    const Difference d = difference(p, screen);
    return d.in_box_rows == 0 && d.elsewhere == 0;
  });
  const Difference after = difference(shot, screen);
  EXPECT_EQ(after.in_box_rows, 0) << "the overlay's place was not drawn again";
  EXPECT_EQ(after.elsewhere, 0);
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
}

}  // namespace
}  // namespace window_test

// The icons drawn at build time by kp_icon_maker: each installed size is a square of the
// program's glyph on black, the window's built-in icon is the same pixels as the PNG of its
// size, and the installed web page's icons are that glyph too, the large one the largest
// installed icon with each pixel doubled.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "window_icon.h"

namespace {

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;  // R, G, B, A a pixel
};

// Reads a PNG as 8-bit RGBA; width 0 if it cannot be read.
Rgba read_png(const std::string& path) {
  Rgba image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) return image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.bytes = std::move(bytes);
  return image;
}

std::string icon_path(int size) {
  return std::string(KP_ICON_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) +
         "/apps/keyboard-practice.png";
}

std::string page_icon_path(int size) {
  return std::string(KP_PAGE_ICON_DIR) + "/icon-" + std::to_string(size) + ".png";
}

// An installed icon of the desktop, or (negative sizes) the web page's icon of that size.
class IconSize : public ::testing::TestWithParam<int> {};

TEST_P(IconSize, IsTheGlyphCentredOnBlack) {
  const int size = std::abs(GetParam());
  const std::string path = GetParam() > 0 ? icon_path(size) : page_icon_path(size);
  const Rgba icon = read_png(path);
  ASSERT_EQ(icon.width, size) << path;
  ASSERT_EQ(icon.height, size);
  const auto pixel = [&](int x, int y) { return &icon.bytes[(static_cast<std::size_t>(y) * size + x) * 4]; };
  // The margin around the glyph is black: the corners and the middle of the left and right edges.
  for (const auto& [x, y] :
       {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}, {0, size / 2}, {size - 1, size / 2}}) {
    const uint8_t* p = pixel(x, y);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << "pixel " << x << "," << y << " of the " << size << " px icon";
  }
  // The glyph covers a fair share of the square, is opaque, and its brightest pixels are
  // mostly in the glyph's own colour (green for A) rather than grey.
  int lit = 0, green = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = pixel(x, y);
      EXPECT_EQ(p[3], 255);
      if (p[0] + p[1] + p[2] < 3 * 64) continue;
      ++lit;
      if (p[1] >= std::max(p[0], p[2]) + 48) ++green;
    }
  }
  const double share = static_cast<double>(lit) / (size * size);
  EXPECT_GT(share, 0.15) << size << " px";
  EXPECT_LT(share, 0.6) << size << " px";
  EXPECT_GT(green, lit * 8 / 10) << size << " px";
  // Left and right halves balance: the letter is centred.
  int left = 0, right = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) (x < size / 2 ? left : right) += pixel(x, y)[1];
  }
  EXPECT_NEAR(static_cast<double>(left) / right, 1.0, 0.1) << size << " px";
}

INSTANTIATE_TEST_SUITE_P(Icons, IconSize, ::testing::Values(16, 32, 48, 64, 128, 256, -192, -512),
                         [](const auto& param_info) {
                           const int size = param_info.param;
                           return size > 0 ? std::to_string(size) + "px" : "page" + std::to_string(-size) + "px";
                         });

TEST(PageIcon, TheLargeOneIsTheLargestInstalledIconDoubled) {
  const Rgba large = read_png(page_icon_path(512));
  const Rgba installed = read_png(icon_path(256));
  ASSERT_EQ(large.width, 512) << page_icon_path(512);
  ASSERT_EQ(installed.width, 256) << icon_path(256);
  int differing = 0;
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      const uint8_t* p = &large.bytes[(static_cast<std::size_t>(y) * 512 + x) * 4];
      const uint8_t* q = &installed.bytes[(static_cast<std::size_t>(y / 2) * 256 + x / 2) * 4];
      if (!std::equal(p, p + 4, q)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(WindowIcon, IsThePixelsOfTheInstalledIconOfItsSize) {
  const int size = host::window_icon_size;
  const Rgba icon = read_png(icon_path(size));
  ASSERT_EQ(icon.width, size) << icon_path(size);
  ASSERT_EQ(icon.height, size);
  const std::vector<uint8_t> built(host::window_icon_rgba, host::window_icon_rgba + icon.bytes.size());
  EXPECT_TRUE(built == icon.bytes);
}

}  // namespace

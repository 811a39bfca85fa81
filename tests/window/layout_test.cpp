// The picture's place: the window's magnification on a desktop, the letterbox in a window
// of any size, and a pointer's text cell there.
#include "host/sdl/layout.h"

#include <gtest/gtest.h>

#include <optional>

#include "host/pointer_keys.h"

namespace {

using host::sdl::fitting_scale;
using host::sdl::picture_rect;
using host::sdl::Rect;
using host::sdl::Size;

TEST(Layout, FittingScaleIsTheLargestWholeFactorThatFits) {
  struct Case {
    Size space;
    bool aspect_4_3;
    int scale;
  };
  const Case cases[] = {
      {{1280, 976}, false, 2}, {{1920, 1032}, false, 2}, {{2560, 1392}, false, 3}, {{3840, 2112}, false, 5},
      {{1280, 800}, false, 2}, {{1279, 800}, false, 1},  {{1280, 799}, false, 1},  {{800, 600}, false, 1},
      {{320, 200}, false, 1},  {{1920, 1032}, true, 2},  {{1920, 959}, true, 1},   {{2560, 1440}, true, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitting_scale(c.space, c.aspect_4_3), c.scale)
        << c.space.width << " x " << c.space.height << (c.aspect_4_3 ? " 4:3" : "");
  }
}

TEST(Layout, PictureIsLetterboxedAtAWholeScaleWhenOneFits) {
  struct Case {
    Size output;
    bool aspect_4_3;
    Rect place;
  };
  const Case cases[] = {
      {{1280, 800}, false, {0, 0, 1280, 800}},       // exact
      {{1000, 1000}, false, {180, 300, 640, 400}},   // once, centred
      {{1920, 1080}, false, {320, 140, 1280, 800}},  // full screen: twice, bars all round
      {{1920, 1080}, true, {320, 60, 1280, 960}},   {{640, 480}, true, {0, 0, 640, 480}},
      {{641, 401}, false, {0, 0, 640, 400}},    // odd bar widths round down on the left
      {{320, 400}, false, {0, 100, 320, 200}},  // too small: shrunk to fit, keeping its shape
      {{640, 200}, false, {160, 0, 320, 200}},      {{400, 600}, true, {0, 150, 400, 300}},
  };
  for (const Case& c : cases) {
    const Rect place = picture_rect(c.output, c.aspect_4_3);
    EXPECT_EQ(place.x, c.place.x) << c.output.width << " x " << c.output.height;
    EXPECT_EQ(place.y, c.place.y) << c.output.width << " x " << c.output.height;
    EXPECT_EQ(place.width, c.place.width) << c.output.width << " x " << c.output.height;
    EXPECT_EQ(place.height, c.place.height) << c.output.width << " x " << c.output.height;
  }
}

TEST(Layout, NoOutputNoPicture) {
  const Rect place = picture_rect(Size{0, 0}, false);
  EXPECT_EQ(place.width, 0);
  EXPECT_EQ(place.height, 0);
}

// A click at any pixel of the window falls on the text cell that the window draws there: the
// picture's pixel (x, y) shows screen pixel (x * 640 / width, y * 400 / height), and the bars
// show none.
TEST(Layout, APointerFallsOnTheCellDrawnUnderIt) {
  const struct {
    Size output;
    bool aspect_4_3;
  } cases[] = {
      {{1280, 800}, false}, {{1280, 1024}, false}, {{1920, 1080}, true},
      {{1000, 700}, false}, {{500, 400}, false},   {{500, 400}, true},
  };
  for (const auto& c : cases) {
    const Rect place = picture_rect(c.output, c.aspect_4_3);
    const host::ScreenPlacement placement{static_cast<double>(place.x), static_cast<double>(place.y),
                                          static_cast<double>(place.width), static_cast<double>(place.height)};
    int wrong = 0;
    for (int y = 0; y < c.output.height; ++y) {
      for (int x = 0; x < c.output.width; ++x) {
        std::optional<host::CellPosition> drawn;
        if (x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height) {
          drawn = host::CellPosition{(x - place.x) * 640 / place.width / 8 + 1,
                                     (y - place.y) * 400 / place.height / 16 + 1};
        }
        if (host::cell_under(placement, x, y) != drawn) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << c.output.width << " x " << c.output.height << (c.aspect_4_3 ? " 4:3" : "");
  }
}

}  // namespace

// The overlay for messages to the parent: where it goes at each size of picture, its text in
// the machine's font (read back glyph by glyph), long lines shortened, the progress ring, and
// its pixels over a picture and as a canvas's bytes.
#include "host/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/font_glyphs.h"

namespace host {
namespace {

// Whether a pixel is the text's (opaque white).
bool text_pixel(uint32_t argb) { return argb == 0xFFFFFFFF; }

// The 16 rows of the cell at character index i of the line, read back from the image at
// `unit` picture pixels a font pixel; false if a font pixel's square is not of one kind.
bool read_cell(const OverlayImage& image, int unit, int i, std::array<uint8_t, 16>& rows) {
  const int left = 4 * unit + i * 8 * unit;
  const int top = 4 * unit;
  for (int row = 0; row < 16; ++row) {
    uint8_t bits = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const bool set = text_pixel(image.at(left + bit * unit, top + row * unit));
      for (int dy = 0; dy < unit; ++dy) {
        for (int dx = 0; dx < unit; ++dx) {
          if (text_pixel(image.at(left + bit * unit + dx, top + row * unit + dy)) != set) return false;
        }
      }
      if (set) bits = static_cast<uint8_t>(bits | (0x80u >> bit));
    }
    rows[static_cast<std::size_t>(row)] = bits;
  }
  return true;
}

std::array<uint8_t, 16> font_rows(uint8_t code) {
  std::array<uint8_t, 16> rows{};
  const auto glyph = machine::half_width_glyph_rows(code);
  std::copy(glyph.begin(), glyph.end(), rows.begin());
  return rows;
}

// The line the image shows, read back against the machine's font: each cell as the printable
// ASCII character whose glyph it shows ('#' for a cell that is none).
std::string shown_text(const OverlayImage& image, int unit, bool ring) {
  const int cells = (image.width - 8 * unit - (ring ? 22 * unit : 0)) / (8 * unit);
  std::string out;
  for (int i = 0; i < cells; ++i) {
    std::array<uint8_t, 16> rows{};
    char found = '#';
    if (read_cell(image, unit, i, rows)) {
      for (int code = 0x20; code < 0x7F && found == '#'; ++code) {
        if (code != '\\' && code != '~' && font_rows(static_cast<uint8_t>(code)) == rows)
          found = static_cast<char>(code);
      }
    }
    out += found;
  }
  return out;
}

TEST(Overlay, EmptyContentOrNoRoomDrawsNothing) {
  EXPECT_TRUE(render_overlay(OverlayContent{}, 1280, 800).empty());
  EXPECT_TRUE(render_overlay(OverlayContent{"", std::nullopt}, 640, 400).empty());
  EXPECT_TRUE(render_overlay(OverlayContent{"Saved", std::nullopt}, 0, 0).empty());
  EXPECT_TRUE(render_overlay(OverlayContent{"Saved", 0.5}, 30, 20).empty());
}

struct PlaceCase {
  int picture_width;
  int picture_height;
  int unit;  // picture pixels a font pixel
};

TEST(Overlay, SitsInThePicturesTopRightCornerWithTheFontMagnifiedAsThePicture) {
  const PlaceCase cases[] = {{640, 400, 1}, {1280, 800, 2}, {1280, 960, 2}, {1920, 1200, 3}, {320, 200, 1}};
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.picture_width << " x " << c.picture_height);
    const OverlayImage image =
        render_overlay(OverlayContent{"Saved a.png", std::nullopt}, c.picture_width, c.picture_height);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.height, 24 * c.unit);
    EXPECT_EQ(image.width, (8 + 11 * 8) * c.unit);
    EXPECT_EQ(image.x + image.width, c.picture_width - 8 * c.unit);
    EXPECT_EQ(image.y, 8 * c.unit);
    EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height);
    EXPECT_EQ(shown_text(image, c.unit, false), "Saved a.png");
    // Around the text, the box's translucent black.
    EXPECT_EQ(image.at(0, 0), 0xD0000000u);
    EXPECT_EQ(image.at(image.width - 1, image.height - 1), 0xD0000000u);
  }
}

TEST(Overlay, ShowsWhatTheFontCannotAsTheUserWouldReadIt) {
  // Other characters than printable ASCII become one '?' each, whatever their UTF-8 length.
  const OverlayImage image = render_overlay(OverlayContent{"x\xd0\x98\xe2\x80\xa6\xf0\x9f\x98\x80\t\xff"
                                                           "y",
                                                           std::nullopt},
                                            1280, 800);
  EXPECT_EQ(shown_text(image, 2, false), "x?????y");

  // The font's 0x5C is the yen sign and 0x7E an overline: a path's backslash is the slash
  // mirrored, and a tilde is drawn as one (not an overline).
  const OverlayImage path = render_overlay(OverlayContent{"/\\~", std::nullopt}, 640, 400);
  std::array<uint8_t, 16> slash{}, backslash{}, tilde{};
  ASSERT_TRUE(read_cell(path, 1, 0, slash));
  ASSERT_TRUE(read_cell(path, 1, 1, backslash));
  ASSERT_TRUE(read_cell(path, 1, 2, tilde));
  EXPECT_EQ(slash, font_rows('/'));
  for (std::size_t row = 0; row < 16; ++row) {
    uint8_t mirror = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (slash[row] & (1u << bit)) mirror = static_cast<uint8_t>(mirror | (0x80u >> bit));
    }
    EXPECT_EQ(backslash[row], mirror) << "row " << row;
  }
  EXPECT_NE(backslash, font_rows('\\'));
  EXPECT_NE(tilde, font_rows('~'));
  EXPECT_EQ(tilde[0], 0) << "no overline";
  EXPECT_NE(tilde, (std::array<uint8_t, 16>{})) << "something is drawn";
}

TEST(Overlay, ALineTooLongForThePictureKeepsItsStartAndItsEnd) {
  const std::string line = "Saved /home/someone/Pictures/keyboard-practice-2024-05-18-10-00-00-3.png and more text";
  // 640 wide: 640 - 2 * 8 margin - 2 * 4 padding leaves room for 77 characters.
  const OverlayImage image = render_overlay(OverlayContent{line, std::nullopt}, 640, 400);
  const std::string shown = shown_text(image, 1, false);
  ASSERT_EQ(shown.size(), 77u);
  EXPECT_EQ(shown, line.substr(0, 37) + "..." + line.substr(line.size() - 37));
  EXPECT_EQ(image.x, 8);
  // With a ring beside it, less room.
  const OverlayImage with_ring = render_overlay(OverlayContent{line, 0.5}, 640, 400);
  EXPECT_EQ(shown_text(with_ring, 1, true).size(), 74u);
  EXPECT_LE(with_ring.x + with_ring.width, 640 - 8);
  // A line that fits is shown whole.
  EXPECT_EQ(shown_text(render_overlay(OverlayContent{line.substr(0, 77), std::nullopt}, 1920, 1200), 3, false),
            line.substr(0, 77));
}

enum class Kind { Background, Filled, Track, Other };

Kind kind_of(uint32_t argb) {
  if (argb == 0xD0000000u) return Kind::Background;
  const uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
  if ((argb >> 24) == 0xFF && red == 0xFF && green == 0xCC && blue == 0) return Kind::Filled;
  if ((argb >> 24) == 0xFF && red == 0x60 && green == 0x60 && blue == 0x60) return Kind::Track;
  return Kind::Other;  // an edge, smoothed
}

TEST(Overlay, TheRingFillsClockwiseFromTheTop) {
  constexpr int unit = 2;
  for (const double progress : {0.0, 0.25, 0.5, 0.9, 1.0, -1.0, 7.0}) {
    SCOPED_TRACE(::testing::Message() << "progress " << progress);
    const OverlayImage image = render_overlay(OverlayContent{"", progress}, 1280, 800);
    ASSERT_EQ(image.width, 24 * unit);
    ASSERT_EQ(image.height, 24 * unit);
    EXPECT_EQ(image.x, 1280 - 8 * unit - 24 * unit);
    const double shown = std::clamp(progress, 0.0, 1.0);
    const double centre = 12.0 * unit;
    int filled = 0;
    int track = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const double dx = x + 0.5 - centre;
        const double dy = y + 0.5 - centre;
        const double distance = std::hypot(dx, dy);
        const Kind kind = kind_of(image.at(x, y));
        if (distance > 8.0 * unit || distance < 4.0 * unit) {
          EXPECT_EQ(kind, Kind::Background) << x << "," << y;
          continue;
        }
        double turn = std::atan2(dx, -dy) / (2 * 3.141592653589793);
        if (turn < 0) turn += 1;
        if (kind == Kind::Filled) {
          ++filled;
          EXPECT_LT(turn, shown + 1e-9) << x << "," << y;
        } else if (kind == Kind::Track) {
          ++track;
          EXPECT_GE(turn, shown - 1e-9) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(filled > 0, shown > 0);
    EXPECT_EQ(track > 0, shown < 1);
  }
  // With a line of text, the ring sits at the box's right end, in the corner.
  const OverlayImage both = render_overlay(OverlayContent{"Hold ESC", 1.0}, 1280, 800);
  EXPECT_EQ(shown_text(both, unit, true), "Hold ESC");
  EXPECT_EQ(kind_of(both.at(both.width - 12 * unit, 4 * unit + 2)), Kind::Filled);
}

TEST(Overlay, BlendsOverAPictureAndGivesACanvasItsBytes) {
  EXPECT_EQ(blend_overlay_pixel(0x123456, 0x00FFFFFF), 0x123456u);
  EXPECT_EQ(blend_overlay_pixel(0x123456, 0xFFABCDEF), 0xABCDEFu);
  EXPECT_EQ(blend_overlay_pixel(0xFFFFFF, 0xD0000000), 0x2F2F2Fu);  // 255 * 47 / 255, rounded
  EXPECT_EQ(blend_overlay_pixel(0x00FF00, 0x80FF0000), 0x807F00u);

  const OverlayImage image = render_overlay(OverlayContent{"A", 0.5}, 640, 400);
  std::vector<uint8_t> bytes(image.pixels.size() * 4);
  overlay_rgba_bytes(image, bytes);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t pixel = image.pixels[i];
    ASSERT_EQ(bytes[4 * i], (pixel >> 16) & 0xFF);
    ASSERT_EQ(bytes[4 * i + 1], (pixel >> 8) & 0xFF);
    ASSERT_EQ(bytes[4 * i + 2], pixel & 0xFF);
    ASSERT_EQ(bytes[4 * i + 3], pixel >> 24);
  }
}

}  // namespace
}  // namespace host

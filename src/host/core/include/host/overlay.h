#pragma once
// The overlay for messages to the parent: a line of text, a small progress ring, or both, in a
// dark box at the picture's top right corner. A front-end draws it over the picture it shows
// (the window over the magnified picture in its surface, the page on a canvas of its own over
// the screen's), never into the machine's screen: no screenshot, recording or trace holds it.
// The text is drawn in the machine's own font, each font pixel a square of whole picture pixels.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

// What the overlay shows; nothing when both parts are empty.
struct OverlayContent {
  // One line, UTF-8. Printable ASCII shows as itself; any other character as '?'. A line too
  // long for the picture loses its middle to "...".
  std::string text;
  // How much of the ring is filled, 0 to 1, clockwise from the top; none: no ring.
  std::optional<double> progress;

  bool empty() const { return text.empty() && !progress; }
  bool operator==(const OverlayContent&) const = default;
};

// The overlay drawn for one size of picture.
struct OverlayImage {
  // Its place in the picture, in picture pixels from the picture's top left corner.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // width x height pixels, row by row, as 0xAARRGGBB (alpha not premultiplied); alpha 0 leaves
  // the picture as it is.
  std::vector<uint32_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  uint32_t at(int column, int row) const { return pixels[static_cast<std::size_t>(row) * width + column]; }
};

// Draws the overlay for a picture of picture_width x picture_height pixels (the 640 x 400
// screen magnified, or shrunk): its font pixels are as many picture pixels across as the
// picture has for each screen pixel, at least one. Empty for empty content, or a picture with
// no room for it.
OverlayImage render_overlay(const OverlayContent& content, int picture_width, int picture_height);

// A picture pixel (0x00RRGGBB) with an overlay pixel (0xAARRGGBB) over it.
uint32_t blend_overlay_pixel(uint32_t picture_rgb, uint32_t overlay_argb);

// The image's pixels as the bytes R, G, B, A of a web canvas, into out (width * height * 4).
void overlay_rgba_bytes(const OverlayImage& image, std::span<uint8_t> out);

}  // namespace host

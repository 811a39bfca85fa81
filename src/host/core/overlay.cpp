#include "host/overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "machine/font_glyphs.h"

namespace host {

namespace {

// Sizes in font pixels (each one `unit` picture pixels across).
constexpr int glyph_width = 8;
constexpr int glyph_height = machine::glyph_rows;
constexpr int margin = 8;          // from the picture's top and right edges
constexpr int padding = 4;         // inside the box, around its contents
constexpr int ring_diameter = 16;  // as tall as the line
constexpr double ring_thickness = 3;
constexpr int ring_gap = 6;  // between the text and the ring
constexpr int box_height = glyph_height + 2 * padding;

constexpr uint32_t background = 0xD0000000;  // black, mostly opaque
constexpr uint32_t text_colour = 0xFFFFFFFF;
constexpr uint32_t ring_filled = 0xFFFFCC00;
constexpr uint32_t ring_track = 0xFF606060;

// The machine's font is JIS X 0201: where ASCII has a backslash and a tilde it has the yen
// sign and an overline. The backslash is the slash mirrored; the tilde is drawn here.
constexpr std::array<uint8_t, glyph_height> tilde_rows{0, 0, 0, 0, 0, 0, 0x62, 0x92, 0x8C, 0, 0, 0, 0, 0, 0, 0};

uint8_t mirrored(uint8_t bits) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (bits & (1u << i)) out = static_cast<uint8_t>(out | (0x80u >> i));
  }
  return out;
}

uint8_t glyph_row(char character, int row) {
  if (character == '~') return tilde_rows[static_cast<std::size_t>(row)];
  if (character == '\\') return mirrored(machine::half_width_glyph_rows('/')[static_cast<std::size_t>(row)]);
  return machine::half_width_glyph_rows(static_cast<uint8_t>(character))[static_cast<std::size_t>(row)];
}

// The text as the font can show it: printable ASCII kept, each other character (a UTF-8
// sequence, a control or a stray byte) one '?'.
std::string shown_characters(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (byte >= 0xC0 && byte < 0xF8) {
      length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0u) != 0x80u) {
          length = k;
          break;
        }
      }
    }
    out += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    i += length;
  }
  return out;
}

// At most `fit` characters: a longer line keeps its start and its end around "...".
std::string elided(const std::string& line, int fit) {
  if (fit <= 0) return {};
  const auto room = static_cast<std::size_t>(fit);
  if (line.size() <= room) return line;
  if (room < 5) return line.substr(0, room);
  const std::size_t head = (room - 3 + 1) / 2;
  const std::size_t tail = room - 3 - head;
  return line.substr(0, head) + "..." + line.substr(line.size() - tail);
}

double channel(uint32_t pixel, int shift) { return static_cast<double>((pixel >> shift) & 0xFFu); }

// Colour `over` (0xAARRGGBB) with a coverage of 0 to 1 over `under`, alpha not premultiplied.
uint32_t composite(uint32_t over, double coverage, uint32_t under) {
  const double over_alpha = channel(over, 24) / 255.0 * coverage;
  const double under_alpha = channel(under, 24) / 255.0;
  const double alpha = over_alpha + under_alpha * (1.0 - over_alpha);
  if (alpha <= 0.0) return 0;
  uint32_t out = static_cast<uint32_t>(std::lround(alpha * 255.0)) << 24;
  for (const int shift : {16, 8, 0}) {
    const double value =
        (channel(over, shift) * over_alpha + channel(under, shift) * under_alpha * (1.0 - over_alpha)) / alpha;
    out |= static_cast<uint32_t>(std::clamp(std::lround(value), 0L, 255L)) << shift;
  }
  return out;
}

void fill(OverlayImage& image, int x, int y, int size, uint32_t colour) {
  for (int row = y; row < y + size; ++row) {
    std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(row) * image.width + x, size, colour);
  }
}

// The ring in the square of side `side` at (left, top), filled clockwise from the top.
void draw_ring(OverlayImage& image, int left, int top, int side, int unit, double progress) {
  const double centre_x = left + side / 2.0;
  const double centre_y = top + side / 2.0;
  const double outer = side / 2.0 - 0.5 * unit;
  const double inner = outer - ring_thickness * unit;
  for (int y = top; y < top + side; ++y) {
    for (int x = left; x < left + side; ++x) {
      const double dx = x + 0.5 - centre_x;
      const double dy = y + 0.5 - centre_y;
      const double distance = std::sqrt(dx * dx + dy * dy);
      // Edges smoothed over one picture pixel.
      const double coverage =
          std::clamp(outer - distance + 0.5, 0.0, 1.0) * std::clamp(distance - inner + 0.5, 0.0, 1.0);
      if (coverage <= 0.0) continue;
      double turn = std::atan2(dx, -dy) / (2.0 * std::numbers::pi);
      if (turn < 0.0) turn += 1.0;
      uint32_t& pixel = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      pixel = composite(turn < progress ? ring_filled : ring_track, coverage, pixel);
    }
  }
}

}  // namespace

OverlayImage render_overlay(const OverlayContent& content, int picture_width, int picture_height) {
  OverlayImage image;
  if (content.empty() || picture_width <= 0 || picture_height <= 0) return image;
  const int unit = std::max(1, picture_width / 640);
  const bool ring = content.progress.has_value();
  const int ring_room = ring ? (ring_diameter + (content.text.empty() ? 0 : ring_gap)) * unit : 0;
  const int room = picture_width - 2 * margin * unit - 2 * padding * unit - ring_room;
  const std::string line = elided(shown_characters(content.text), room / (glyph_width * unit));
  if (line.empty() && !ring) return image;
  const int text_width = static_cast<int>(line.size()) * glyph_width * unit;
  const int ring_width = ring ? ring_diameter * unit + (line.empty() ? 0 : ring_gap * unit) : 0;
  image.width = 2 * padding * unit + text_width + ring_width;
  image.height = box_height * unit;
  if (image.width > picture_width || image.height > picture_height) return OverlayImage{};
  image.x = std::max(0, picture_width - margin * unit - image.width);
  image.y = std::min(margin * unit, picture_height - image.height);
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, background);

  const int text_left = padding * unit;
  const int text_top = padding * unit;
  for (std::size_t i = 0; i < line.size(); ++i) {
    for (int row = 0; row < glyph_height; ++row) {
      const uint8_t bits = glyph_row(line[i], row);
      for (int bit = 0; bit < glyph_width; ++bit) {
        if ((bits & (0x80u >> bit)) == 0) continue;
        fill(image, text_left + (static_cast<int>(i) * glyph_width + bit) * unit, text_top + row * unit, unit,
             text_colour);
      }
    }
  }
  if (ring) {
    const double progress = std::isnan(*content.progress) ? 0.0 : std::clamp(*content.progress, 0.0, 1.0);
    draw_ring(image, image.width - padding * unit - ring_diameter * unit, padding * unit, ring_diameter * unit, unit,
              progress);
  }
  return image;
}

uint32_t blend_overlay_pixel(uint32_t picture_rgb, uint32_t overlay_argb) {
  const uint32_t alpha = overlay_argb >> 24;
  uint32_t out = 0;
  for (const int shift : {16, 8, 0}) {
    const uint32_t over = (overlay_argb >> shift) & 0xFFu;
    const uint32_t under = (picture_rgb >> shift) & 0xFFu;
    out |= ((over * alpha + under * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

void overlay_rgba_bytes(const OverlayImage& image, std::span<uint8_t> out) {
  const std::size_t count = std::min(image.pixels.size(), out.size() / 4);
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t pixel = image.pixels[i];
    out[4 * i] = static_cast<uint8_t>(pixel >> 16);
    out[4 * i + 1] = static_cast<uint8_t>(pixel >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(pixel);
    out[4 * i + 3] = static_cast<uint8_t>(pixel >> 24);
  }
}

}  // namespace host

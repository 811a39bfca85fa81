#pragma once
// Colours of the two planes as the monitor shows them, as 0x00RRGGBB.
#include <array>
#include <cstdint>

#include "machine/text_plane.h"

namespace machine {

// The graphics palette, red, green and blue levels 0-15 per colour (level x 17 gives 8 bits).
struct PaletteLevels {
  uint8_t red, green, blue;
};
// clang-format off
inline constexpr std::array<PaletteLevels, 16> graphics_palette_levels{{
    { 0,  0,  0}, { 0,  0, 12}, { 0, 12,  0}, { 0, 12, 12}, {12,  0,  0}, {12,  0, 12}, {12, 12,  0}, {11, 11, 11},
    { 4,  4,  4}, { 8,  8, 15}, { 8, 15,  8}, { 8, 15, 15}, {15,  8,  8}, {15,  8, 15}, {15, 15,  8}, {15, 15, 15},
}};
// clang-format on

constexpr uint32_t to_rgb(PaletteLevels levels) {
  return static_cast<uint32_t>(levels.red * 17) << 16 | static_cast<uint32_t>(levels.green * 17) << 8 |
         static_cast<uint32_t>(levels.blue * 17);
}

constexpr std::array<uint32_t, 16> graphics_palette_rgb() {
  std::array<uint32_t, 16> rgb{};
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = to_rgb(graphics_palette_levels[i]);
  return rgb;
}

// Text colours are full intensity and do not follow the graphics palette.
constexpr uint32_t text_rgb(TextColour colour) {
  const auto index = static_cast<uint32_t>(colour);
  return ((index & 2) ? 0xFF0000u : 0u) | ((index & 4) ? 0x00FF00u : 0u) | ((index & 1) ? 0x0000FFu : 0u);
}

}  // namespace machine

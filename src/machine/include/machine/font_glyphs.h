#pragma once
// The machine's built-in character generator, read-only: for a front-end that draws text of
// its own over the picture (never into the machine's screen).
#include <cstdint>
#include <span>

namespace machine {

inline constexpr int glyph_rows = 16;

// The rows of the 8 x 16 half-width glyph of a byte (JIS X 0201: ASCII, but 0x5C is the yen
// sign and 0x7E an overline), top row first, bit 7 the leftmost pixel. Codes the font lacks
// are blank.
std::span<const uint8_t, glyph_rows> half_width_glyph_rows(uint8_t code);

// The rows of the 16 x 16 full-width glyph of a JIS X 0208 code, (row + 0x20) << 8 | (cell + 0x20),
// top row first, bit 15 the leftmost pixel; empty for a code outside the font.
std::span<const uint16_t> full_width_glyph_rows(uint16_t jis_code);

}  // namespace machine

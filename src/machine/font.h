#pragma once
// The machine's built-in character generator: 8 x 16 half-width glyphs (JIS X 0201)
// and 16 x 16 full-width glyphs (JIS X 0208), converted at build time and linked in.
#include <cstdint>

namespace machine::font {

// Rows of an 8 x 16 half-width glyph, top row first, bit 7 the leftmost pixel.
// Every byte value has a glyph; codes the font lacks are blank.
const uint8_t* half_width_glyph(uint8_t code);

// Rows of a 16 x 16 full-width glyph, top row first, bit 15 the leftmost pixel, for a
// JIS X 0208 code (row + 0x20) << 8 | (cell + 0x20), e.g. 0x2121 for the ideographic space.
// Returns nullptr for a code outside the font.
const uint16_t* full_width_glyph(uint16_t jis_code);

}  // namespace machine::font

/*
 * Wraps the font's raw glyph pointers in spans that carry the row count.
 */
#include "machine/font_glyphs.h"

#include "font.h"

namespace machine {

std::span<const uint8_t, glyph_rows> half_width_glyph_rows(uint8_t code) {
  // Needs no null check, unlike the full-width lookup: every byte value has a glyph.
  return std::span<const uint8_t, glyph_rows>(font::half_width_glyph(code), glyph_rows);
}

std::span<const uint16_t> full_width_glyph_rows(uint16_t jis_code) {
  const uint16_t* glyph = font::full_width_glyph(jis_code);
  if (glyph == nullptr) return {};
  return std::span<const uint16_t>(glyph, glyph_rows);
}

}  // namespace machine

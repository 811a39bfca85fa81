#include "font.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>

namespace {

using machine::font::full_width_glyph;
using machine::font::half_width_glyph;

constexpr size_t rows_per_glyph = 16;

std::span<const uint8_t, rows_per_glyph> half(uint8_t code) {
  return std::span<const uint8_t, rows_per_glyph>{half_width_glyph(code), rows_per_glyph};
}

std::span<const uint16_t, rows_per_glyph> full(uint16_t jis_code) {
  return std::span<const uint16_t, rows_per_glyph>{full_width_glyph(jis_code), rows_per_glyph};
}

template <typename Row>
int ink(std::span<const Row, rows_per_glyph> rows) {
  int pixels = 0;
  for (Row row : rows) pixels += std::popcount(static_cast<unsigned>(row));
  return pixels;
}

// Rows [first, last] that hold any ink; {-1, -1} for a blank glyph.
struct InkRows {
  int first = -1;
  int last = -1;
};

template <typename Row>
InkRows ink_rows(std::span<const Row, rows_per_glyph> rows) {
  InkRows found;
  for (int y = 0; y < static_cast<int>(rows_per_glyph); ++y) {
    if (rows[static_cast<size_t>(y)] == 0) continue;
    if (found.first < 0) found.first = y;
    found.last = y;
  }
  return found;
}

// Number of separate horizontal runs of ink in one row.
int runs(unsigned row) { return std::popcount(row & ~(row >> 1)); }

TEST(HalfWidthFont, EveryByteHasAGlyph) {
  for (unsigned code = 0; code < 256; ++code)
    EXPECT_NE(half_width_glyph(static_cast<uint8_t>(code)), nullptr) << "code " << code;
}

TEST(HalfWidthFont, GraphicCodesHaveInkAndTheRestAreBlank) {
  struct Range {
    unsigned first;
    unsigned last;
    bool inked;
  };
  constexpr Range ranges[] = {
      {0x20, 0x20, false},  // space
      {0x21, 0x7E, true},   // letters, digits, punctuation, yen, overline
      {0x7F, 0xA0, false},  // DEL and codes JIS X 0201 leaves empty
      {0xA1, 0xDF, true},   // half-width katakana and their punctuation
      {0xE0, 0xFF, false},
  };
  for (const Range& range : ranges) {
    for (unsigned code = range.first; code <= range.last; ++code) {
      const int pixels = ink(half(static_cast<uint8_t>(code)));
      if (range.inked)
        EXPECT_GT(pixels, 0) << "code 0x" << std::hex << code;
      else
        EXPECT_EQ(pixels, 0) << "code 0x" << std::hex << code;
    }
  }
}

TEST(HalfWidthFont, GlyphsSitAtTheirDesignedHeight) {
  // Underscore hangs at the bottom of the cell and the JIS overline (0x7E, where ASCII
  // has a tilde) at the top; the neighbouring codes are different shapes, so a shifted
  // index or a flipped glyph fails too.
  const InkRows underscore = ink_rows(half(0x5F));
  EXPECT_GE(underscore.first, 12);
  EXPECT_EQ(underscore.first, underscore.last);
  const InkRows overline = ink_rows(half(0x7E));
  EXPECT_LE(overline.last, 2);
  EXPECT_EQ(overline.first, overline.last);
  // A capital letter stands on the baseline, above the descender rows.
  const InkRows capital_a = ink_rows(half(0x41));
  EXPECT_LE(capital_a.first, 3);
  EXPECT_LE(capital_a.last, 13);
  EXPECT_GE(capital_a.last, 11);
}

TEST(HalfWidthFont, LeftmostPixelIsBitSeven) {
  // The stem of 'L' is its leftmost and tallest column: the bit that is set in the most
  // rows must be the highest bit that is set at all.
  const auto rows = half(0x4C);
  int best_bit = -1;
  int best_count = 0;
  int highest_bit = -1;
  for (int bit = 7; bit >= 0; --bit) {
    int count = 0;
    for (uint8_t row : rows) count += (row >> bit) & 1;
    if (count > 0 && highest_bit < 0) highest_bit = bit;
    if (count > best_count) {
      best_count = count;
      best_bit = bit;
    }
  }
  EXPECT_EQ(best_bit, highest_bit);
  EXPECT_GE(highest_bit, 5);
}

TEST(HalfWidthFont, Code5CIsTheYenSign) {
  // A yen sign has two crossbars under a Y whose top row shows both arms; a backslash
  // has one pixel run per row and no crossbar.
  const auto rows = half(0x5C);
  int crossbars = 0;
  for (uint8_t row : rows) crossbars += std::popcount(static_cast<unsigned>(row)) >= 5 ? 1 : 0;
  EXPECT_EQ(crossbars, 2);
  const InkRows inked = ink_rows(rows);
  ASSERT_GE(inked.first, 0);
  EXPECT_EQ(runs(rows[static_cast<size_t>(inked.first)]), 2);
}

TEST(FullWidthFont, PresentGlyphs) {
  struct Case {
    uint16_t jis_code;
    const char* name;
    bool inked;
  };
  // clang-format off
  constexpr Case cases[] = {
      {0x2121, "ideographic space", false},
      {0x2331, "fullwidth digit one", true},
      {0x2341, "fullwidth A", true},
      {0x2422, "hiragana a", true},
      {0x335A, "kanji raku", true},
      {0x7426, "last kanji of JIS X 0208", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    ASSERT_NE(full_width_glyph(c.jis_code), nullptr) << c.name;
    if (c.inked)
      EXPECT_GT(ink(full(c.jis_code)), 0) << c.name;
    else
      EXPECT_EQ(ink(full(c.jis_code)), 0) << c.name;
  }
}

TEST(FullWidthFont, CodesOutsideTheFontGiveNull) {
  constexpr uint16_t outside[] = {
      0x0000, 0x0041, 0x2120, 0x2020, 0x217F, 0x7F21, 0x7F7F, 0xFFFF,
      0x2921,  // row 9: unassigned in JIS X 0208, inside the table's range
      0x2F7E,  // row 15: unassigned
      0x7427,  // past the last kanji
  };
  for (uint16_t code : outside) EXPECT_EQ(full_width_glyph(code), nullptr) << "code 0x" << std::hex << code;
}

TEST(FullWidthFont, GlyphsFillTheWholeCell) {
  // 'Ａ' is centred, so it has ink in both 8-pixel halves of the 16-pixel row.
  int left = 0;
  int right = 0;
  for (uint16_t row : full(0x2341)) {
    left += std::popcount(static_cast<unsigned>(row >> 8));
    right += std::popcount(static_cast<unsigned>(row & 0xFFu));
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  // Fullwidth overline (0x2131) on the top row, fullwidth low line (0x2132) near the bottom.
  const InkRows overline = ink_rows(full(0x2131));
  EXPECT_LE(overline.last, 2);
  const InkRows low_line = ink_rows(full(0x2132));
  EXPECT_GE(low_line.first, 12);
  // The box-drawing cross (0x282B) reaches all four edges of its cell, so that lines join.
  const auto cross = full(0x282B);
  const InkRows cross_rows = ink_rows(cross);
  EXPECT_EQ(cross_rows.first, 0);
  EXPECT_EQ(cross_rows.last, 15);
  uint16_t columns = 0;
  for (uint16_t row : cross) columns = static_cast<uint16_t>(columns | row);
  EXPECT_EQ(columns & 0x8001u, 0x8001u);
}

}  // namespace

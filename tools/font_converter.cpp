// Build-time font converter: reads the JIS X 0201 8 x 16 and JIS X 0208 16 x 16 PCF
// fonts through FreeType and writes a C++ source holding them as constexpr tables,
// together with the accessors declared in machine/font.h.
//
//   kp_font_converter <half-width.pcf[.gz]> <full-width.pcf[.gz]> <output.cpp>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int cell_height_px = 16;
constexpr int half_width_px = 8;
constexpr int full_width_px = 16;

// JIS X 0208 rows and cells run from 0x21 to 0x7E.
constexpr unsigned jis_first = 0x21;
constexpr unsigned jis_last = 0x7E;
constexpr unsigned jis_span = jis_last - jis_first + 1;

// One glyph as cell_height_px rows, bit (width - 1) the leftmost pixel.
using GlyphRows = std::array<uint16_t, cell_height_px>;

// Owns the FreeType library handle for the converter's lifetime.
class Library {
 public:
  Library() {
    if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("cannot initialise FreeType");
  }
  ~Library() { FT_Done_FreeType(library_); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  FT_Library get() const { return library_; }

 private:
  FT_Library library_{};
};

// A bitmap font opened at its single strike, with the charmap that carries the
// font's native codes (for these fonts the JIS code itself).
class BitmapFont {
 public:
  BitmapFont(FT_Library library, const std::string& path, std::string_view registry, int width_px)
      : path_{path}, width_px_{width_px} {
    if (FT_New_Face(library, path.c_str(), 0, &face_) != 0) fail("cannot be opened by FreeType");
    const char* encoding = nullptr;
    const char* found_registry = nullptr;
    if (FT_Get_BDF_Charset_ID(face_, &encoding, &found_registry) != 0 || found_registry == nullptr ||
        !std::string_view{found_registry}.starts_with(registry))
      fail("is not a " + std::string{registry} + " font");
    select_strike();
    // PCF fonts carry one charmap with no Unicode meaning (FT_ENCODING_NONE): its
    // char codes are the font's own encoding, which FreeType does not select by itself.
    if (face_->num_charmaps < 1 || FT_Set_Charmap(face_, face_->charmaps[0]) != 0) fail("has no charmap");
    ascent_px_ = static_cast<int>(face_->size->metrics.ascender / 64);
  }
  ~BitmapFont() { FT_Done_Face(face_); }
  BitmapFont(const BitmapFont&) = delete;
  BitmapFont& operator=(const BitmapFont&) = delete;

  // Renders the glyph for a native char code into its cell, placed by the glyph's
  // offsets from the font's ascent line. Returns false when the font lacks the code.
  bool render(unsigned code, GlyphRows& rows) const {
    rows = {};
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0) return false;
    if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) fail("cannot render code " + hex(code));
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.width != 0)
      fail("renders code " + hex(code) + " in a mode other than 1 bit per pixel");
    const unsigned pitch = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
      // A negative pitch means the buffer holds the bottom row first.
      const unsigned source_row = bitmap.pitch < 0 ? bitmap.rows - 1 - y : y;
      const unsigned char* line = bitmap.buffer + source_row * pitch;
      const int cell_y = ascent_px_ - slot->bitmap_top + static_cast<int>(y);
      for (unsigned x = 0; x < bitmap.width; ++x) {
        if (((line[x / 8] >> (7 - x % 8)) & 1) == 0) continue;
        const int cell_x = slot->bitmap_left + static_cast<int>(x);
        // Clipping would silently change a glyph; a font that does not fit is an error.
        if (cell_y < 0 || cell_y >= cell_height_px || cell_x < 0 || cell_x >= width_px_)
          fail("draws code " + hex(code) + " outside its " + std::to_string(width_px_) + " x 16 cell");
        rows[static_cast<size_t>(cell_y)] |= static_cast<uint16_t>(1u << (width_px_ - 1 - cell_x));
      }
    }
    return true;
  }

  static std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
  }

 private:
  // Bitmap fonts have no outlines; pick the strike whose size matches the cell.
  void select_strike() {
    for (int i = 0; i < face_->num_fixed_sizes; ++i) {
      const FT_Bitmap_Size& size = face_->available_sizes[i];
      if (size.width == width_px_ && size.height == cell_height_px) {
        if (FT_Select_Size(face_, i) != 0) fail("cannot select its bitmap strike");
        return;
      }
    }
    fail("has no " + std::to_string(width_px_) + " x 16 bitmap strike");
  }

  [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(path_ + " " + what); }

  FT_Face face_{};
  std::string path_;
  int width_px_{};
  int ascent_px_{};
};

std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// JIS X 0201 graphic characters: ASCII-like 0x20-0x7E (yen at 0x5C, overline at 0x7E)
// and half-width katakana 0xA1-0xDF. Other codes stay blank, even where the font
// fills them with terminal line-drawing glyphs that this machine does not have.
bool is_jis_x0201_graphic(unsigned code) { return (code >= 0x20 && code <= 0x7E) || (code >= 0xA1 && code <= 0xDF); }

void write_half_width(std::ostream& out, const BitmapFont& font) {
  out << "// Half-width glyphs by byte code: 16 rows, top first, bit 7 the leftmost pixel.\n"
         "constexpr uint8_t half_width_rows[256][16] = {\n";
  int converted = 0;
  for (unsigned code = 0; code < 256; ++code) {
    GlyphRows rows{};
    if (is_jis_x0201_graphic(code) && font.render(code, rows)) ++converted;
    out << "    {";
    for (size_t y = 0; y < rows.size(); ++y) out << (y == 0 ? "" : ", ") << hex_byte(rows[y]);
    out << "},  // " << hex_byte(code) << "\n";
  }
  out << "};\n\n";
  std::cerr << "font converter: " << converted << " half-width glyphs\n";
}

void write_full_width(std::ostream& out, const BitmapFont& font) {
  std::vector<GlyphRows> glyphs(jis_span * jis_span);
  std::vector<bool> present(jis_span * jis_span);
  int converted = 0;
  for (unsigned row = 0; row < jis_span; ++row) {
    for (unsigned cell = 0; cell < jis_span; ++cell) {
      const unsigned code = (row + jis_first) << 8 | (cell + jis_first);
      const size_t slot = row * jis_span + cell;
      present[slot] = font.render(code, glyphs[slot]);
      if (present[slot]) ++converted;
    }
  }
  std::cerr << "font converter: " << converted << " full-width glyphs\n";

  out << "// Full-width glyphs by JIS row and cell (0x21-0x7E each, row-major): 16 rows,\n"
         "// top first, bit 15 the leftmost pixel. Codes the font lacks hold zeros.\n"
         "constexpr uint16_t full_width_rows[jis_span * jis_span][16] = {\n";
  for (size_t slot = 0; slot < glyphs.size(); ++slot) {
    out << "    {";
    for (size_t y = 0; y < cell_height_px; ++y) {
      char text[8];
      std::snprintf(text, sizeof text, "0x%04X", glyphs[slot][y]);
      out << (y == 0 ? "" : ", ") << text;
    }
    const unsigned code = static_cast<unsigned>((slot / jis_span + jis_first) << 8 | (slot % jis_span + jis_first));
    out << "},  // " << BitmapFont::hex(code) << "\n";
  }
  out << "};\n\n";

  out << "// One bit per JIS code, same order as full_width_rows: set where the font has a glyph.\n"
         "constexpr uint8_t full_width_present[(jis_span * jis_span + 7) / 8] = {\n";
  const size_t bytes = (present.size() + 7) / 8;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned value = 0;
    for (size_t bit = 0; bit < 8; ++bit) {
      const size_t slot = i * 8 + bit;
      if (slot < present.size() && present[slot]) value |= 1u << bit;
    }
    out << (i % 12 == 0 ? "    " : " ") << hex_byte(value) << ",";
    if (i % 12 == 11 || i + 1 == bytes) out << "\n";
  }
  out << "};\n\n";
}

void write_source(std::ostream& out, const BitmapFont& half, const BitmapFont& full) {
  out << "// Generated by tools/font_converter.cpp from the Shinonome 16-dot Gothic fonts.\n"
         "// Do not edit: the build writes it again when the converter or a font changes.\n"
         "#include \"font.h\"\n\n"
         "namespace machine::font {\n"
         "namespace {\n\n"
         "constexpr unsigned jis_first = 0x21;\n"
         "constexpr unsigned jis_last = 0x7E;\n"
         "constexpr unsigned jis_span = jis_last - jis_first + 1;\n\n";
  write_half_width(out, half);
  write_full_width(out, full);
  out << "}  // namespace\n\n"
         "const uint8_t* half_width_glyph(uint8_t code) { return half_width_rows[code]; }\n\n"
         "const uint16_t* full_width_glyph(uint16_t jis_code) {\n"
         "  const unsigned row = jis_code >> 8;\n"
         "  const unsigned cell = jis_code & 0xFFu;\n"
         "  if (row < jis_first || row > jis_last || cell < jis_first || cell > jis_last)\n"
         "    return nullptr;\n"
         "  const unsigned slot = (row - jis_first) * jis_span + (cell - jis_first);\n"
         "  if (((full_width_present[slot / 8] >> (slot % 8)) & 1u) == 0) return nullptr;\n"
         "  return full_width_rows[slot];\n"
         "}\n\n"
         "}  // namespace machine::font\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " <jisx0201 8x16 font> <jisx0208 16x16 font> <output.cpp>\n";
    return 2;
  }
  try {
    const Library library;
    const BitmapFont half{library.get(), argv[1], "JISX0201", half_width_px};
    const BitmapFont full{library.get(), argv[2], "JISX0208", full_width_px};

    // Write beside the target and rename, so a failed run leaves no half-written source.
    const std::filesystem::path output{argv[3]};
    std::filesystem::path partial = output;
    partial += ".partial";
    {
      std::ofstream out{partial};
      if (!out) throw std::runtime_error("cannot write " + partial.string());
      write_source(out, half, full);
      out.close();
      if (!out) throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, output);
  } catch (const std::exception& error) {
    std::cerr << "font converter: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

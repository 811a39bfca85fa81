/*
 * Encodes a picture of packed RGB pixels as a PNG in memory through libpng, which hands over its
 * output in pieces. The whole image is encoded before the path is written to, and an empty result
 * stands for failure, so a failed encoding doesn't reach the file writer.
 */
#include "host/png_writer.h"

#include <png.h>

#include <vector>

#include "host/message_text.h"
#include "host/output_file.h"

namespace host {

namespace {

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

std::string encode_png(std::span<const uint32_t> pixels, int width, int height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Built before setjmp, as out is, so that a jump back doesn't cross its construction or skip its
  // destructor.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  // libpng reports an error by jumping back here with a nonzero value; whatever out holds by then
  // is dropped.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append_to_string, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
      // 0xFF8040 becomes the bytes FF 80 40; the top eight bits are left out.
      row[x * 3 + 0] = static_cast<png_byte>(p >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string write_png(const std::string& path, std::span<const uint32_t> pixels, int width, int height) {
  const std::string encoded = encode_png(pixels, width, height);
  if (encoded.empty()) return printable(path) + ": could not encode the PNG";
  return write_file_atomically(path, encoded);
}

}  // namespace host

/*
 * Turns the machine's text plane into UTF-8 lines and prints them. A left-half cell yields the
 * whole two-byte character through iconv, a single cell is mapped by its byte value, and other
 * kinds add nothing. Printing may only fill stdout's buffer, so a failed write can stay unseen
 * until standard_output_error flushes it.
 */
#include "host/console_echo.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

// Handles code points up to 0xFFFF, as the last branch writes three bytes: 0xA5 becomes C2 A5,
// 0xFF61 becomes EF BD A1.
void append_utf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | code_point >> 6);
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code_point >> 12);
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// A JIS X 0208 code in UTF-8, through the C library's EUC-JP converter.
std::string jis_to_utf8(uint16_t jis) {
  // Opened on the first call and kept; a failed open is kept too, so later calls also give "?".
  static iconv_t converter = iconv_open("UTF-8", "EUC-JP");
  // iconv_open's failure value is (iconv_t)-1, an integer made a pointer.
  if (converter == reinterpret_cast<iconv_t>(-1)) return "?";  // NOLINT(performance-no-int-to-ptr)
  // EUC-JP is the JIS code with the top bit of both bytes set: 0x2422 becomes A4 A2.
  char in[2] = {static_cast<char>((jis >> 8) | 0x80), static_cast<char>((jis & 0xFF) | 0x80)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 2;
  std::size_t out_left = sizeof out;
  // Null buffers put the converter back in its initial state, so an earlier failed conversion
  // cannot affect this one.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) return "?";
  return std::string(out, static_cast<std::size_t>(out_at - out));
}

}  // namespace

std::vector<std::string> text_plane_lines(const machine::TextPlane& plane) {
  std::vector<std::string> lines;
  for (int row = 0; row < machine::TextPlane::rows; ++row) {
    std::string line;
    for (int column = 0; column < machine::TextPlane::columns; ++column) {
      const machine::TextCell& cell = plane.cell(column, row);
      if (cell.kind == machine::CellKind::LeftHalf) {
        line += jis_to_utf8(cell.code);
      } else if (cell.kind == machine::CellKind::Single) {
        const auto byte = static_cast<uint8_t>(cell.code);
        if (byte == 0x5C) {
          append_utf8(line, 0xA5);  // the yen sign of JIS X 0201
        } else if (byte >= 0xA1 && byte <= 0xDF) {
          // The two ranges run in parallel: 0xB1 gives 0xFF71.
          append_utf8(line, 0xFF61u + (byte - 0xA1u));  // half-width katakana
        } else if (byte >= 0x20 && byte < 0x7F) {
          line += static_cast<char>(byte);
        } else {
          // A blank keeps the columns after it in place.
          line += ' ';
        }
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Empty rows are kept here, so gaps between text survive.
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void print_text_plane(const machine::Machine& machine) {
  const auto lines = machine.inspect_screen(
      [](const machine::TextPlane& text, std::span<const uint8_t>) { return text_plane_lines(text); });
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
}

std::string standard_output_error() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return {};
  // Saved before building the message can change errno; it is still 0 if only an earlier write
  // failed.
  const int error = errno;
  return std::string("cannot write to standard output: ") + (error != 0 ? std::strerror(error) : "write error");
}

}  // namespace host

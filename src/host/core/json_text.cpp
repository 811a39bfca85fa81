/*
 * Appends text to the caller's string as one quoted JSON string, working byte by byte without
 * decoding UTF-8.
 */
#include "host/json_text.h"

namespace host {

void append_json_string(std::string& out, std::string_view text, JsonBytes bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || (bytes == JsonBytes::Escaped && byte >= 0x7F)) {
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace host

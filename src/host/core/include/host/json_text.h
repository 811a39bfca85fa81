#pragma once
// JSON strings, for the trace and for the page's options.
#include <string>
#include <string_view>

namespace host {

// What a JSON string does with the bytes past ASCII's printable ones.
enum class JsonBytes {
  Escaped,  // every byte below 0x20 or from 0x7F up as \u00XX: the text may be any bytes
  Utf8,     // only those below 0x20: the text is UTF-8 to be shown as it is
};

// Appends text as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text, JsonBytes bytes);

}  // namespace host

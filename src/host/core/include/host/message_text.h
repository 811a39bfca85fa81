#pragma once
// Text from outside (option values, file names, key names) as an error message shows it.
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// `text` made safe for a one-line message: valid UTF-8 is kept, control bytes and bytes that are not
// valid UTF-8 become \xHH, and so do the bytes of the invisible format and direction controls
// (U+200B-U+200F, U+2028-U+202E, U+2066-U+2069, U+FEFF), which would hide or reorder what
// follows; a value longer than `max_bytes` of output is cut with "…".
std::string printable(std::string_view text, std::size_t max_bytes = 200);

}  // namespace host

#pragma once
// Text from outside (option values, file names, key names) as an error message shows it.
#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// `text` made safe for a one-line message: valid UTF-8 is kept, control bytes and bytes that are not
// valid UTF-8 become \xHH, and a value longer than `max_bytes` of output is cut with "…".
std::string printable(std::string_view text, std::size_t max_bytes = 200);

}  // namespace host

// Fuzzes the console driver with any byte stream written in any split.
//
// Input: byte 0 gives the number of split points (0-15), the next that many bytes the
// length of each chunk before the rest; what remains is the stream. The same stream is
// also written in one call. After every chunk the cursor must be inside the 80 x 25 plane
// and every double-byte character must have both halves; both planes must end the same;
// and a following ESC [ 2 J must leave every cell blank in the normal attribute.
//
// The checks live in text_plane_checks.cpp, built without coverage instrumentation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "machine/console_driver.h"
#include "machine/text_plane.h"
#include "text_plane_checks.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console_driver_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> input(data, size);
  if (input.empty()) return 0;
  const std::size_t split_count = input[0] % 16;
  if (input.size() < 1 + split_count) return 0;
  const std::span<const uint8_t> chunk_lengths = input.subspan(1, split_count);
  const std::span<const uint8_t> stream = input.subspan(1 + split_count);

  // Planes made once and reset by copying a fresh one: clearing a plane cell by cell under the
  // sanitizers cost more than most inputs.
  static const machine::TextPlane fresh;
  static machine::TextPlane split_plane;
  static machine::TextPlane whole_plane;
  split_plane = fresh;
  whole_plane = fresh;
  machine::ConsoleDriver split_driver(split_plane);
  std::size_t at = 0;
  for (const uint8_t length : chunk_lengths) {
    const std::size_t n = std::min<std::size_t>(length, stream.size() - at);
    split_driver.write(stream.subspan(at, n));
    at += n;
    fuzz::expect_cursor_inside(split_plane);
    fuzz::expect_whole_characters(split_plane);
  }
  split_driver.write(stream.subspan(at));
  fuzz::expect_cursor_inside(split_plane);
  fuzz::expect_whole_characters(split_plane);

  machine::ConsoleDriver whole_driver(whole_plane);
  whole_driver.write(stream);
  if (!fuzz::same_plane(split_plane, whole_plane)) fail("the split stream left a different plane from the whole one");
  if (!(split_driver.attribute() == whole_driver.attribute())) fail("the split stream left a different attribute");

  split_driver.write(std::string_view("\033[2J"));
  fuzz::expect_cursor_inside(split_plane);
  if (!fuzz::all_blank(split_plane)) fail("ESC [ 2 J left a cell that is not blank");
  return 0;
}

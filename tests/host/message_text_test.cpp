#include "host/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, EscapesControlAndInvalidBytesAndKeepsUtf8) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"two\nlines", "two\\x0Alines"},
      {"tab\there\x7F", "tab\\x09here\\x7F"},
      {"\xE3\x81\x82.png", "\xE3\x81\x82.png"},  // a Japanese kana stays as it is
      {"bad\xFF\xC3", "bad\\xFF\\xC3"},          // invalid and truncated UTF-8
      {"\xC2\x85", "\\xC2\\x85"},                // a C1 control (NEL)
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},       // an overlong form
      // Invisible controls that hide or reorder what follows: escaped byte by byte.
      {"\xEF\xBB\xBFx.txt", "\\xEF\\xBB\\xBFx.txt"},        // U+FEFF, a byte-order mark
      {"a\xE2\x80\xAEgnp.exe", "a\\xE2\\x80\\xAEgnp.exe"},  // U+202E, right-to-left override
      {"a\xE2\x80\xA8"
       "b",
       "a\\xE2\\x80\\xA8b"},  // U+2028, line separator
      {"a\xE2\x80\x8B"
       "b",
       "a\\xE2\\x80\\x8Bb"},  // U+200B, zero-width space
      {"\xE2\x80\x8F\xE2\x81\xA6\xE2\x81\xA9",
       "\\xE2\\x80\\x8F\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},  // U+200F, U+2066, U+2069
      // Their neighbours are ordinary text.
      {"\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xAA\xEF\xBB\xBE",
       "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xAA\xEF\xBB\xBE"},  // U+200A, U+2010, U+202F, U+206A, U+FEFE
  };
  for (const auto& c : cases) EXPECT_EQ(host::printable(c.in), c.out) << c.in;
}

TEST(Printable, CutsALongValueWithAnEllipsis) {
  const std::string long_value(50'000'000, 'k');
  const std::string shown = host::printable(long_value, 20);
  EXPECT_EQ(shown, std::string(20, 'k') + "…");
  // An escape is never split by the cut.
  EXPECT_EQ(host::printable("abc\n", 5), "abc…");
  EXPECT_EQ(host::printable("abcd", 4), "abcd");
}

}  // namespace

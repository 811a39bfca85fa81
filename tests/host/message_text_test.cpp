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

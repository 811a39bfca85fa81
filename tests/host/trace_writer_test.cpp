/*
 * Checks that trace_line prints a whole time with no decimal point at any size, and a fractional
 * one with three decimals.
 */
#include "host/trace_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace host::headless {
namespace {

TEST(TraceWriter, TimesPrintWholeWithoutDecimalsHoweverLarge) {
  struct Case {
    double t;
    const char* text;
  };
  // Doubles between 2^56 and 2^57 lie 16 apart, so 123456789012345678 is stored, and expected
  // back, as 123456789012345680.
  const Case cases[] = {
      {0, "0"},
      {800, "800"},
      {12.5, "12.500"},
      {999'999'999'999'999.0, "999999999999999"},
      {1e15, "1000000000000000"},
      {1e15 + 2, "1000000000000002"},
      {123456789012345678.0, "123456789012345680"},
      {9007199254740993.0, "9007199254740992"},  // past 2^53 every double is whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::ServiceCall call;
    call.name = "delay";
    call.machine_time_ms = c.t;
    EXPECT_EQ(trace_line(call), std::string("{\"call\":\"delay\",\"t\":") + c.text + "}");
  }
}

}  // namespace
}  // namespace host::headless

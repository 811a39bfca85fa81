/*
 * Reads the machine's time of day once and uses that single snapshot for both the trace and the
 * return value, so the two cannot differ even if the clock ticks in between.
 */
#include "platform/clock.h"

#include "binding.h"

namespace platform {

DosTime time_of_day() {
  const machine::TimeOfDay now = detail::bound_machine().time_of_day();
  const DosTime result{now.hour, now.minute, now.second, now.hundredths};
  detail::report("time_of_day", [&](auto& fields) {
    // The braces widen each byte to int64_t, the integer alternative of TraceValue.
    fields.emplace_back("hour", int64_t{result.hour});
    fields.emplace_back("minute", int64_t{result.minute});
    fields.emplace_back("second", int64_t{result.second});
    fields.emplace_back("hundredths", int64_t{result.hundredths});
  });
  return result;
}

}  // namespace platform

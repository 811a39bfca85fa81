#pragma once
// DOS time of day (INT 21h, AH = 2Ch).
#include <cstdint>

namespace platform {

struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

// The current time of day.
DosTime time_of_day();

}  // namespace platform

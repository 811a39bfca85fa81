#pragma once
// Beeper and millisecond wait of the run-time library.
#include <cstdint>

namespace platform {

// Starts a steady tone at the frequency, as near as the timer's divider allows; returns at once.
void speaker_on(uint16_t frequency_hz);
// Silences the beeper; returns at once.
void speaker_off();
// Returns after that many milliseconds of machine time; 0 returns at once.
void wait_ms(uint16_t duration_ms);

}  // namespace platform

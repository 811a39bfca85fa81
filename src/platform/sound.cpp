/*
 * Forwards beeper and wait requests to the bound machine. Each is reported before it is carried
 * out, so the trace carries the time at which the request was made.
 */
#include "platform/sound.h"

#include "binding.h"

namespace platform {

void speaker_on(uint16_t frequency_hz) {
  detail::report("speaker_on", [&](auto& fields) { fields.emplace_back("hz", int64_t{frequency_hz}); });
  detail::bound_machine().speaker_on(frequency_hz);
}

void speaker_off() {
  detail::report("speaker_off", [](auto&) {});
  detail::bound_machine().speaker_off();
}

void wait_ms(uint16_t duration_ms) {
  // Reporting first matters most here: afterwards, the machine's time would already include the
  // wait.
  detail::report("wait_ms", [&](auto& fields) { fields.emplace_back("ms", int64_t{duration_ms}); });
  detail::bound_machine().wait_ms(duration_ms);
}

}  // namespace platform

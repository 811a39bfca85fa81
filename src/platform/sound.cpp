#include "platform/sound.h"

#include "binding.h"

namespace platform {

// A speaker event is reported with the time the machine stamped it with, so that a trace
// holds each note exactly as long as the timeline (and a live stream) does.
void speaker_on(uint16_t frequency_hz) {
  const double stamp = detail::bound_machine().speaker_on(frequency_hz);
  detail::report_at("speaker_on", stamp, [&](auto& fields) { fields.emplace_back("hz", int64_t{frequency_hz}); });
}

void speaker_off() {
  const double stamp = detail::bound_machine().speaker_off();
  detail::report_at("speaker_off", stamp, [](auto&) {});
}

void wait_ms(uint16_t duration_ms) {
  detail::report("wait_ms", [&](auto& fields) { fields.emplace_back("ms", int64_t{duration_ms}); });
  detail::bound_machine().wait_ms(duration_ms);
}

}  // namespace platform

#pragma once
// Template part of binding.h.
#include "machine/machine.h"

namespace platform::detail {

template <typename BuildFields>
void report(std::string_view name, BuildFields&& build_fields) {
  Binding& b = binding();
  if (b.observer == nullptr) return;
  ServiceCall call{name, b.machine->program_time_ms(), {}};
  build_fields(call.fields);
  b.observer->on_service_call(call);
}

}  // namespace platform::detail

/*
 * Delivers service calls to the bound observer: report stamps the call with the machine's current
 * program time and hands it to report_at, which builds the fields and passes the finished record
 * on. Both return early when no observer is bound, so a field builder must not do work that the
 * service itself depends on.
 */
#pragma once
// Template part of binding.h.
#include <utility>

#include "machine/machine.h"

namespace platform::detail {

// Takes the time from the caller, for a call whose stamp is not simply the present moment.
template <typename BuildFields>
void report_at(std::string_view name, double machine_time_ms, BuildFields&& build_fields) {
  Binding& b = binding();
  if (b.observer == nullptr) return;
  // The record lives only for this call and its name is a view, so an observer that keeps either
  // must copy the text.
  ServiceCall call{name, machine_time_ms, {}};
  build_fields(call.fields);
  b.observer->on_service_call(call);
}

template <typename BuildFields>
void report(std::string_view name, BuildFields&& build_fields) {
  Binding& b = binding();
  // Tested before the machine is touched, so with no observer a report works even when no machine
  // is bound.
  if (b.observer == nullptr) return;
  report_at(name, b.machine->program_time_ms(), std::forward<BuildFields>(build_fields));
}

}  // namespace platform::detail

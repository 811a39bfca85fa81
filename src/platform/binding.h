#pragma once
// The machine and observer that the services use, set by a Session. Internal to the platform.
#include <cstdint>

#include "platform/session.h"

namespace platform::detail {

// State of the graphics library between calls.
struct GraphicsState {
  bool driver_registered = false;
  bool started = false;
  int16_t result = 0;
  int16_t colour = 15;
  int16_t fill_pattern = 1;
  int16_t fill_colour = 15;
  bool eight_colour = false;
};

struct Binding {
  machine::Machine* machine = nullptr;
  ServiceObserver* observer = nullptr;
  GraphicsState graphics{};
};

Binding& binding();
machine::Machine& bound_machine();

// Reports a call to the observer, if there is one; fields are built only then.
template <typename BuildFields>
void report(std::string_view name, BuildFields&& build_fields);

}  // namespace platform::detail

#include "binding_report.h"

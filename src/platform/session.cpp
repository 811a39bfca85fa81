/*
 * Holds the one process-wide Binding that the services use, and lets a Session fill it on
 * construction and empty it on destruction. A service that needs the machine gets it through
 * bound_machine, which throws when no session is open.
 */
#include "platform/session.h"

#include <stdexcept>

#include "binding.h"

namespace platform {

namespace detail {

// Created on first use and shared by all callers; the returned reference stays valid, but its
// contents change with each session.
Binding& binding() {
  static Binding current;
  return current;
}

machine::Machine& bound_machine() {
  machine::Machine* m = binding().machine;
  if (m == nullptr) throw std::logic_error("a platform service was called with no machine session");
  return *m;
}

}  // namespace detail

Session::Session(machine::Machine& machine, ServiceObserver* observer) {
  detail::Binding& b = detail::binding();
  // Checked before anything is written. If it throws, the second Session was never constructed, so
  // its destructor does not run and the open session keeps its binding.
  if (b.machine != nullptr) throw std::logic_error("a machine session is already open");
  // The empty braces give fresh graphics state, so a driver registered in an earlier session must
  // be registered again.
  b = detail::Binding{&machine, observer, {}};
}

// Does not delete the machine or the observer; the binding only borrows them, so both must outlive
// the session.
Session::~Session() { detail::binding() = detail::Binding{}; }

bool Session::graphics_started() const { return detail::binding().graphics.started; }

}  // namespace platform

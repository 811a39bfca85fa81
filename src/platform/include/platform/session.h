#pragma once
// The front-end's side of the platform: which machine the services run on, who watches
// the calls, and how the program's end reaches the front-end. The program never includes this.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/graphics.h"

namespace machine {
class Machine;
}

namespace platform {

// Thrown by exit(): the program has ended with this status.
struct ProgramExit {
  int status = 0;
};

// Bytes that a trace shows as hex.
struct ByteString {
  std::string bytes;
};

using TraceValue = std::variant<int64_t, std::string, ByteString, std::vector<Point>>;

// One call of a service, with its arguments and results by name.
struct ServiceCall {
  std::string_view name;
  double machine_time_ms = 0;
  std::vector<std::pair<std::string_view, TraceValue>> fields;
};

// Sees every service call, in call order, on the program's thread.
class ServiceObserver {
 public:
  virtual ~ServiceObserver() = default;
  virtual void on_service_call(const ServiceCall& call) = 0;
};

// While a Session lives, the services run on its machine and report to its observer.
// One session at a time.
class Session {
 public:
  explicit Session(machine::Machine& machine, ServiceObserver* observer = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Whether graphics started (initgraph succeeded) during this session.
  bool graphics_started() const;
};

}  // namespace platform

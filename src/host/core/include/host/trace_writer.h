#pragma once
// Traces of service calls: as JSON lines in a file, or kept in memory for tests.
#include <string>
#include <vector>

#include "host/output_file.h"
#include "platform/session.h"

namespace host {

// One call as a JSON object: {"call": name, "t": machine ms, fields...}.
std::string trace_line(const platform::ServiceCall& call);

// Writes every call as a line to a file that appears complete when the run ends.
class TraceWriter : public platform::ServiceObserver {
 public:
  // Returns "" or a one-line reason.
  std::string open(const std::string& path) { return out_.open(path); }
  void on_service_call(const platform::ServiceCall& call) override;
  std::string commit() { return out_.commit(); }

 private:
  AtomicOutput out_;
  std::string line_;
};

// Keeps every call in memory.
class TraceRecorder : public platform::ServiceObserver {
 public:
  void on_service_call(const platform::ServiceCall& call) override { calls.push_back(call); }
  std::vector<platform::ServiceCall> calls;
};

}  // namespace host

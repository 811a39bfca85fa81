/*
 * Turns a service call into one line of JSON: its name, its machine time as "t", then its fields
 * in the order they are held. The newline is added before the single write, so a call's line and
 * its ending go out together.
 */
#include "host/trace_writer.h"

#include <cmath>
#include <cstdio>

#include "host/json_text.h"

namespace host {

namespace {

void append_number(std::string& out, double value) {
  // Whole numbers in full however large (a double past 2^53 is always whole), the rest to
  // the microsecond (0.001 ms).
  char text[400];
  // JSON has no number for NaN or infinity.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // 12 gives "12" and 12.5 gives "12.500"; the largest double has 309 digits, which fits in text.
  std::snprintf(text, sizeof text, value == std::floor(value) ? "%.0f" : "%.3f", value);
  out += text;
}

// std::visit picks the overload by the type a field holds, so a new field type needs one here.
struct ValueAppender {
  std::string& out;
  void operator()(int64_t value) const { out += std::to_string(value); }
  void operator()(const std::string& text) const { append_json_string(out, text, JsonBytes::Escaped); }
  void operator()(const platform::ByteString& bytes) const {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : bytes.bytes) {
      // Made unsigned so that a byte from 0x80 up can't give a negative index; 0xAF becomes "af".
      const auto byte = static_cast<unsigned char>(c);
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
    out += '"';
  }
  void operator()(const std::vector<platform::Point>& points) const {
    out += '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i > 0) out += ',';
      out += '[';
      out += std::to_string(points[i].x);
      out += ',';
      out += std::to_string(points[i].y);
      out += ']';
    }
    out += ']';
  }
};

}  // namespace

std::string trace_line(const platform::ServiceCall& call) {
  std::string out = "{\"call\":";
  append_json_string(out, call.name, JsonBytes::Escaped);
  out += ",\"t\":";
  append_number(out, call.machine_time_ms);
  for (const auto& [name, value] : call.fields) {
    out += ',';
    append_json_string(out, name, JsonBytes::Escaped);
    out += ':';
    std::visit(ValueAppender{out}, value);
  }
  out += '}';
  return out;
}

void TraceWriter::on_service_call(const platform::ServiceCall& call) {
  line_ = trace_line(call);
  line_ += '\n';
  out_.write(line_);
}

}  // namespace host

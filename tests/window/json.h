#pragma once
// A small JSON reader for what desktops answer in tests (sway's tree and outputs): values
// as a tree, numbers as doubles. Not for untrusted input beyond what a test reads.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace window_test {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;              // an array's
  std::map<std::string, Json> members;  // an object's

  // A member of an object, or null when there is none (or this is no object).
  const Json& operator[](const std::string& name) const;
  bool is_null() const { return kind == Kind::Null; }
};

// The value in the text; none if the text is not one JSON value.
std::optional<Json> parse_json(const std::string& text);

}  // namespace window_test

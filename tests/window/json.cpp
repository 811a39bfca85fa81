/*
 * Reads JSON text into a tree of Json values by recursive descent. One Reader walks the text with
 * a single cursor, at_, and each step moves it past what it accepted. value() picks the step by
 * the first character, and arrays and objects call it again for what they hold. A refusal inside
 * them passes up through the callers, so parse_json() gives a whole tree or none.
 */
#include "window/json.h"

#include <cstdlib>

namespace window_test {

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool value(Json& out) {
    skip_space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return object(out);
    if (c == '[') return array(out);
    if (c == '"') {
      out.kind = Json::Kind::String;
      return string(out.text);
    }
    if (word("true")) {
      out.kind = Json::Kind::Bool;
      out.boolean = true;
      return true;
    }
    if (word("false")) {
      out.kind = Json::Kind::Bool;
      return true;
    }
    // The kind is left alone because a new Json is already Null, so value() must be given a fresh
    // one.
    if (word("null")) return true;
    return number(out);
  }
  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }

 private:
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(const char* w) {
    const std::string expected(w);
    // compare() stops at the end of the text, so a rest that is too short is merely unequal. at_
    // must not lie past the end, which value() has checked.
    if (text_.compare(at_, expected.size(), expected) != 0) return false;
    at_ += expected.size();
    return true;
  }
  bool number(Json& out) {
    const char* start = text_.c_str() + at_;
    char* end = nullptr;
    out.number = std::strtod(start, &end);
    if (end == start) return false;
    out.kind = Json::Kind::Number;
    at_ += static_cast<std::size_t>(end - start);
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      switch (escaped) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          // The four digits are cut out first, or strtoul would run on into any hex digits that
          // follow them.
          const unsigned long code = std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16);
          at_ += 4;
          // UTF-8 of a code point below 0x10000 (the tests read only ASCII names).
          if (code < 0x80) {
            out.push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            // 0xE9 becomes 0xC3 0xA9: its top bits, 3, go in the lead byte and its low six, 0x29,
            // in the next.
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
          } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
          }
          break;
        }
        default: out.push_back(escaped);
      }
    }
    return false;
  }
  bool array(Json& out) {
    out.kind = Json::Kind::Array;
    take('[');
    // An empty array is settled here because the loop demands a value after "[" and after each
    // comma; "[1,]" is refused for that reason.
    if (take(']')) return true;
    do {
      Json item;
      if (!value(item)) return false;
      out.items.push_back(std::move(item));
    } while (take(','));
    return take(']');
  }
  bool object(Json& out) {
    out.kind = Json::Kind::Object;
    take('{');
    if (take('}')) return true;
    do {
      skip_space();
      std::string name;
      if (!string(name) || !take(':')) return false;
      Json member;
      if (!value(member)) return false;
      // A name that comes twice keeps its last value.
      out.members[name] = std::move(member);
    } while (take(','));
    return take('}');
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

const Json& Json::operator[](const std::string& name) const {
  // Static, so the reference outlives the call, and a chain of lookups through absent names still
  // ends in a null.
  static const Json none;
  const auto found = members.find(name);
  return found == members.end() ? none : found->second;
}

std::optional<Json> parse_json(const std::string& text) {
  Reader reader(text);
  Json value;
  // "1 2" holds a readable value but leaves text over, so it is refused.
  if (!reader.value(value) || !reader.at_end()) return std::nullopt;
  return value;
}

}  // namespace window_test

#include "host/keyboard.h"

#include <algorithm>

#include "host/host_key_map.h"

namespace host {

namespace {

using machine::KeyCode;
constexpr KeyCode caps = key_code(machine::matrix::K14_CAPS);
constexpr KeyCode esc = key_code(machine::matrix::K0_ESC);
constexpr std::string_view escape_code = "Escape";
constexpr std::string_view caps_lock_code = "CapsLock";
// The page's end control, held as a host key at a place no keyboard has.
constexpr std::string_view end_control_code = "EndControl";

// The host's ESC key and the end control: each presses ESC.
bool escape_source(std::string_view code) { return code == escape_code || code == end_control_code; }

// Whether s is one character in UTF-8 (a legend), not a key's name ("Shift", "Dead").
bool one_character(std::string_view s) {
  if (s.empty()) return false;
  const auto lead = static_cast<unsigned char>(s[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  return length == s.size();
}

bool valid(KeyCode key) { return key < machine::key_code_count; }

}  // namespace

void Keyboard::attach(KeyTarget* target) {
  target_ = target;
  for (auto& [code, held] : keys_held_) held.key.reset();
  drop_target_keys();
  caps_on_ = false;
}

void Keyboard::drop_target_keys() {
  pointers_held_.clear();
  holders_.fill(0);
  release_due_ms_.fill(std::nullopt);
  escape_ = EscapeHold::Up;
}

bool Keyboard::text_changed() const {
  return std::any_of(keys_held_.begin(), keys_held_.end(), [](const auto& entry) { return entry.second.changes_text; });
}

bool Keyboard::others_held() const {
  return !pointers_held_.empty() || std::any_of(keys_held_.begin(), keys_held_.end(),
                                                [](const auto& entry) { return !escape_source(entry.first); });
}

std::string_view Keyboard::legend_of(std::string_view code, std::string_view key) const {
  if (settings_.text == KeyText::Legend || !text_changed() || is_latin_letter(key)) return key;
  const auto learnt = legends_.find(code);
  return learnt == legends_.end() ? std::string_view{} : std::string_view(learnt->second);
}

void Keyboard::learn_legend(std::string_view code, std::string_view legend) {
  if (!one_character(legend)) return;
  const auto entry = legends_.find(code);
  if (entry == legends_.end()) {
    legends_.emplace(code, legend);
  } else {
    entry->second = legend;
  }
}

bool Keyboard::press(KeyCode key, double now_ms) {
  if (target_ == nullptr || !valid(key)) return false;
  ++holders_[key];
  pressed_at_ms_[key] = now_ms;
  release_due_ms_[key].reset();           // pressed again before a held-back release: it stays down
  if (key == caps) caps_on_ = !caps_on_;  // CAPS locks: each press toggles it
  target_->press(key);                    // a full key buffer loses the keystroke, as on the machine
  return true;
}

void Keyboard::let_go(KeyCode key, double now_ms) {
  if (target_ == nullptr || !valid(key) || holders_[key] == 0) return;
  if (--holders_[key] > 0) return;
  const double due_ms = pressed_at_ms_[key] + min_hold_ms;
  if (now_ms < due_ms) {
    release_due_ms_[key] = due_ms;
    return;
  }
  target_->release(key);
}

KeyOutcome Keyboard::key_down(const HostKeyDown& down, double now_ms) {
  const std::string_view legend = legend_of(down.code, down.key);
  if (settings_.text == KeyText::Typed && !text_changed()) learn_legend(down.code, down.key);
  const bool is_escape = escape_source(down.code);
  const std::optional<KeyCode> key = down.kept_by_front_end ? std::nullopt
                                     : down.code == end_control_code
                                         ? std::optional<KeyCode>(esc)
                                         : pc98_key(down.code, legend, settings_.digits_as_keypad);
  KeyOutcome outcome{.machine_key = key.has_value()};

  auto held = keys_held_.find(down.code);
  if (down.repeat && held != keys_held_.end()) {
    // The kiosk's ESC goes in once, as a first press: its repeats do not follow it.
    if (held->second.key && target_ != nullptr && !(settings_.kiosk && is_escape)) {
      if (down.caps_lock && down.code != caps_lock_code) match_caps_lock(*down.caps_lock, now_ms);
      target_->repeat(*held->second.key);
      outcome.reached_machine = true;
    }
    return outcome;
  }
  // A first press (or a repeat of a key that went down before the front-end had the keyboard,
  // or a press whose release never came: the key it held stays down if pressed again, else it
  // is let go).
  if (held != keys_held_.end() && held->second.key) {
    if (held->second.key == key && target_ != nullptr) {
      --holders_[*key];
    } else {
      let_go(*held->second.key, now_ms);
    }
  }
  HeldKey& entry = keys_held_[std::string(down.code)];
  entry = HeldKey{.changes_text = down.code == "ShiftLeft" || down.code == "ShiftRight" || down.key == "AltGraph"};

  if (settings_.kiosk) {
    if (is_escape) {
      // A hold starts with a first press made alone; any other key cancels it.
      if (!down.repeat && escape_ == EscapeHold::Up && target_ != nullptr) {
        escape_ = others_held() ? EscapeHold::Cancelled : EscapeHold::Holding;
        escape_place_ = down.code == end_control_code ? end_control_code : escape_code;
        escape_down_ms_ = now_ms;
      }
      return outcome;
    }
    if (escape_ == EscapeHold::Holding) escape_ = EscapeHold::Cancelled;
  }
  if (!key || target_ == nullptr) return outcome;
  if (down.caps_lock && down.code != caps_lock_code) match_caps_lock(*down.caps_lock, now_ms);
  entry.key = key;
  outcome.reached_machine = press(*key, now_ms);
  return outcome;
}

KeyOutcome Keyboard::key_up(std::string_view code, std::string_view key, double now_ms) {
  KeyOutcome outcome{.machine_key = pc98_key(code, legend_of(code, key), settings_.digits_as_keypad).has_value()};
  if (settings_.kiosk && escape_source(code) && code == escape_place_) escape_ = EscapeHold::Up;
  const auto held = keys_held_.find(code);
  if (held == keys_held_.end()) return outcome;
  const std::optional<KeyCode> pc98 = held->second.key;
  keys_held_.erase(held);
  if (pc98) {
    outcome.machine_key = true;
    let_go(*pc98, now_ms);
  }
  return outcome;
}

bool Keyboard::pointer_down(int pointer, KeyCode key, double now_ms) {
  if (target_ == nullptr || !valid(key)) return false;
  if (settings_.kiosk && escape_ == EscapeHold::Holding) escape_ = EscapeHold::Cancelled;
  const auto held = pointers_held_.find(pointer);
  if (held != pointers_held_.end()) {
    if (held->second == key) return false;
    pointer_up(pointer, now_ms);
  }
  pointers_held_[pointer] = key;
  return press(key, now_ms);
}

void Keyboard::pointer_up(int pointer, double now_ms) {
  const auto held = pointers_held_.find(pointer);
  if (held == pointers_held_.end()) return;
  const KeyCode key = held->second;
  pointers_held_.erase(held);
  let_go(key, now_ms);
}

KeyOutcome Keyboard::end_control_down(double now_ms) {
  return key_down(HostKeyDown{.code = end_control_code, .key = {}}, now_ms);
}

KeyOutcome Keyboard::end_control_up(double now_ms) { return key_up(end_control_code, {}, now_ms); }

void Keyboard::release_all() {
  keys_held_.clear();
  drop_target_keys();
  if (target_ != nullptr) target_->release_all();  // the matrix keeps its locks, CAPS as this model set it
}

void Keyboard::match_caps_lock(bool host_caps_on, double now_ms) {
  if (target_ == nullptr || caps_on_ == host_caps_on) return;
  press(caps, now_ms);
  let_go(caps, now_ms);
}

std::optional<double> Keyboard::next_due_ms() const {
  if (target_ == nullptr) return std::nullopt;
  std::optional<double> due;
  for (const std::optional<double>& release : release_due_ms_) {
    if (release && (!due || *release < *due)) due = release;
  }
  if (escape_ == EscapeHold::Holding) {
    const double escape_due = escape_down_ms_ + escape_hold_ms;
    if (!due || escape_due < *due) due = escape_due;
  }
  return due;
}

bool Keyboard::run_due(double now_ms) {
  if (target_ == nullptr) return false;
  for (std::size_t key = 0; key < release_due_ms_.size(); ++key) {
    if (release_due_ms_[key] && *release_due_ms_[key] <= now_ms) {
      release_due_ms_[key].reset();
      target_->release(static_cast<KeyCode>(key));
    }
  }
  if (escape_ != EscapeHold::Holding || now_ms - escape_down_ms_ < escape_hold_ms) return false;
  // Once, as a key's first press: its bytes and its matrix bit, until the host's ESC is up.
  escape_ = EscapeHold::Pressed;
  const auto held = keys_held_.find(escape_place_);
  if (held == keys_held_.end()) return false;
  held->second.key = esc;
  return press(esc, now_ms);
}

std::optional<double> Keyboard::escape_hold_progress(double now_ms) const {
  if (target_ == nullptr || escape_ != EscapeHold::Holding) return std::nullopt;
  return std::clamp((now_ms - escape_down_ms_) / escape_hold_ms, 0.0, 1.0);
}

}  // namespace host

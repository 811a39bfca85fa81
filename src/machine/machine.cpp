#include "machine/machine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "machine/screen.h"

namespace machine {

Machine::Machine(MachineConfig config) : config_(config), time_base_(config.time) { release_due_ms_.fill(-1); }

KeyMatrix Machine::matrix_now() const {
  KeyMatrix matrix = key_matrix_;
  if (config_.min_key_hold_ms <= 0) return matrix;
  if (config_.keys_at_waits && !in_wait_) return matrix;  // releases wait for the program's next wait
  const double now = time_base_.now_ms();
  for (std::size_t code = 0; code < release_due_ms_.size(); ++code) {
    if (release_due_ms_[code] >= 0 && release_due_ms_[code] <= now) matrix.release(static_cast<KeyCode>(code));
  }
  return matrix;
}

void Machine::apply_due_releases() {
  if (config_.min_key_hold_ms <= 0) return;
  // A release that comes due while the program runs a pass waits for its next wait too.
  if (config_.keys_at_waits && !in_wait_) return;
  const double now = time_base_.now_ms();
  for (std::size_t code = 0; code < release_due_ms_.size(); ++code) {
    if (release_due_ms_[code] >= 0 && release_due_ms_[code] <= now) {
      key_matrix_.release(static_cast<KeyCode>(code));
      log_key(KeyAction::Up, static_cast<KeyCode>(code), release_due_ms_[code]);
      release_due_ms_[code] = -1;
    }
  }
}

int64_t Machine::replay_stamp(double machine_time_ms) const {
  // Where in the wait the event came, on the replay clock, in whole ms after the wait's
  // start (an event at its very start belongs to the wait before) and no later than its
  // end, nor before the last event.
  const double preferred = replay_now_ms_ + std::max(0.0, machine_time_ms - wait_began_at_ms_);
  int64_t stamp =
      std::max(static_cast<int64_t>(std::llround(preferred)), static_cast<int64_t>(std::floor(replay_now_ms_)) + 1);
  if (!in_key_wait_) stamp = std::min(stamp, static_cast<int64_t>(std::floor(wait_end_ms_)));
  stamp = std::max(stamp, last_stamp_ms_);
  last_stamp_ms_ = stamp;
  return stamp;
}

void Machine::log_key(KeyAction action, KeyCode code, double machine_time_ms) const {
  if (key_log_ == nullptr || !config_.keys_at_waits) return;
  key_log_->on_key(action, code, replay_stamp(machine_time_ms));
}

void Machine::begin_wait(double duration_ms) {
  in_wait_ = true;
  in_key_wait_ = std::isinf(duration_ms);
  wait_end_ms_ = replay_now_ms_ + duration_ms;
  wait_began_at_ms_ = time_base_.now_ms();
  std::vector<KeyEvent> keys;
  keys.swap(held_back_);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!in_wait_) {
      // A key wait has its byte: the rest wait for the program's next wait.
      held_back_.assign(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.end());
      break;
    }
    apply_key_event(keys[i]);
  }
  if (in_wait_) apply_due_releases();
}

void Machine::end_timed_wait() {
  apply_due_releases();
  in_wait_ = false;
  replay_now_ms_ = wait_end_ms_;
}

void Machine::console_write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  console_.write(bytes);
  touch_screen();
}

void Machine::console_move_cursor(int column, int row) {
  std::lock_guard lock(mutex_);
  console_.move_cursor(column, row);
  touch_screen();
}

uint8_t Machine::console_read_byte() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_requested_) throw MachineStopped{};
      if (config_.keys_at_waits && !in_wait_ && key_buffer_.empty()) {
        begin_wait(std::numeric_limits<double>::infinity());
      }
      if (auto byte = key_buffer_.pop_byte()) {
        in_wait_ = false;  // the key wait, if there was one, ended with this byte's key
        in_key_wait_ = false;
        program_time_ms_ = time_base_.now_ms();
        return *byte;
      }
    }
    if (input_driver_ != nullptr) {
      input_driver_->on_key_wait(*this);
      continue;
    }
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stop_requested_ || !key_buffer_.empty(); });
  }
}

uint8_t Machine::key_group(int group) const {
  std::lock_guard lock(mutex_);
  return matrix_now().group(group);
}

TimeOfDay Machine::time_of_day() const {
  double elapsed_ms = 0;
  {
    // With keys_at_waits the clock follows the program's own waits, as a replay's does.
    std::lock_guard lock(mutex_);
    elapsed_ms = config_.keys_at_waits ? replay_now_ms_ : time_base_.now_ms();
  }
  const auto elapsed_s = static_cast<int64_t>(std::floor(elapsed_ms / 1000.0));
  const int64_t seconds = (config_.clock_start_seconds + elapsed_s) % 86400;
  return TimeOfDay{static_cast<uint8_t>(seconds / 3600), static_cast<uint8_t>(seconds / 60 % 60),
                   static_cast<uint8_t>(seconds % 60), 0};
}

void Machine::graphics_clear(uint8_t colour) {
  std::lock_guard lock(mutex_);
  graphics_plane_.clear(colour);
  note_graphics_drawn(0, 0, GraphicsPlane::width - 1, GraphicsPlane::height - 1);
  touch_screen();
}

void Machine::graphics_line(Vertex from, Vertex to, uint8_t colour) {
  {
    std::lock_guard lock(mutex_);
    graphics_plane_.line(from, to, colour);
    note_graphics_drawn(from.x, from.y, to.x, to.y);
    touch_screen();
  }
  if (config_.line_pace_ms > 0) wait_ms(config_.line_pace_ms);
}

void Machine::graphics_fill_polygon(std::span<const Vertex> vertices, uint8_t fill_colour, uint8_t border_colour) {
  std::lock_guard lock(mutex_);
  graphics_plane_.fill_polygon(vertices, fill_colour, border_colour);
  // The fill and the border both lie within the vertices' box.
  if (!vertices.empty()) {
    int64_t x0 = vertices[0].x, y0 = vertices[0].y, x1 = x0, y1 = y0;
    for (const Vertex& vertex : vertices) {
      x0 = std::min<int64_t>(x0, vertex.x);
      x1 = std::max<int64_t>(x1, vertex.x);
      y0 = std::min<int64_t>(y0, vertex.y);
      y1 = std::max<int64_t>(y1, vertex.y);
    }
    note_graphics_drawn(x0, y0, x1, y1);
  }
  touch_screen();
}

void Machine::note_graphics_drawn(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const auto first_column = static_cast<int>(std::max<int64_t>(x0, 0));
  const auto end_column = static_cast<int>(std::min<int64_t>(x1 + 1, GraphicsPlane::width));
  const auto first_row = static_cast<int>(std::max<int64_t>(y0, 0));
  const auto end_row = static_cast<int>(std::min<int64_t>(y1 + 1, GraphicsPlane::height));
  if (first_column >= end_column || first_row >= end_row) return;
  ScreenRect& drawn = graphics_drawn_;
  if (drawn.first_row >= drawn.end_row) {
    drawn = ScreenRect{first_row, end_row, first_column, end_column};
    return;
  }
  drawn.first_row = std::min(drawn.first_row, first_row);
  drawn.end_row = std::max(drawn.end_row, end_row);
  drawn.first_column = std::min(drawn.first_column, first_column);
  drawn.end_column = std::max(drawn.end_column, end_column);
}

ScreenRect Machine::take_graphics_drawn() {
  std::lock_guard lock(mutex_);
  return std::exchange(graphics_drawn_, ScreenRect{});
}

double Machine::program_time_locked() const {
  const double now = time_base_.now_ms();
  if (time_base_.mode() == TimeMode::Virtual) return now;
  return std::max({program_time_ms_, now - max_program_lag_ms, sound_played_until_ms_});
}

double Machine::speaker_on(double requested_hz) {
  std::lock_guard lock(mutex_);
  const double stamp = program_time_locked();
  speaker_.on(stamp, requested_hz);
  trim_speaker_history();
  return stamp;
}

double Machine::speaker_off() {
  std::lock_guard lock(mutex_);
  const double stamp = program_time_locked();
  speaker_.off(stamp);
  trim_speaker_history();
  return stamp;
}

void Machine::trim_speaker_history() {
  if (!config_.keep_speaker_history) speaker_.forget_before(time_base_.now_ms() - 1000.0);
}

void Machine::wait_ms(double duration_ms) {
  if (duration_ms <= 0) return;
  double target = 0;
  {
    std::lock_guard lock(mutex_);
    target = program_time_locked() + duration_ms;
    if (config_.keys_at_waits) begin_wait(duration_ms);
  }
  advance_time_to(target);
  std::lock_guard lock(mutex_);
  program_time_ms_ = std::max(program_time_ms_, target);
  wake_lateness_ms_ = std::max(wake_lateness_ms_.value_or(0.0), time_base_.now_ms() - target);
  if (config_.keys_at_waits) end_timed_wait();
}

double Machine::program_time_ms() const {
  std::lock_guard lock(mutex_);
  return program_time_locked();
}

double Machine::now_ms() const {
  std::lock_guard lock(mutex_);
  return time_base_.now_ms();
}

void Machine::sleep_until(double machine_time_ms) {
  std::unique_lock lock(mutex_);
  if (time_base_.mode() == TimeMode::Virtual) {
    if (stop_requested_) throw MachineStopped{};
    time_base_.advance_to(machine_time_ms);
    touch_screen();  // blink and cursor phases follow machine time
    return;
  }
  wake_.wait_until(lock, time_base_.deadline(machine_time_ms), [this] { return stop_requested_.load(); });
  if (stop_requested_) throw MachineStopped{};
}

void Machine::advance_time_to(double machine_time_ms) {
  while (input_driver_ != nullptr) {
    const auto due = input_driver_->next_due_ms();
    if (!due || *due > machine_time_ms) break;
    sleep_until(*due);
    input_driver_->run_due(*this);
  }
  sleep_until(machine_time_ms);
}

bool Machine::take_key_event(KeyEvent event) {
  bool kept = false;
  {
    std::lock_guard lock(mutex_);
    if (key_waits_for_program()) {
      held_back_.push_back(event);
      return true;
    }
    kept = apply_key_event(event);
  }
  if (event.kind == KeyEvent::Kind::Press || event.kind == KeyEvent::Kind::Repeat) wake_.notify_all();
  return kept;
}

bool Machine::apply_key_event(KeyEvent event) {
  switch (event.kind) {
    case KeyEvent::Kind::Press: return apply_press(event.code);
    case KeyEvent::Kind::Release: apply_release(event.code); return true;
    case KeyEvent::Kind::Repeat: return apply_repeat(event.code);
    case KeyEvent::Kind::ReleaseAll: apply_release_all(); return true;
  }
  return true;
}

void Machine::end_key_wait_if_a_byte_came() {
  if (in_key_wait_ && !key_buffer_.empty()) {
    in_wait_ = false;
    in_key_wait_ = false;
    replay_now_ms_ = static_cast<double>(last_stamp_ms_);
  }
}

bool Machine::press_key(KeyCode code) { return take_key_event({KeyEvent::Kind::Press, code}); }

bool Machine::apply_press(KeyCode code) {
  apply_due_releases();
  const double now = time_base_.now_ms();
  const ModifierState modifiers = key_matrix_.modifiers();
  key_matrix_.press(code);
  if (code < key_code_count) {
    pressed_at_ms_[code] = now;
    release_due_ms_[code] = -1;
  }
  const bool kept = key_buffer_.push(key_bytes(code, modifiers));
  log_key(KeyAction::Down, code, now);
  end_key_wait_if_a_byte_came();
  return kept;
}

void Machine::release_key(KeyCode code) { take_key_event({KeyEvent::Kind::Release, code}); }

void Machine::apply_release(KeyCode code) {
  apply_due_releases();
  if (code < key_code_count && key_matrix_.is_down(code)) {
    const double due = pressed_at_ms_[code] + config_.min_key_hold_ms;
    const double now = time_base_.now_ms();
    if (due > now) {
      release_due_ms_[code] = due;
      return;
    }
    key_matrix_.release(code);
    log_key(KeyAction::Up, code, now);
    return;
  }
  key_matrix_.release(code);
}

bool Machine::repeat_key(KeyCode code) { return take_key_event({KeyEvent::Kind::Repeat, code}); }

bool Machine::apply_repeat(KeyCode code) {
  apply_due_releases();
  if (!key_matrix_.is_down(code) || !key_repeats(code)) return false;
  const bool kept = key_buffer_.push(key_bytes(code, key_matrix_.modifiers()));
  log_key(KeyAction::Repeat, code, time_base_.now_ms());
  end_key_wait_if_a_byte_came();
  return kept;
}

void Machine::release_all_keys() { take_key_event({KeyEvent::Kind::ReleaseAll, 0}); }

void Machine::apply_release_all() {
  const double now = time_base_.now_ms();
  for (int code = 0; code < key_code_count; ++code) {
    const auto key = static_cast<KeyCode>(code);
    if (key_matrix_.is_down(key) && !is_locking_key(key)) log_key(KeyAction::Up, key, now);
  }
  release_due_ms_.fill(-1);
  key_matrix_.release_all();
}

bool Machine::key_down(KeyCode code) const {
  std::lock_guard lock(mutex_);
  return matrix_now().is_down(code);
}

bool Machine::key_buffer_empty() const {
  std::lock_guard lock(mutex_);
  return key_buffer_.empty();
}

void Machine::compose_screen(std::span<uint32_t> out) const {
  std::lock_guard lock(mutex_);
  machine::compose_screen(text_plane_, graphics_plane_, time_base_.now_ms(), out);
}

std::vector<SpeakerEvent> Machine::speaker_timeline() const {
  std::lock_guard lock(mutex_);
  return speaker_.timeline();
}

bool Machine::speaker_sounding() const {
  std::lock_guard lock(mutex_);
  return speaker_.sounding();
}

void Machine::render_sound(int64_t first_sample, std::span<int16_t> out) const {
  std::lock_guard lock(mutex_);
  SpeakerRenderer().render(speaker_.timeline(), first_sample, out);
}

void Machine::sound_played_until(double machine_time_ms) {
  with_speaker([&](SpeakerAccess& speaker) { speaker.sound_played_until(machine_time_ms); });
}

std::optional<double> Machine::take_wake_lateness_ms() {
  return with_speaker([](SpeakerAccess& speaker) { return speaker.take_wake_lateness_ms(); });
}

void Machine::request_stop() {
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
}

}  // namespace machine

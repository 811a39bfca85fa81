/*
 * Joins the console, keyboard, graphics, speaker and clock into one machine whose shared State is
 * guarded by a single mutex. The program's calls draw, sound, wait and read keys, while other
 * threads may press keys, read the screen or fetch sound. A key event goes through take_key_event,
 * which either holds it back until the program's next wait or applies it to the matrix and buffer
 * and wakes a blocked read. Waits go through advance_time_to, which lets the input driver act at
 * its due times on the way. A stop request ends waits and reads by throwing MachineStopped.
 */
#include "machine/machine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "machine/machine_state.h"

namespace machine {

Machine::Machine(MachineConfig config) : state_(std::make_unique<State>(config)) {}

// Defined here because unique_ptr needs the complete State to delete it.
Machine::~Machine() = default;

const MachineConfig& Machine::config() const { return state_->config; }

// Stored without the mutex, and read without it by the waiting calls, so set the driver before
// another thread uses the machine.
void Machine::set_input_driver(InputDriver* driver) { state_->input_driver = driver; }

void Machine::set_key_log(KeyLog* log) { state_->live.set_key_log(log); }

// Callers hold the mutex. The callback therefore goes straight to apply_key_event, not to
// take_key_event, which locks it itself.
void Machine::State::begin_wait(double duration_ms) {
  live.begin_wait(duration_ms, time_base.now_ms(), [this](KeyEvent event) { apply_key_event(event); });
}

void Machine::State::end_timed_wait() { live.end_timed_wait(); }

void Machine::console_write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.console.write(bytes);
  s.touch_screen();
}

void Machine::console_move_cursor(int column, int row) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.console.move_cursor(column, row);
  s.touch_screen();
}

// Blocks until a byte is there. Each round tests for a stop first, so a stop wins even over bytes
// already buffered.
uint8_t Machine::console_read_byte() {
  State& s = *state_;
  for (;;) {
    {
      std::lock_guard lock(s.mutex);
      if (s.stop_requested) throw MachineStopped{};
      // Held-back keys come in at waits, so a read that finds the buffer empty opens one with no
      // end time.
      if (s.live.holds_keys_back() && s.key_buffer.empty()) {
        s.begin_wait(std::numeric_limits<double>::infinity());
      }
      if (auto byte = s.key_buffer.pop_byte()) {
        s.live.byte_read();
        // The read may have blocked for long, so the program's own time catches up with the clock
        // here.
        s.program_time_ms = s.time_base.now_ms();
        return *byte;
      }
    }
    if (s.input_driver != nullptr) {
      // Called with the mutex free, since the driver gets the machine and its key calls take the
      // lock. The loop then looks at the buffer again.
      s.input_driver->on_key_wait(*this);
      continue;
    }
    std::unique_lock lock(s.mutex);
    // The condition is tested before sleeping, so a key that came after the lock above was dropped
    // is not missed.
    s.wake.wait(lock, [&s] { return s.stop_requested || !s.key_buffer.empty(); });
  }
}

uint8_t Machine::key_group(int group) const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  return s.key_matrix.group(group);
}

TimeOfDay Machine::time_of_day() const {
  const State& s = *state_;
  double elapsed_ms = 0;
  {
    // With keys_at_waits the clock follows the program's own waits, as a replay's does.
    std::lock_guard lock(s.mutex);
    elapsed_ms = s.live.keys_at_waits() ? s.live.replay_now_ms() : s.time_base.now_ms();
  }
  const auto elapsed_s = static_cast<int64_t>(std::floor(elapsed_ms / 1000.0));
  // Wraps at midnight: a start of 86390 s plus 15 s elapsed gives 5, or 00:00:05.
  const int64_t seconds = (s.config.clock_start_seconds + elapsed_s) % 86400;
  return TimeOfDay{static_cast<uint8_t>(seconds / 3600), static_cast<uint8_t>(seconds / 60 % 60),
                   static_cast<uint8_t>(seconds % 60), 0};
}

void Machine::graphics_clear(uint8_t colour) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.graphics_plane.clear(colour);
  s.note_graphics_drawn(0, 0, GraphicsPlane::width - 1, GraphicsPlane::height - 1);
  s.touch_screen();
}

void Machine::graphics_line(Vertex from, Vertex to, uint8_t colour) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.graphics_plane.line(from, to, colour);
    s.note_graphics_drawn(from.x, from.y, to.x, to.y);
    s.touch_screen();
  }
  // Outside the block above because wait_ms takes the mutex itself.
  if (s.config.line_pace_ms > 0) wait_ms(s.config.line_pace_ms);
}

void Machine::graphics_fill_polygon(std::span<const Vertex> vertices, uint8_t fill_colour, uint8_t border_colour) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.graphics_plane.fill_polygon(vertices, fill_colour, border_colour);
  // The fill and the border both lie within the vertices' box.
  if (!vertices.empty()) {
    // Starts from the first vertex, so an empty list has no box and is skipped.
    int64_t x0 = vertices[0].x, y0 = vertices[0].y, x1 = x0, y1 = y0;
    for (const Vertex& vertex : vertices) {
      x0 = std::min<int64_t>(x0, vertex.x);
      x1 = std::max<int64_t>(x1, vertex.x);
      y0 = std::min<int64_t>(y0, vertex.y);
      y1 = std::max<int64_t>(y1, vertex.y);
    }
    s.note_graphics_drawn(x0, y0, x1, y1);
  }
  s.touch_screen();
}

// Grows the box of changed pixels that take_graphics_drawn hands out. The corners come inclusive
// and in any order; the stored ends are exclusive. x from 3 to -5 is swapped, clipped and kept as
// columns 0 to 4. The 64-bit type keeps x1 + 1 from overflowing at the largest 32-bit coordinate.
void Machine::State::note_graphics_drawn(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const auto first_column = static_cast<int>(std::max<int64_t>(x0, 0));
  const auto end_column = static_cast<int>(std::min<int64_t>(x1 + 1, GraphicsPlane::width));
  const auto first_row = static_cast<int>(std::max<int64_t>(y0, 0));
  const auto end_row = static_cast<int>(std::min<int64_t>(y1 + 1, GraphicsPlane::height));
  if (first_column >= end_column || first_row >= end_row) return;
  ScreenRect& drawn = graphics_drawn;
  // An empty box is replaced, not merged, or its own corners would stretch the result.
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
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  // Fetched and emptied under one lock, so drawing done in between cannot be lost.
  return std::exchange(s.graphics_drawn, ScreenRect{});
}

// The time at which the program's next act counts. On a real clock this is where its last wait
// should have ended, not when it woke: with program_time_ms at 1000 and now at 1003 it is 1000,
// unless the lag limit or sound already played pushes it later. Late wake-ups thus do not stretch
// notes.
double Machine::State::program_time() const {
  const double now = time_base.now_ms();
  if (time_base.mode() == TimeMode::Virtual) return now;
  return std::max({program_time_ms, now - max_program_lag_ms, sound_played_until_ms});
}

double Machine::speaker_on(double requested_hz) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const double stamp = s.program_time();
  s.speaker.on(stamp, requested_hz);
  s.trim_speaker_history();
  return stamp;
}

double Machine::speaker_off() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const double stamp = s.program_time();
  s.speaker.off(stamp);
  s.trim_speaker_history();
  return stamp;
}

void Machine::State::trim_speaker_history() {
  // Keeps one second behind the clock, unless the whole history was asked for.
  if (!config.keep_speaker_history) speaker.forget_before(time_base.now_ms() - 1000.0);
}

void Machine::wait_ms(double duration_ms) {
  if (duration_ms <= 0) return;
  State& s = *state_;
  double target = 0;
  {
    std::lock_guard lock(s.mutex);
    // Counted from the program's time, not the clock, so lateness does not add up over successive
    // waits: 10 ms from 1000 ends at 1010 even if it is 1003 now.
    target = s.program_time() + duration_ms;
    s.waiting_until_ms = target;
    if (s.live.keys_at_waits()) s.begin_wait(duration_ms);
  }
  // Runs unlocked, as both sleep_until and the driver's calls lock. If it throws on a stop, the
  // steps below are skipped.
  advance_time_to(target);
  std::lock_guard lock(s.mutex);
  s.program_time_ms = std::max(s.program_time_ms, target);
  // Keeps the worst lateness since it was last taken; an early wake counts as 0.
  s.wake_lateness_ms = std::max(s.wake_lateness_ms.value_or(0.0), s.time_base.now_ms() - target);
  if (s.live.keys_at_waits()) s.end_timed_wait();
}

double Machine::program_time_ms() const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  return s.program_time();
}

double Machine::now_ms() const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  return s.time_base.now_ms();
}

void Machine::State::sleep_until(double machine_time_ms) {
  std::unique_lock lock(mutex);
  if (time_base.mode() == TimeMode::Virtual) {
    if (stop_requested) throw MachineStopped{};
    time_base.advance_to(machine_time_ms);
    touch_screen();  // blink and cursor phases follow machine time
    return;
  }
  // Key presses notify this same condition, but the test looks at the stop flag alone, so a key
  // does not cut a wait short.
  wake.wait_until(lock, time_base.deadline(machine_time_ms), [this] { return stop_requested.load(); });
  if (stop_requested) throw MachineStopped{};
}

// Runs the driver's events due up to and including the target, each at its own time. The due time
// is asked for afresh every round, so run_due must use up what was due, or the loop would not end.
void Machine::advance_time_to(double machine_time_ms) {
  State& s = *state_;
  while (s.input_driver != nullptr) {
    const auto due = s.input_driver->next_due_ms();
    if (!due || *due > machine_time_ms) break;
    s.sleep_until(*due);
    s.input_driver->run_due(*this);
  }
  s.sleep_until(machine_time_ms);
}

bool Machine::State::take_key_event(KeyEvent event) {
  bool kept = false;
  {
    std::lock_guard lock(mutex);
    if (live.holds_keys_back()) {
      live.hold_back(event);
      // True here means held for later; whether its bytes fit the buffer is not known yet.
      return true;
    }
    kept = apply_key_event(event);
  }
  // Releases add no bytes, so a blocked read need not wake for them.
  if (event.kind == KeyEvent::Kind::Press || event.kind == KeyEvent::Kind::Repeat) wake.notify_all();
  return kept;
}

bool Machine::State::apply_key_event(KeyEvent event) {
  switch (event.kind) {
    case KeyEvent::Kind::Press: return apply_press(event.code);
    case KeyEvent::Kind::Release: apply_release(event.code); return true;
    case KeyEvent::Kind::Repeat: return apply_repeat(event.code);
    case KeyEvent::Kind::ReleaseAll: apply_release_all(); return true;
  }
  return true;
}

void Machine::State::end_key_wait_if_a_byte_came() {
  if (!key_buffer.empty()) live.byte_came();
}

bool Machine::press_key(KeyCode code) { return state_->take_key_event({KeyEvent::Kind::Press, code}); }

bool Machine::State::apply_press(KeyCode code) {
  const double now = time_base.now_ms();
  const ModifierState modifiers = key_matrix.modifiers();
  key_matrix.press(code);
  // False for a full buffer, but also for keys without bytes such as SHIFT; the matrix and the log
  // change all the same.
  const bool kept = key_buffer.push(key_bytes(code, modifiers));
  live.log_key(KeyAction::Down, code, now);
  // Must follow log_key: byte_came ends the key wait and moves the replay clock, from which the
  // event's stamp is worked out.
  end_key_wait_if_a_byte_came();
  return kept;
}

void Machine::release_key(KeyCode code) { state_->take_key_event({KeyEvent::Kind::Release, code}); }

void Machine::State::apply_release(KeyCode code) {
  // Tested before the bit is cleared, so releasing a key that is not down leaves no entry in the
  // log.
  if (key_matrix.is_down(code)) live.log_key(KeyAction::Up, code, time_base.now_ms());
  key_matrix.release(code);
}

bool Machine::repeat_key(KeyCode code) { return state_->take_key_event({KeyEvent::Kind::Repeat, code}); }

bool Machine::State::apply_repeat(KeyCode code) {
  // A repeat for a key that is not held is dropped without being logged.
  if (!key_matrix.is_down(code) || !key_repeats(code)) return false;
  const bool kept = key_buffer.push(key_bytes(code, key_matrix.modifiers()));
  live.log_key(KeyAction::Repeat, code, time_base.now_ms());
  end_key_wait_if_a_byte_came();
  return kept;
}

void Machine::release_all_keys() { state_->take_key_event({KeyEvent::Kind::ReleaseAll, 0}); }

void Machine::State::apply_release_all() {
  const double now = time_base.now_ms();
  for (int code = 0; code < key_code_count; ++code) {
    const auto key = static_cast<KeyCode>(code);
    // Logged before the matrix is cleared, while it still tells which keys are down. Locks stay
    // on, so they get no entry.
    if (key_matrix.is_down(key) && !is_locking_key(key)) live.log_key(KeyAction::Up, key, now);
  }
  key_matrix.release_all();
}

bool Machine::key_down(KeyCode code) const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  return s.key_matrix.is_down(code);
}

bool Machine::key_buffer_empty() const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  return s.key_buffer.empty();
}

void Machine::compose_screen(std::span<uint32_t> out) const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  // Qualified because the plain name would find this member function.
  machine::compose_screen(s.text_plane, s.graphics_plane.pixels(), s.time_base.now_ms(), out);
}

uint64_t Machine::screen_generation() const { return state_->screen_generation.load(std::memory_order_acquire); }

void Machine::visit_screen(ScreenCallback f) const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  // The callback runs with the mutex held, so it must not call locking methods of the machine.
  f(s.text_plane, s.graphics_plane.pixels());
}

std::vector<SpeakerEvent> Machine::speaker_timeline() const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  // Returns a copy that outlives the lock, unlike the span from SpeakerAccess.
  return s.speaker.timeline();
}

bool Machine::speaker_sounding() const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  return s.speaker.sounding();
}

void Machine::render_sound(int64_t first_sample, std::span<int16_t> out) const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  SpeakerRenderer().render(s.speaker.timeline(), first_sample, out);
}

void Machine::sound_played_until(double machine_time_ms) {
  with_speaker([&](SpeakerAccess& speaker) { speaker.sound_played_until(machine_time_ms); });
}

std::optional<double> Machine::take_wake_lateness_ms() {
  return with_speaker([](SpeakerAccess& speaker) { return speaker.take_wake_lateness_ms(); });
}

// Holds the mutex for the whole callback, so several reads through the access object agree with
// each other. Its methods do not lock, and it ends with the call.
void Machine::visit_speaker(SpeakerCallback f) {
  std::lock_guard lock(state_->mutex);
  SpeakerAccess access(*state_);
  f(access);
}

double Machine::SpeakerAccess::now_ms() const { return state_.time_base.now_ms(); }

std::optional<double> Machine::SpeakerAccess::take_wake_lateness_ms() {
  // Taking clears it, so an empty result means that no wait has finished since the last call.
  return std::exchange(state_.wake_lateness_ms, std::nullopt);
}

void Machine::SpeakerAccess::sound_played_until(double machine_time_ms) {
  // Moves forward only. On a real clock program_time stays at or past this point, so new speaker
  // events do not land in sound already played.
  state_.sound_played_until_ms = std::max(state_.sound_played_until_ms, machine_time_ms);
}

std::span<const SpeakerEvent> Machine::SpeakerAccess::timeline() const { return state_.speaker.timeline(); }

bool Machine::SpeakerAccess::sounding() const { return state_.speaker.sounding(); }

double Machine::SpeakerAccess::settled_until_ms() const {
  // During a wait the program makes no speaker change before its target, so the timeline is final
  // up to there.
  return std::max(state_.program_time(), state_.waiting_until_ms);
}

void Machine::request_stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    // Set under the mutex, or a waiter could test the flag just before, then sleep through the
    // notify.
    s.stop_requested = true;
  }
  s.wake.notify_all();
}

bool Machine::stop_requested() const { return state_->stop_requested.load(); }

}  // namespace machine

#pragma once
// The emulated PC-9801 as one device: text plane and console, graphics plane, keyboard,
// beeper, clock. The program's thread calls the service side; a front-end (window,
// headless runner) feeds keys and reads the screen from any thread. One lock guards it all.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "machine/console_driver.h"
#include "machine/graphics_hardware.h"
#include "machine/graphics_plane.h"
#include "machine/key_buffer.h"
#include "machine/key_matrix.h"
#include "machine/screen.h"
#include "machine/speaker.h"
#include "machine/text_plane.h"
#include "machine/time_base.h"

namespace machine {

struct MachineConfig {
  GraphicsHardware graphics = GraphicsHardware::Colour16;
  TimeMode time = TimeMode::Virtual;
  // Seconds since midnight of the DOS clock at machine time 0.
  int clock_start_seconds = 0;
  // Keep every speaker event (for a WAV of the whole run); otherwise only the last second's.
  bool keep_speaker_history = true;
  // Machine time each line takes to draw, so a window can show the line art as a period
  // machine drew it (0: lines are instant). Fills are never paced.
  double line_pace_ms = 0;
  // The shortest time a key stays down in the matrix: a release that comes sooner after its
  // press (a press and release that reach the machine together) takes effect only then, so
  // the program, which reads the matrix right after a key's character, sees every tap.
  double min_key_hold_ms = 0;
  // What the graphics library says when detection finds no graphics.
  const char* no_graphics_reason = "Graphics hardware not detected";
  // Keys from the front-end take effect only while the program waits (for time or for a
  // key): those that arrive while it runs between two waits (a pass of a few microseconds)
  // wait for its next one, and a key wait ends with the first key that gives it a byte. So
  // each pass sees what a virtual-time replay of the KeyLog's events sees.
  bool keys_at_waits = false;
};

enum class KeyAction { Down, Up, Repeat };

// Sees every key event as the machine applies it, in order, with its time on the replay
// clock: whole milliseconds from machine time 0 at which a virtual-time run (a key script
// of these events, lines at the same pace) reaches the same wait of the program. The
// replay clock follows the program's own waits, not the wall clock, so a program that ran
// late in real time replays the same. Called with the machine's lock held.
class KeyLog {
 public:
  virtual ~KeyLog() = default;
  virtual void on_key(KeyAction action, KeyCode code, int64_t replay_ms) = 0;
};

struct TimeOfDay {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Thrown out of a blocked service call after request_stop(): the program is being shut down.
struct MachineStopped {};

class Machine;

// Something that acts on the machine in step with the program, such as a key script.
// Called on the program's thread without the machine's lock held.
class InputDriver {
 public:
  virtual ~InputDriver() = default;
  // The program waits for a key and the buffer is empty: press keys, let time pass, or
  // throw to end the run. Called again while the buffer stays empty.
  virtual void on_key_wait(Machine& machine) = 0;
  // Machine time of the next timed action, if there is one.
  virtual std::optional<double> next_due_ms() const = 0;
  // Carries out the actions due now.
  virtual void run_due(Machine& machine) = 0;
};

class Machine {
 public:
  static constexpr int screen_width = 640;
  static constexpr int screen_height = 400;

  explicit Machine(MachineConfig config);

  const MachineConfig& config() const { return config_; }
  void set_input_driver(InputDriver* driver) { input_driver_ = driver; }
  // Set before the program starts.
  void set_key_log(KeyLog* log) { key_log_ = log; }

  // ---- Services, called from the program's thread.

  // Console output: bytes to the console driver.
  void console_write(std::span<const uint8_t> bytes);
  // Cursor to a 1-based cell; outside the screen is ignored.
  void console_move_cursor(int column, int row);
  // Waits for a byte from the key buffer (no echo) and returns it.
  uint8_t console_read_byte();
  // The state byte of key-matrix group 0-15.
  uint8_t key_group(int group) const;
  // The DOS clock: start time plus machine time (with keys_at_waits, the replay clock's:
  // the program's own waits), whole seconds (hundredths 0).
  TimeOfDay time_of_day() const;

  // Graphics hardware: drawing on the plane, colours as given.
  void graphics_clear(uint8_t colour);
  void graphics_line(Vertex from, Vertex to, uint8_t colour);
  void graphics_fill_polygon(std::span<const Vertex> vertices, uint8_t fill_colour, uint8_t border_colour);

  // Each returns the machine time that the event is stamped with on the timeline.
  double speaker_on(double requested_hz);
  double speaker_off();
  // Lets machine time pass: returns when it has advanced by duration_ms.
  void wait_ms(double duration_ms);

  // ---- Front-end side, any thread.

  double now_ms() const;
  // The program's own time: in virtual time now; in real time where its last wait ended or
  // its last key arrived, at most a few ms behind now. Notes and traces are stamped with it.
  double program_time_ms() const;
  // Moves virtual time forward to t (running due driver actions on the way); in real
  // time, sleeps until then.
  void advance_time_to(double machine_time_ms);

  // A key goes down: its matrix bit is set and its bytes enter the key buffer.
  // Returns false when the buffer was full and the keystroke was lost.
  bool press_key(KeyCode code);
  void release_key(KeyCode code);
  // A typematic repeat of a held key: its bytes again (a key not down, or one that does not repeat, does nothing).
  bool repeat_key(KeyCode code);
  void release_all_keys();
  bool key_down(KeyCode code) const;
  // Whether the key buffer holds no keystroke.
  bool key_buffer_empty() const;

  // The screen as the monitor shows it now: 640 x 400 pixels of 0x00RRGGBB.
  void compose_screen(std::span<uint32_t> out) const;
  // Changes whenever either plane or the cursor changes.
  uint64_t screen_generation() const { return screen_generation_.load(std::memory_order_acquire); }
  // The part of the graphics plane drawn on since the last call (a box around every pixel
  // that a clear, line or polygon may have set), or an empty one. Taken before a copy of the
  // plane, it tells which pixels the copy can need: later drawing is in the next box.
  ScreenRect take_graphics_drawn();

  // Copy of the speaker's timeline, and whether it sounds now.
  std::vector<SpeakerEvent> speaker_timeline() const;
  bool speaker_sounding() const;
  // Renders the beeper's sound, sample n at machine time n / 48 ms.
  void render_sound(int64_t first_sample, std::span<int16_t> out) const;
  // A live sound stream has played machine time up to t: no speaker event is stamped before
  // it from now on, so what was played stays what the timeline (and a trace) says.
  void sound_played_until(double machine_time_ms);
  // How late the program woke from its timed waits (ms after their end): the most since the
  // last call, none if it has not waited since.
  std::optional<double> take_wake_lateness_ms();

  // What a live sound stream reads and sets under the machine's lock, all at one moment:
  // the clock, the program's lateness, how far the stream has played, and the timeline as it
  // stands then (valid only while the access lives; no copy is made).
  class SpeakerAccess {
   public:
    double now_ms() const { return machine_.time_base_.now_ms(); }
    std::optional<double> take_wake_lateness_ms() { return std::exchange(machine_.wake_lateness_ms_, std::nullopt); }
    void sound_played_until(double machine_time_ms) {
      machine_.sound_played_until_ms_ = std::max(machine_.sound_played_until_ms_, machine_time_ms);
    }
    std::span<const SpeakerEvent> timeline() const { return machine_.speaker_.timeline(); }
    bool sounding() const { return machine_.speaker_.sounding(); }

   private:
    friend class Machine;
    explicit SpeakerAccess(Machine& machine) : machine_(machine) {}
    Machine& machine_;
  };
  // Calls f(SpeakerAccess&) with the lock held, and returns what it returns. f must be quick
  // (the program and the window wait for the lock meanwhile) and must not call the machine.
  template <typename F>
  auto with_speaker(F&& f) {
    std::lock_guard lock(mutex_);
    SpeakerAccess access(*this);
    return f(access);
  }

  // Ends the program: blocked and later waits throw MachineStopped.
  void request_stop();
  bool stop_requested() const { return stop_requested_.load(); }

  // The screen's two planes for a front-end, under the lock: f(const TextPlane&, the
  // graphics plane's 640 x 400 colour indices) and returns what f returns. f must be quick
  // and must not call the machine.
  template <typename F>
  auto inspect_screen(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(text_plane_, std::span<const uint8_t>(graphics_plane_.data(),
                                                   std::size_t{GraphicsPlane::width} * GraphicsPlane::height));
  }

  // Read access for tests and front-ends, under the lock. The matrix is the one the
  // program would read now.
  template <typename F>
  auto inspect(F&& f) const {
    std::lock_guard lock(mutex_);
    const KeyMatrix matrix = matrix_now();
    return f(text_plane_, graphics_plane_, matrix);
  }

 private:
  void touch_screen() { screen_generation_.fetch_add(1, std::memory_order_acq_rel); }
  // Adds the box x0..x1, y0..y1 (inclusive, any order, clipped to the plane) to what
  // take_graphics_drawn() returns (lock held).
  void note_graphics_drawn(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
  // The program's own time (lock held). In real time it is where the program's last wait
  // ended or its last key arrived, so a late wake-up neither lengthens a note nor delays the
  // next; it never falls more than max_program_lag_ms behind the clock, nor before what a
  // live sound stream has played. In virtual time, now.
  double program_time_locked() const;
  static constexpr double max_program_lag_ms = 20.0;
  // The matrix as it reads now: the releases held back by min_key_hold_ms whose time has
  // come count as done (lock held). Reads use it and change nothing. With keys_at_waits a
  // pass reads the matrix as its last wait left it.
  KeyMatrix matrix_now() const;
  // Carries out those releases in the stored matrix, before a change to it (lock held);
  // with keys_at_waits, only at the program's waits.
  void apply_due_releases();

  // A key event from a front-end: a key goes down, comes up, repeats, or all come up.
  struct KeyEvent {
    enum class Kind { Press, Release, Repeat, ReleaseAll } kind;
    KeyCode code;
  };
  // Takes the lock and applies the event, or holds it back for the program's next wait (then
  // it counts as kept); wakes the program when it may have given the key buffer a byte.
  // Whether its keystroke was kept (a release always is).
  bool take_key_event(KeyEvent event);
  // The key operations themselves (lock held).
  bool apply_key_event(KeyEvent event);
  bool apply_press(KeyCode code);
  void apply_release(KeyCode code);
  bool apply_repeat(KeyCode code);
  void apply_release_all();
  // Ends a key wait once the key buffer holds a byte: the program reads it before any later key.
  void end_key_wait_if_a_byte_came();
  // Whether a front-end key must wait for the program's next wait (keys_at_waits).
  bool key_waits_for_program() const { return config_.keys_at_waits && !in_wait_; }
  // The program starts a wait on the replay clock's [now, now + duration] (infinite: a key
  // wait); keys held back meanwhile take effect (lock held).
  void begin_wait(double duration_ms);
  // The program's timed wait is over: the replay clock moves to its end.
  void end_timed_wait();
  // The replay clock time for a key event now: inside the wait under way, after the last one.
  int64_t replay_stamp(double machine_time_ms) const;
  void log_key(KeyAction action, KeyCode code, double machine_time_ms) const;

  void trim_speaker_history();
  // Waits (real time) until the deadline or a stop; throws MachineStopped on a stop.
  void sleep_until(double machine_time_ms);

  MachineConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  TextPlane text_plane_;
  ConsoleDriver console_{text_plane_};
  GraphicsPlane graphics_plane_;
  KeyMatrix key_matrix_;
  // Per key: when it was last pressed, and when a held-back release is due (negative: none).
  std::array<double, key_code_count> pressed_at_ms_{};
  std::array<double, key_code_count> release_due_ms_{};
  KeyBuffer key_buffer_;
  Speaker speaker_;
  TimeBase time_base_;
  InputDriver* input_driver_ = nullptr;
  KeyLog* key_log_ = nullptr;
  // keys_at_waits: whether the program waits, the wait on the replay clock and on machine
  // time, and the keys held back until the next wait.
  bool in_wait_ = false;
  bool in_key_wait_ = false;
  double replay_now_ms_ = 0;     // the replay clock where the program is (or its wait began)
  double wait_end_ms_ = 0;       // replay clock; a key wait's is infinite
  double wait_began_at_ms_ = 0;  // machine time
  mutable int64_t last_stamp_ms_ = 0;
  std::vector<KeyEvent> held_back_;
  double program_time_ms_ = 0;
  double sound_played_until_ms_ = 0;
  std::optional<double> wake_lateness_ms_;
  std::atomic<uint64_t> screen_generation_{0};
  ScreenRect graphics_drawn_{};  // guarded by mutex_
  std::atomic<bool> stop_requested_{false};
};

}  // namespace machine

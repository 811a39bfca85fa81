#pragma once
// The emulated PC-9801 as one device: text plane and console, graphics plane, keyboard,
// beeper, clock. The program's thread calls the service side; a front-end (window,
// headless runner) feeds keys and reads the screen from any thread. One lock guards it all.
// The devices themselves are the machine's own (src/machine/private): this header shows only
// what the program's services and the front-ends call.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "machine/graphics_hardware.h"
#include "machine/keys.h"
#include "machine/screen.h"
#include "machine/speaker.h"
#include "machine/text_plane.h"
#include "machine/time_mode.h"
#include "machine/vertex.h"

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

namespace detail {

// A caller's function object, called through a plain function pointer: how the templates of
// Machine hand any callable to the machine's compiled code, which alone sees its devices.
template <typename... Args>
class CallbackRef {
 public:
  template <typename F>
  explicit CallbackRef(F& f)
      : object_(&f),
        call_([](void* object, Args... args) { (*static_cast<F*>(object))(std::forward<Args>(args)...); }) {}
  void operator()(Args... args) const { call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  void (*call_)(void*, Args...);
};

// Calls visit(callback), where the callback runs f on what visit gives it; returns what f returned.
template <typename... Args, typename F, typename Visit>
auto call_through(F& f, Visit&& visit) {
  using Result = std::invoke_result_t<F&, Args...>;
  if constexpr (std::is_void_v<Result>) {
    auto call = [&f](Args... args) { f(std::forward<Args>(args)...); };
    visit(CallbackRef<Args...>(call));
  } else {
    std::optional<Result> result;
    auto call = [&f, &result](Args... args) { result.emplace(f(std::forward<Args>(args)...)); };
    visit(CallbackRef<Args...>(call));
    return std::move(*result);
  }
}

}  // namespace detail

class Machine {
  struct State;  // the devices and what keeps them in step (private/machine/machine_state.h)

 public:
  static constexpr int screen_width = 640;
  static constexpr int screen_height = 400;

  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const;
  void set_input_driver(InputDriver* driver);
  // Set before the program starts.
  void set_key_log(KeyLog* log);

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
  uint64_t screen_generation() const;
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
    double now_ms() const;
    std::optional<double> take_wake_lateness_ms();
    void sound_played_until(double machine_time_ms);
    std::span<const SpeakerEvent> timeline() const;
    bool sounding() const;
    // No speaker event is stamped before this machine time: the program's clock has passed
    // it, or the program is in a timed wait that ends there. The timeline up to it is final.
    double settled_until_ms() const;

   private:
    friend class Machine;
    explicit SpeakerAccess(State& state) : state_(state) {}
    State& state_;
  };
  // Calls f(SpeakerAccess&) with the lock held, and returns what it returns. f must be quick
  // (the program and the window wait for the lock meanwhile) and must not call the machine.
  template <typename F>
  auto with_speaker(F&& f) {
    return detail::call_through<SpeakerAccess&>(f, [this](SpeakerCallback call) { visit_speaker(call); });
  }

  // Ends the program: blocked and later waits throw MachineStopped.
  void request_stop();
  bool stop_requested() const;

  // The screen's two planes for a front-end, under the lock: f(const TextPlane&, the
  // graphics plane's 640 x 400 colour indices) and returns what f returns. f must be quick
  // and must not call the machine.
  template <typename F>
  auto inspect_screen(F&& f) const {
    return detail::call_through<const TextPlane&, std::span<const uint8_t>>(
        f, [this](ScreenCallback call) { visit_screen(call); });
  }

 private:
  friend class MachineInternals;  // the tests that look inside (private/machine/machine_state.h)

  // Call f with the lock held.
  using SpeakerCallback = detail::CallbackRef<SpeakerAccess&>;
  using ScreenCallback = detail::CallbackRef<const TextPlane&, std::span<const uint8_t>>;
  void visit_speaker(SpeakerCallback f);
  void visit_screen(ScreenCallback f) const;

  std::unique_ptr<State> state_;
};

}  // namespace machine

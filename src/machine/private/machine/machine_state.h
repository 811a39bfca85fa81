#pragma once
// What stands behind Machine: the devices, the lock that guards them all, and what keeps them
// in step. For the machine's own files, and for the tests that look inside (inspect, below).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "machine/console_driver.h"
#include "machine/graphics_plane.h"
#include "machine/key_buffer.h"
#include "machine/key_matrix.h"
#include "machine/live_session.h"
#include "machine/machine.h"
#include "machine/screen.h"
#include "machine/speaker_device.h"
#include "machine/text_plane.h"
#include "machine/time_base.h"

namespace machine {

// Members marked "lock held" are called with mutex held; the rest of Machine takes it.
struct Machine::State {
  explicit State(MachineConfig machine_config)
      : config(machine_config), time_base(machine_config.time), live(machine_config.keys_at_waits) {}

  void touch_screen() { screen_generation.fetch_add(1, std::memory_order_acq_rel); }
  // Adds the box x0..x1, y0..y1 (inclusive, any order, clipped to the plane) to what
  // take_graphics_drawn() returns (lock held).
  void note_graphics_drawn(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
  // The program's own time (lock held). In real time it is where the program's last wait
  // ended or its last key arrived, so a late wake-up neither lengthens a note nor delays the
  // next; it never falls more than max_program_lag_ms behind the clock, nor before what a
  // live sound stream has played. In virtual time, now.
  double program_time() const;
  static constexpr double max_program_lag_ms = 20.0;
  void trim_speaker_history();
  // Waits (real time) until the deadline or a stop; throws MachineStopped on a stop. Takes the lock.
  void sleep_until(double machine_time_ms);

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
  // A key wait ends once the key buffer holds a byte: the program reads it before any later key.
  void end_key_wait_if_a_byte_came();
  // The program starts a wait of duration_ms (infinite: a key wait); keys held back
  // meanwhile take effect (lock held, keys_at_waits).
  void begin_wait(double duration_ms);
  // The program's timed wait is over (lock held, keys_at_waits).
  void end_timed_wait();

  const MachineConfig config;
  mutable std::mutex mutex;
  std::condition_variable wake;
  TextPlane text_plane;
  ConsoleDriver console{text_plane};
  GraphicsPlane graphics_plane;
  KeyMatrix key_matrix;  // with keys_at_waits, as the program's last wait left it
  KeyBuffer key_buffer;
  Speaker speaker;
  TimeBase time_base;
  LiveSession live;
  InputDriver* input_driver = nullptr;
  double program_time_ms = 0;
  double sound_played_until_ms = 0;
  double waiting_until_ms = 0;  // the end of the program's timed wait, while it waits
  std::optional<double> wake_lateness_ms;
  std::atomic<uint64_t> screen_generation{0};
  ScreenRect graphics_drawn{};  // guarded by mutex
  std::atomic<bool> stop_requested{false};
};

// Gives the tests that look inside a machine its state.
class MachineInternals {
 public:
  static const Machine::State& state(const Machine& machine) { return *machine.state_; }
};

// Read access for tests, under the lock: f(const TextPlane&, const GraphicsPlane&, const
// KeyMatrix&) and returns what f returns. The matrix is the one the program would read now.
template <typename F>
auto inspect(const Machine& machine, F&& f) {
  const auto& state = MachineInternals::state(machine);
  std::lock_guard lock(state.mutex);
  return f(state.text_plane, state.graphics_plane, state.key_matrix);
}

}  // namespace machine

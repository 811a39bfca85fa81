#pragma once
// What the window's sound runs on, and how each is set up.
//
// Where a sound server runs the sound has a stream of its own on it, where SDL's devices hand
// out one short buffer at a time and leave gaps in a note on a busy machine:
// - PipeWire (Debian's GNOME and KDE desktops): a stream in its graph (pipewire_stream.h),
//   rendered in the graph's own cycle on PipeWire's real-time thread, a cycle from key to
//   sound. Through pipewire-pulse a stream waits behind a buffer of its own besides.
// - PulseAudio: the server's stream (pulse_stream.h), which takes a note whole once its end is
//   known, with a short buffer.
// Without either, whatever SDL finds (ALSA, say).
#include <string>
#include <vector>

namespace host::sdl {

// The names that stand for the servers' own streams among the drivers.
inline constexpr const char* own_pipewire_stream = "pipewire-graph";
inline constexpr const char* own_pulse_stream = "pulse";

// The drivers to try, best first: own_pipewire_stream (where PipeWire runs), own_pulse_stream,
// or names for SDL_HINT_AUDIODRIVER. An empty name stands for SDL's own choice: it alone when
// the user names drivers in SDL_AUDIODRIVER, and last otherwise (ALSA on a bare sound card).
std::vector<std::string> sound_drivers_to_try();

// The device's buffer on a driver, in samples at 48 kHz.
int sound_buffer_samples(const std::string& driver);

// Whether a driver's sound system costs nothing while no device is open (its threads sleep
// until the server says something): it is then kept between notes. Others are ended in
// silence (ALSA's device watch wakes every second).
bool sound_system_quiet_at_rest(const std::string& driver);

// Sets what the sound libraries read from the environment when a stream starts, unless the
// user has: the cycle of SDL's PipeWire driver (the server's own stream sets its latency
// itself). Call it before other threads read the environment.
void prepare_sound_environment();

// Makes the calling thread (the one that fills the device's buffers) as urgent as a desktop
// makes its sound: real time, round robin, where the user may ask for it (root, or an
// RLIMIT_RTPRIO), else through rtkit as SDL asks it, else the most urgent normal priority the
// system allows. On Debian's desktops rtkit gives real time to PipeWire's and PulseAudio's
// audio threads and to the clients' that ask, so that a busy machine does not starve the sound.
void raise_sound_thread();

// While it lives, the threads that the calling thread starts take `name` (Linux gives a new
// thread its starter's name), unless they name themselves: the sound libraries' threads,
// started while the device opens on the program's thread, are then not taken for the
// program's own.
class ThreadNameLent {
 public:
  explicit ThreadNameLent(const char* name);
  ~ThreadNameLent();
  ThreadNameLent(const ThreadNameLent&) = delete;
  ThreadNameLent& operator=(const ThreadNameLent&) = delete;

 private:
  char saved_[16] = {};
  bool named_ = false;
};

}  // namespace host::sdl

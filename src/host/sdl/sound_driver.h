#pragma once
// Which of SDL's audio drivers the window's sound runs on, and how each is set up.
//
// SDL 2.26 tries PulseAudio's driver first, and sets up each driver for the buffer it is
// given alone. Through a real server that is not enough: PulseAudio is asked for one buffer's
// latency (5 ms, of which 1.25 ms in the sink) and runs dry at the slightest load, and
// through PipeWire the pulse driver goes through pipewire-pulse's buffering. So the sound
// asks for each server's own driver, with the server's latency set apart from the buffer.
#include <string>
#include <vector>

namespace host::sdl {

// The drivers to try, best first, as names for SDL_HINT_AUDIODRIVER. An empty name stands
// for SDL's own choice: it alone when the user names drivers in SDL_AUDIODRIVER, and last
// otherwise (ALSA on a bare sound card, for one).
std::vector<std::string> sound_drivers_to_try();

// The device's buffer on a driver, in samples at 48 kHz.
int sound_buffer_samples(const std::string& driver);

// Whether a driver's sound system costs nothing while no device is open (its threads sleep
// until the server says something): it is then kept between notes. Others are ended in
// silence (ALSA's device watch wakes every second).
bool sound_system_quiet_at_rest(const std::string& driver);

// Sets what the sound libraries read from the environment when a stream starts, unless the
// user has: PulseAudio's stream latency and PipeWire's cycle. Call it before other threads
// read the environment.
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

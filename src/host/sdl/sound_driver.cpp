#include "sound_driver.h"

#include <SDL_hints.h>
#include <SDL_thread.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace host::sdl {

namespace {

// Each driver's buffer. The device's callback renders 240 samples (5 ms: a short way from a
// key to the loudspeaker, and a whole number of milliseconds, which SDL's own pacing keeps
// true), but on PipeWire, whose cycles are a power of two samples long: a 240-sample buffer in
// 128-sample cycles leaves gaps of a cycle.
struct DriverSettings {
  std::string_view driver;
  int buffer_samples = 240;
  bool quiet_at_rest = false;
};
constexpr std::array driver_settings{
    DriverSettings{own_pipewire_stream, 0, true},  // its buffer is the graph's cycle
    DriverSettings{"pipewire", 256, true},
    DriverSettings{"pulseaudio", 240, true},
    DriverSettings{"disk", 240, true},
    DriverSettings{"dummy", 240, true},
};
constexpr int default_buffer_samples = 240;
// PipeWire's cycle for the stream (PIPEWIRE_LATENCY): two of its 256-sample buffers a cycle.
// SDL asks for one buffer's, and its driver fills buffers on a thread of its own, which then
// misses a cycle now and then.
constexpr const char* pipewire_latency = "512/48000";

// The real-time priority of the sound's thread: rtkit's highest for clients (its default), which
// PipeWire's data threads get too.
constexpr int sound_thread_priority = 20;

const DriverSettings* settings_of(const std::string& driver) {
  const auto found = std::find_if(driver_settings.begin(), driver_settings.end(),
                                  [&](const DriverSettings& settings) { return settings.driver == driver; });
  return found == driver_settings.end() ? nullptr : &*found;
}

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool is_socket(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Whether a PipeWire server is there to talk to: its socket, where libpipewire looks for it.
bool pipewire_running() {
  if (set_in_environment("PIPEWIRE_REMOTE")) {
    const std::string remote = std::getenv("PIPEWIRE_REMOTE");
    if (remote.front() == '/') return is_socket(remote);
    return set_in_environment("XDG_RUNTIME_DIR") &&
           is_socket(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + remote);
  }
  return set_in_environment("XDG_RUNTIME_DIR") &&
         is_socket(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/pipewire-0");
}

}  // namespace

std::vector<std::string> sound_drivers_to_try() {
  if (set_in_environment("SDL_AUDIODRIVER")) return {""};
  std::vector<std::string> drivers;
  if (pipewire_running()) drivers.emplace_back(own_pipewire_stream);
  drivers.emplace_back(own_pulse_stream);
  drivers.emplace_back("");
  return drivers;
}

int sound_buffer_samples(const std::string& driver) {
  const DriverSettings* settings = settings_of(driver);
  return settings != nullptr ? settings->buffer_samples : default_buffer_samples;
}

bool sound_system_quiet_at_rest(const std::string& driver) {
  const DriverSettings* settings = settings_of(driver);
  return settings != nullptr && settings->quiet_at_rest;
}

void prepare_sound_environment() {
  // An empty SDL_AUDIODRIVER names no driver; SDL would take it for a choice all the same.
  if (std::getenv("SDL_AUDIODRIVER") != nullptr && !set_in_environment("SDL_AUDIODRIVER")) unsetenv("SDL_AUDIODRIVER");
  if (!set_in_environment("PIPEWIRE_LATENCY")) setenv("PIPEWIRE_LATENCY", pipewire_latency, 1);
  // SDL then asks rtkit for real time, not only a better nice level, for the threads that it
  // makes most urgent (its own audio thread among them).
  SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
}

void raise_sound_thread() {
  sched_param param{};
  param.sched_priority = sound_thread_priority;
  if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return;
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
}

ThreadNameLent::ThreadNameLent(const char* name) {
  named_ =
      pthread_getname_np(pthread_self(), saved_, sizeof saved_) == 0 && pthread_setname_np(pthread_self(), name) == 0;
}

ThreadNameLent::~ThreadNameLent() {
  if (named_) pthread_setname_np(pthread_self(), saved_);
}

}  // namespace host::sdl

#pragma once
// The beeper through the sound card: an SDL audio stream of 48 kHz mono 16-bit samples,
// rendered from the machine's speaker timeline as the device asks for them. After a few
// seconds of silence the device is closed, so that a program waiting for a key costs no
// processor time; the next note opens it again and is played from its start.
#include <SDL_audio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/sdl/stream_clock.h"
#include "machine/machine.h"

namespace host::sdl {

class AudioOutput {
 public:
  // volume_percent 0-100 scales every sample. went_idle is called on the audio thread, once
  // per opening, when the stream has been silent for idle_after_ms.
  AudioOutput(const machine::Machine& machine, int volume_percent, std::function<void()> went_idle,
              int idle_after_ms = 5000);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the default sound device and starts the stream: from the start of any sound the
  // program has already made, or just behind now. Returns "" or why there is no sound.
  std::string open();

  // Closes the device if the stream is still silent and the speaker off (window's thread).
  void suspend_if_idle();
  // Whether the device is closed for silence (any thread).
  bool suspended() const { return suspended_.load(std::memory_order_acquire); }
  // Whether the speaker has sounded since the device was closed for silence (window's thread).
  bool sound_waiting() const;
  // Opens the device again, the stream starting where the sound does (window's thread).
  // Returns "" or why it could not.
  std::string resume();

  // Waits (at most timeout_ms) until the stream has rendered and played machine time up to t.
  void drain_until(double machine_time_ms, int timeout_ms) const;

  // Stops the sound at once and closes the device.
  void close();

 private:
  static void SDLCALL callback(void* user, Uint8* stream, int length_bytes);
  std::string open_device(std::optional<int64_t> start_sample);
  void fill(int16_t* samples, int count);
  // Where the speaker sounds at or first after a sample (within the second the machine
  // keeps), if it does.
  std::optional<int64_t> first_sound_from(int64_t sample) const;

  const machine::Machine& machine_;
  int volume_percent_ = 100;
  std::function<void()> went_idle_;
  int64_t idle_after_samples_ = 0;
  SDL_AudioDeviceID device_ = 0;
  int buffer_samples_ = 0;
  bool subsystem_started_ = false;
  std::optional<int64_t> start_sample_;  // set before the device opens, read by its thread
  int64_t stopped_at_sample_ = 0;        // where the stream ended when the device was closed
  std::atomic<bool> suspended_{false};
  std::atomic<bool> idle_{false};
  std::atomic<int64_t> rendered_end_sample_{0};  // end of the last buffer rendered

  // The audio thread's own.
  std::optional<StreamClock> clock_;
  int64_t silent_samples_ = 0;
  std::array<int16_t, 4096> lookahead_{};
};

}  // namespace host::sdl

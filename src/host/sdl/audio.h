#pragma once
// The window's sound: the beeper through the sound card, as an SDL audio stream of 48 kHz
// mono 16-bit samples rendered from the machine's speaker timeline as the device asks for
// them. The device runs only while there is sound to play: it opens when a note begins and
// closes after a short silence, so that a program waiting for a key costs no processor time.
//
// One object decides every change of the device, in one state:
//
//   Unopened --start()--> Resting --a note--> Playing --silence--> Resting ...
//       |                    |                   |
//       +---------------- Failed (no device: the program runs on without sound)
//   any --close()--> Closed
//
// The window calls start() once its first picture is shown (a slow sound system holds up
// neither that picture nor the program) and drain_until() and close() at the end. Between
// them the program's thread lends its waits: before each wait it asks next_decision_ms()
// and calls decide() when that time has come, so opening the device never delays a note
// (its length is fixed when its wait begins) and nothing else has to be woken for it. The
// device's thread only renders.
#include <SDL_audio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/sdl/stream_clock.h"
#include "machine/machine.h"

namespace host::sdl {

struct LiveSoundSettings {
  int volume_percent = 100;  // 0-100, scales every sample
  double rest_after_ms = 500;  // silence after which the device closes
};

class LiveSound {
 public:
  enum class State { Unopened, Resting, Playing, Failed, Closed };

  LiveSound(machine::Machine& machine, LiveSoundSettings settings);
  ~LiveSound();
  LiveSound(const LiveSound&) = delete;
  LiveSound& operator=(const LiveSound&) = delete;

  // Starts the sound system; the device opens at once if the program has sounded already.
  // A missing sound system or device is reported on standard error, once.
  void start();

  // The machine time at which the next decision is due (open the device for a note that
  // has begun: now; close it after a silence), if any. Changes nothing.
  std::optional<double> next_decision_ms() const;
  // Makes the decision that is due, if any (the program's thread).
  void decide();

  // Waits (at most timeout_ms) until the stream has played machine time up to t.
  void drain_until(double machine_time_ms, int timeout_ms);
  // Stops the sound at once, closes the device and ends the sound system. Not while decide()
  // may run.
  void close();

  State state() const;

 private:
  static void SDLCALL callback(void* user, Uint8* stream, int length_bytes);
  // Opens the device with its stream starting at start_sample (lock held).
  void open_device(std::optional<int64_t> start_sample);
  void fill(int16_t* samples, int count);
  // Where the speaker sounds at or first after a sample (within the second the machine
  // keeps), if it does.
  static std::optional<int64_t> first_sound_from(const std::vector<machine::SpeakerEvent>& timeline,
                                                 int64_t sample, int64_t oldest_sample);
  std::optional<int64_t> first_sound_from(int64_t sample) const;
  // Where the last sound ended, in machine ms: none while the speaker sounds.
  std::optional<double> last_sound_end_ms() const;

  machine::Machine& machine_;
  const LiveSoundSettings settings_;

  mutable std::mutex mutex_;  // guards the state and the device
  State state_ = State::Unopened;
  SDL_AudioDeviceID device_ = 0;
  bool opened_once_ = false;
  int64_t rested_at_sample_ = 0;  // where the stream ended when the device last closed
  double next_try_ms_ = 0;        // a rest waits at least until then (the stream is behind)

  // Shared with the device's thread.
  std::atomic<int64_t> played_end_sample_{0};  // end of the last buffer rendered
  std::atomic<int64_t> drain_target_sample_{INT64_MAX};
  std::mutex drain_mutex_;
  std::condition_variable drained_;

  // The device's thread's own (set up before the device starts).
  std::optional<StreamClock> clock_;
  LiveMargin margin_;
};

}  // namespace host::sdl

#pragma once
// The window's sound: the beeper through the sound card, as an SDL audio stream of 48 kHz
// mono 16-bit samples rendered from the machine's speaker timeline as the device asks for
// them. The device runs only while there is sound to play: it opens when a note begins and
// closes after a short silence, so that a program waiting for a key costs no processor time.
//
// One object decides every change of the device, in one state:
//
//   Unopened --a note--> Playing --silence--> Resting --a note--> Playing ...
//                       (device open)        (device closed)
//   Unopened or Resting --no sound system or device--> Failed (the program runs on silently)
//   any --close()--> Closed
//
// The program's thread lends it its waits: before each wait it asks next_decision_ms() and
// calls decide() when that time has come. So the sound system starts, and the device opens,
// during the wait of the note that needs it: the note's length is fixed when its wait
// begins and the stream plays it from its start, the window's first picture waits for no
// sound system, and nothing else has to be woken for the sound. The device's thread only
// renders. The window drains and closes it at the end.
#include <SDL_audio.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/sdl/stream_clock.h"
#include "machine/machine.h"

namespace host::sdl {

struct LiveSoundSettings {
  int volume_percent = 100;    // 0-100, scales every sample
  double rest_after_ms = 500;  // silence after which the device closes
};

class LiveSound {
 public:
  enum class State { Unopened, Resting, Playing, Failed, Closed };

  LiveSound(machine::Machine& machine, LiveSoundSettings settings);
  ~LiveSound();
  LiveSound(const LiveSound&) = delete;
  LiveSound& operator=(const LiveSound&) = delete;

  // The machine time at which the next decision is due (open the device for a note that
  // has begun: now; close it after a silence), if any. Changes nothing.
  std::optional<double> next_decision_ms() const;
  // Makes the decision that is due, if any (the program's thread). A missing sound system or
  // device is reported on standard error, once.
  void decide();

  // Waits (at most timeout_ms) until the stream has played machine time up to t.
  void drain_until(double machine_time_ms, int timeout_ms);
  // Stops the sound at once, closes the device and ends the sound system. Not while decide()
  // may run.
  void close();

 private:
  static void SDLCALL callback(void* user, Uint8* stream, int length_bytes);
  // Starts the sound system (lock held); false if it cannot.
  bool start_system();
  // Opens the device with its stream starting at start_sample (lock held).
  void open_device(std::optional<int64_t> start_sample);
  void fill(int16_t* samples, int count);
  // Where the speaker sounds at or first after a sample (within the second the machine
  // keeps), if it does.
  static std::optional<int64_t> first_sound_from(std::span<const machine::SpeakerEvent> timeline, int64_t sample,
                                                 int64_t oldest_sample);
  static std::optional<int64_t> first_sound_from(const machine::Machine::SpeakerAccess& speaker, int64_t sample);
  // Where the last sound ended, in machine ms: none while the speaker sounds.
  static std::optional<double> last_sound_end_ms(const machine::Machine::SpeakerAccess& speaker);

  machine::Machine& machine_;
  const LiveSoundSettings settings_;

  mutable std::mutex mutex_;  // guards the state and the device
  State state_ = State::Unopened;
  SDL_AudioDeviceID device_ = 0;
  bool system_started_ = false;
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
  machine::SpeakerRenderer renderer_;
  machine::NoteCache notes_;                        // its memory is set aside here, not in the device's thread
  std::array<machine::SpeakerEvent, 32> events_{};  // those that the buffer being rendered covers
};

}  // namespace host::sdl

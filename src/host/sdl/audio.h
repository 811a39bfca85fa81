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
//   Unopened or Resting --no sound server or device--> Absent
//   Playing --the device stops or stalls (its server went away)--> Absent
//   Absent --a note, a while after the last try--> Playing, if there is sound again
//   any --close()--> Closed
//
// The program's thread lends it its waits: before each wait it asks next_decision_ms() and
// calls decide() when that time has come. So the sound system starts, and the device opens,
// during the wait of the note that needs it: the note's length is fixed when its wait
// begins and the stream plays it from its start, the window's first picture waits for no
// sound system, and nothing else has to be woken for the sound. A note that begins while the
// device plays is also when the device is looked at: one that has stopped (its server went
// away) is closed at once, and the note tries again for a device. The device's thread only
// renders. The window drains and closes it at the end.
//
// The sound server is chosen once a device is wanted (see sound_driver.h): a stream of the
// sound's own in PipeWire's graph, or on PulseAudio, where that server runs; with neither,
// whatever SDL finds. PipeWire's stream is paused in a rest rather than closed, and plays
// again within a cycle. Losing the sound and getting it back are each told on standard error
// in one line.
#include <SDL_audio.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/sdl/stream_clock.h"
#include "machine/machine.h"
#include "pipewire_stream.h"
#include "pulse_stream.h"

namespace host::sdl {

struct LiveSoundSettings {
  int volume_percent = 100;    // 0-100, scales every sample
  double rest_after_ms = 500;  // silence after which the device closes
  // With no sound, how long after a failed try the next note tries again.
  double retry_after_ms = 500;
  // A device whose stream has not moved for this long, while machine time has, has stalled.
  double stalled_after_ms = 500;
};

class LiveSound {
 public:
  enum class State { Unopened, Resting, Playing, Absent, Closed };

  LiveSound(machine::Machine& machine, LiveSoundSettings settings);
  ~LiveSound();
  LiveSound(const LiveSound&) = delete;
  LiveSound& operator=(const LiveSound&) = delete;

  // The machine time at which the next decision is due (open the device for a note that
  // has begun: now; look at the device for a note that has begun while it plays: now; close
  // it after a silence), if any. Changes nothing.
  std::optional<double> next_decision_ms() const;
  // Makes the decision that is due, if any (the program's thread). Finding no sound, losing
  // it and getting it back are reported on standard error, each once.
  void decide();

  // Waits (at most timeout_ms) until the stream has played machine time up to t.
  void drain_until(double machine_time_ms, int timeout_ms);
  // Stops the sound at once, closes the device and ends the sound system. Not while decide()
  // may run.
  void close();

 private:
  static void SDLCALL callback(void* user, Uint8* stream, int length_bytes);
  static int write_stream(void* user, std::span<int16_t> room, int wanted);
  // Prepares what the stream's thread reads before the stream starts at start_sample.
  void prepare_stream(int64_t start_sample);
  // Starts the sound system and opens the device with its stream starting at start_sample,
  // trying each driver in turn (lock held). The reason if none plays.
  std::optional<std::string> connect(int64_t start_sample);
  // Opens the device on the driver started (lock held); the reason if it cannot.
  std::optional<std::string> open_device(int64_t start_sample);
  // Closes the device, and ends the sound system unless its driver is quiet at rest.
  void close_device(bool end_system);
  // Whether the open device still plays: SDL has not stopped it, and its stream moved lately.
  bool device_alive(double now_ms);
  void lose_device(double now_ms);
  // Renders the stream's next `wanted` samples into room, and as many more as room takes of
  // what the timeline already holds for good; returns how many it rendered.
  int fill(std::span<int16_t> room, int wanted);
  // Where the speaker sounds at or first after a sample (within the second the machine
  // keeps), if it does.
  static std::optional<int64_t> first_sound_from(std::span<const machine::SpeakerEvent> timeline, int64_t sample,
                                                 int64_t oldest_sample);
  static std::optional<int64_t> first_sound_from(const machine::Machine::SpeakerAccess& speaker, int64_t sample);
  // Where the last sound ended, in machine ms: none while the speaker sounds.
  static std::optional<double> last_sound_end_ms(const machine::Machine::SpeakerAccess& speaker);
  // Where the last note began, in machine ms, if the timeline has one.
  static std::optional<double> last_sound_start_ms(const machine::Machine::SpeakerAccess& speaker);

  machine::Machine& machine_;
  const LiveSoundSettings settings_;

  mutable std::mutex mutex_;  // guards the state and the device
  State state_ = State::Unopened;
  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<PulseStream> pulse_;        // a sound server's own stream, in place of an SDL device
  std::unique_ptr<PipeWireStream> pipewire_;  // or PipeWire's
  bool system_started_ = false;
  std::string driver_;             // the driver the stream runs on
  int buffer_samples_ = 0;         // the open SDL device's
  bool told_absent_ = false;       // the parent has been told that there is no sound
  int64_t rested_at_sample_ = 0;   // where the stream ended when the device last closed
  double next_try_ms_ = 0;         // a rest waits at least until then (the stream is behind)
  double next_connect_ms_ = 0;     // with no sound, the next try waits until then
  double looked_at_start_ms_ = 0;  // the device was last looked at for the note begun then
  int64_t moved_sample_ = 0;       // where the stream was when it was last seen to move...
  double moved_at_ms_ = 0;         // ...and when

  // Shared with the device's thread.
  std::atomic<int64_t> played_end_sample_{0};  // end of the last buffer rendered
  std::atomic<int64_t> drain_target_sample_{INT64_MAX};
  std::mutex drain_mutex_;
  std::condition_variable drained_;

  // The device's thread's own (set up before the device starts).
  std::atomic<bool> thread_urgent_{false};  // its priority has been raised
  std::optional<StreamClock> clock_;
  LiveMargin margin_;
  machine::SpeakerRenderer renderer_;
  machine::NoteCache notes_;                        // its memory is set aside here, not in the device's thread
  std::array<machine::SpeakerEvent, 32> events_{};  // those that the buffer being rendered covers
};

}  // namespace host::sdl

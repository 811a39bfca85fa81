#include "audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <tuple>

#include "host/message_text.h"
#include "sound_driver.h"

namespace host::sdl {

namespace {

// The timeline that the machine keeps: one second.
constexpr int64_t kept_samples = machine::sample_rate_hz;
// How soon a rest is tried again when the stream has not yet played the last note's end.
constexpr double rest_retry_ms = 50;

// Keeps standard error quiet while it lives: the sound libraries that SDL tries in turn
// print their own complaints when there is no sound card, and one line of ours says it all.
class StderrMuted {
 public:
  StderrMuted() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~StderrMuted() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrMuted(const StderrMuted&) = delete;
  StderrMuted& operator=(const StderrMuted&) = delete;

 private:
  int saved_ = -1;
};

// SDL's text names what the environment gave it (SDL_AUDIODRIVER's value): made printable.
std::string sdl_error(const char* otherwise) {
  const std::string reason = printable(SDL_GetError());
  return reason.empty() ? otherwise : reason;
}

}  // namespace

LiveSound::LiveSound(machine::Machine& machine, LiveSoundSettings settings) : machine_(machine), settings_(settings) {
  prepare_sound_environment();
}

LiveSound::~LiveSound() { close(); }

std::optional<std::string> LiveSound::connect(int64_t start_sample) {
  std::string reason = "no audio driver";
  const StderrMuted quiet;
  if (pipewire_ && !pipewire_->alive()) pipewire_.reset();  // its server has gone since
  // Threads that the sound libraries start now are the sound's, not the program's.
  const ThreadNameLent name("sound-io");
  for (const std::string& driver : sound_drivers_to_try()) {
    if (driver == own_pipewire_stream || driver == own_pulse_stream) {
      // An SDL driver kept from the last device goes on being used.
      if (system_started_) continue;
      prepare_stream(start_sample);
      std::string error;
      bool opened = false;
      if (driver == own_pipewire_stream && pipewire_) {
        pipewire_->resume();  // kept from the last note: it plays again within a cycle
        opened = true;
      } else if (driver == own_pipewire_stream) {
        pipewire_ = PipeWireStream::open(PipeWireStreamSettings{}, &LiveSound::write_stream, this, error);
        opened = pipewire_ != nullptr;
      } else {
        pulse_ = PulseStream::open(PulseStreamSettings{}, &LiveSound::write_stream, this, error);
        opened = pulse_ != nullptr;
        if (opened) pipewire_.reset();  // a PipeWire stream kept from before is not wanted now
      }
      if (opened) {
        driver_ = driver;
        buffer_samples_ = 0;
        return std::nullopt;
      }
      reason = "no sound server (" + printable(error) + ")";
      continue;
    }
    if (!system_started_) {
      SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.empty() ? nullptr : driver.c_str());
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reason = sdl_error("no audio driver");
        continue;
      }
      system_started_ = true;
      driver_ = SDL_GetCurrentAudioDriver() != nullptr ? SDL_GetCurrentAudioDriver() : "";
      // A server with no sink to play on (PipeWire run for the screen alone, say) is passed by.
      if ((driver_ == "pipewire" || driver_ == "pulseaudio") && SDL_GetNumAudioDevices(0) <= 0) {
        reason = driver_ + " has no output";
        close_device(true);
        continue;
      }
    }
    auto error = open_device(start_sample);
    if (!error) {
      pipewire_.reset();
      return std::nullopt;
    }
    reason = *error;
    close_device(true);
  }
  return reason;
}

std::optional<std::string> LiveSound::open_device(int64_t start_sample) {
  SDL_AudioSpec wanted{};
  wanted.freq = machine::sample_rate_hz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  buffer_samples_ = sound_buffer_samples(driver_);
  wanted.samples = static_cast<Uint16>(buffer_samples_);
  wanted.callback = &LiveSound::callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // The device's thread starts here; everything it reads is set up before.
  prepare_stream(start_sample);
  // No changes allowed: SDL converts if the device runs at another rate, format or size.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) return sdl_error("no audio device");
  SDL_PauseAudioDevice(device_, 0);
  return std::nullopt;
}

void LiveSound::prepare_stream(int64_t start_sample) {
  clock_.emplace(StreamClockSettings{}, start_sample);
  played_end_sample_.store(start_sample);
  thread_urgent_.store(false);
}

void LiveSound::close_device(bool end_system) {
  pulse_.reset();  // stops its thread
  // PipeWire's stream is kept, paused, for the next note, unless the sound system ends.
  if (end_system) pipewire_.reset();
  if (pipewire_) pipewire_->pause();
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // waits for the device's thread to end
    device_ = 0;
  }
  if (end_system && system_started_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    system_started_ = false;
  }
}

std::optional<double> LiveSound::next_decision_ms() const {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::Unopened:
    case State::Resting:
    case State::Absent:
      return machine_.with_speaker([&](const machine::Machine::SpeakerAccess& speaker) -> std::optional<double> {
        if (!first_sound_from(speaker, rested_at_sample_)) return std::nullopt;
        return state_ == State::Absent ? std::max(speaker.now_ms(), next_connect_ms_) : speaker.now_ms();
      });
    case State::Playing:
      return machine_.with_speaker([&](const machine::Machine::SpeakerAccess& speaker) -> std::optional<double> {
        // A note begun since the device was last looked at: look at it now.
        if (const auto start = last_sound_start_ms(speaker); start && *start > looked_at_start_ms_) {
          return speaker.now_ms();
        }
        if (const auto end = last_sound_end_ms(speaker)) return std::max(*end + settings_.rest_after_ms, next_try_ms_);
        return std::nullopt;
      });
    default: return std::nullopt;
  }
}

void LiveSound::decide() {
  std::lock_guard lock(mutex_);
  if (state_ == State::Unopened || state_ == State::Resting || state_ == State::Absent) {
    const auto [sound, now] = machine_.with_speaker([&](const machine::Machine::SpeakerAccess& speaker) {
      return std::pair{first_sound_from(speaker, rested_at_sample_), speaker.now_ms()};
    });
    if (!sound || (state_ == State::Absent && now < next_connect_ms_)) return;
    const auto error = connect(*sound);
    if (!error) {
      if (told_absent_) std::fprintf(stderr, "keyboard-practice: the sound is back (%s)\n", driver_.c_str());
      told_absent_ = false;
      state_ = State::Playing;
      next_try_ms_ = 0;
      looked_at_start_ms_ = now;
      moved_sample_ = *sound;
      moved_at_ms_ = now;
      return;
    }
    if (!told_absent_) {
      std::fprintf(stderr, "keyboard-practice: no sound device (%s); running without sound until there is one\n",
                   error->c_str());
      told_absent_ = true;
    }
    // Only notes that begin from now on try again, and not before a while has passed.
    state_ = State::Absent;
    rested_at_sample_ = machine::sample_index_at(now);
    next_connect_ms_ = now + settings_.retry_after_ms;
    return;
  }
  if (state_ != State::Playing) return;
  const auto [start, end, now] = machine_.with_speaker([](const machine::Machine::SpeakerAccess& speaker) {
    return std::tuple{last_sound_start_ms(speaker), last_sound_end_ms(speaker), speaker.now_ms()};
  });
  if (start) looked_at_start_ms_ = std::max(looked_at_start_ms_, *start);
  if (!device_alive(now)) {
    lose_device(now);
    return;
  }
  // A note's wait has begun: the server's stream takes it whole now.
  if (pulse_) pulse_->write_unasked();
  if (!end || now < *end + settings_.rest_after_ms || now < next_try_ms_) return;
  if (played_end_sample_.load() < machine::sample_index_at(*end)) {
    next_try_ms_ = now + rest_retry_ms;  // the last note is still to be played out
    return;
  }
  // Only the program's thread makes sound, and it is here: no note can begin meanwhile.
  close_device(!sound_system_quiet_at_rest(driver_));
  rested_at_sample_ = clock_ ? clock_->end_sample() : machine::sample_index_at(now);
  state_ = State::Resting;
}

bool LiveSound::device_alive(double now_ms) {
  const bool playing = pulse_      ? pulse_->alive()
                       : pipewire_ ? pipewire_->alive()
                                   : SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
  if (!playing) return false;
  const int64_t played = played_end_sample_.load();
  if (played != moved_sample_) {
    moved_sample_ = played;
    moved_at_ms_ = now_ms;
    return true;
  }
  return now_ms - moved_at_ms_ < settings_.stalled_after_ms;
}

void LiveSound::lose_device(double now_ms) {
  std::fprintf(stderr,
               "keyboard-practice: the sound has gone (the %s device stopped); it comes back with a note once there is "
               "sound again\n",
               driver_.c_str());
  told_absent_ = true;
  {
    const StderrMuted quiet;
    close_device(true);
  }
  state_ = State::Absent;
  // What is still to sound of the note playing now may be played when the sound returns.
  rested_at_sample_ = std::max(clock_ ? clock_->end_sample() : 0, machine::sample_index_at(now_ms));
  next_connect_ms_ = now_ms;
}

void LiveSound::drain_until(double machine_time_ms, int timeout_ms) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Playing) return;
  }
  // The last buffer rendered still has to pass through the device.
  const int64_t target = machine::sample_index_at(machine_time_ms) + buffer_samples_;
  drain_target_sample_.store(target);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  {
    std::unique_lock lock(drain_mutex_);
    drained_.wait_until(lock, deadline, [&] { return played_end_sample_.load() >= target; });
    drain_target_sample_.store(INT64_MAX);
  }
  // The server holds what was written until it has played it.
  std::lock_guard lock(mutex_);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const int left_ms = static_cast<int>(std::max<int64_t>(0, left.count()));
  if (pulse_) pulse_->drain(left_ms);
  if (pipewire_) pipewire_->drain(left_ms);
}

void LiveSound::close() {
  std::lock_guard lock(mutex_);
  close_device(true);
  state_ = State::Closed;
}

std::optional<int64_t> LiveSound::first_sound_from(std::span<const machine::SpeakerEvent> timeline, int64_t sample,
                                                   int64_t oldest_sample) {
  const int64_t from = std::max(sample, oldest_sample);
  const auto sounds = [](const machine::SpeakerEvent& event) { return event.on && event.frequency_hz > 0; };
  // The event in force at `from` is the last one at or before it.
  auto next = machine::first_event_after(timeline, from);
  if (next != timeline.begin() && sounds(*std::prev(next))) return from;
  next = std::find_if(next, timeline.end(), sounds);
  if (next == timeline.end()) return std::nullopt;
  return machine::sample_index_at(next->machine_time_ms);
}

std::optional<int64_t> LiveSound::first_sound_from(const machine::Machine::SpeakerAccess& speaker, int64_t sample) {
  return first_sound_from(speaker.timeline(), sample, machine::sample_index_at(speaker.now_ms()) - kept_samples);
}

std::optional<double> LiveSound::last_sound_end_ms(const machine::Machine::SpeakerAccess& speaker) {
  if (speaker.sounding()) return std::nullopt;
  const auto timeline = speaker.timeline();
  for (std::size_t i = timeline.size(); i-- > 0;) {
    if (timeline[i].on && timeline[i].frequency_hz > 0) {
      return i + 1 < timeline.size() ? timeline[i + 1].machine_time_ms : speaker.now_ms();
    }
  }
  return timeline.empty() ? 0.0 : timeline.front().machine_time_ms;
}

std::optional<double> LiveSound::last_sound_start_ms(const machine::Machine::SpeakerAccess& speaker) {
  const auto timeline = speaker.timeline();
  for (std::size_t i = timeline.size(); i-- > 0;) {
    if (timeline[i].on && timeline[i].frequency_hz > 0) return timeline[i].machine_time_ms;
  }
  return std::nullopt;
}

void SDLCALL LiveSound::callback(void* user, Uint8* stream, int length_bytes) {
  auto* self = static_cast<LiveSound*>(user);
  // SDL's own thread for most drivers, PipeWire's loop for PipeWire's: it runs in real time
  // where the system allows (see sound_driver.h).
  if (!self->thread_urgent_.exchange(true, std::memory_order_relaxed)) raise_sound_thread();
  const int count = length_bytes / static_cast<int>(sizeof(int16_t));
  self->fill(std::span(reinterpret_cast<int16_t*>(stream), static_cast<std::size_t>(count)), count);
}

int LiveSound::write_stream(void* user, std::span<int16_t> room, int wanted) {
  return static_cast<LiveSound*>(user)->fill(room, wanted);
}

int LiveSound::fill(std::span<int16_t> room, int wanted) {
  // One short visit under the machine's lock: read the clock and the program's lateness,
  // promise the machine that it stamps no event before the furthest sample this buffer may
  // take (so that what it renders is what the timeline keeps), place the buffer, lengthen it
  // over what the timeline holds for good (a note whose wait has begun) where there is room,
  // and copy the few events that it covers. Rendering happens after, outside the lock.
  struct Plan {
    StreamStep step;
    int count = 0;
    std::size_t events = 0;  // copied to events_
    bool rendered = false;   // too many events to copy: rendered under the lock instead
  };
  const Plan plan = machine_.with_speaker([&](machine::Machine::SpeakerAccess& speaker) {
    const int64_t now = machine::sample_index_at(speaker.now_ms());
    if (const auto late_ms = speaker.take_wake_lateness_ms()) margin_.observe(now, *late_ms * machine::samples_per_ms);
    const int64_t margin = margin_.samples(now);
    speaker.sound_played_until(static_cast<double>(clock_->horizon(now, margin, wanted)) / machine::samples_per_ms);
    const auto timeline = speaker.timeline();
    Plan planned{clock_->next(now, margin, wanted,
                              [&](int64_t from) { return first_sound_from(timeline, from, now - kept_samples); }),
                 wanted};
    if (planned.step.wait) return planned;
    const int64_t first = planned.step.first_sample;
    const int64_t settled = machine::sample_index_at(speaker.settled_until_ms());
    const auto more = static_cast<int>(
        std::clamp<int64_t>(settled - (first + wanted), 0, static_cast<int64_t>(room.size()) - wanted));
    clock_->lengthen(more);
    planned.count += more;
    // All that rendering the buffer reads of the timeline: a few events.
    const auto covered = machine::events_covering(timeline, first, planned.count);
    if (covered.size() <= events_.size()) {
      std::copy(covered.begin(), covered.end(), events_.begin());
      planned.events = covered.size();
    } else {
      renderer_.render(covered, first, room.first(static_cast<std::size_t>(planned.count)), notes_);
      planned.rendered = true;
    }
    return planned;
  });

  const std::span<int16_t> out = room.first(static_cast<std::size_t>(plan.count));
  if (plan.step.wait) {
    std::fill(out.begin(), out.end(), int16_t{0});
  } else if (!plan.rendered) {
    renderer_.render(std::span(events_.data(), plan.events), plan.step.first_sample, out, notes_);
  }
  const auto last_sound = std::find_if(out.rbegin(), out.rend(), [](int16_t sample) { return sample != 0; });
  clock_->ended_with_silence(last_sound - out.rbegin(), plan.count);
  if (settings_.volume_percent < 100) {
    for (int16_t& sample : out) sample = static_cast<int16_t>(std::lround(sample * settings_.volume_percent / 100.0));
  }

  played_end_sample_.store(clock_->end_sample());
  if (clock_->end_sample() >= drain_target_sample_.load()) {
    std::lock_guard lock(drain_mutex_);
    drained_.notify_all();
  }
  return plan.count;
}

}  // namespace host::sdl

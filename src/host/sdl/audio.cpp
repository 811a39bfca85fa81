#include "audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <thread>
#include <utility>

namespace host::sdl {

namespace {

// A small device buffer keeps the way from speaker_on to the loudspeaker short: the
// stream runs one buffer behind machine time, and the device holds about one more.
constexpr int requested_buffer_samples = 256;

std::chrono::microseconds samples_to_time(int64_t samples) {
  return std::chrono::microseconds(samples * 1000000 / machine::sample_rate_hz);
}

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

}  // namespace

AudioOutput::AudioOutput(const machine::Machine& machine, int volume_percent, std::function<void()> went_idle,
                         int idle_after_ms)
    : machine_(machine),
      volume_percent_(volume_percent),
      went_idle_(std::move(went_idle)),
      idle_after_samples_(int64_t{idle_after_ms} * machine::sample_rate_hz / 1000) {}

AudioOutput::~AudioOutput() { close(); }

std::string AudioOutput::open() {
  const StderrMuted quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
  subsystem_started_ = true;
  std::string error = open_device(first_sound_from(0));
  if (!error.empty()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_started_ = false;
  }
  return error;
}

std::string AudioOutput::open_device(std::optional<int64_t> start_sample) {
  SDL_AudioSpec wanted{};
  wanted.freq = machine::sample_rate_hz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = requested_buffer_samples;
  wanted.callback = &AudioOutput::callback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // The device's thread starts here; everything it reads is set up before.
  start_sample_ = start_sample;
  clock_.reset();
  silent_samples_ = 0;
  idle_.store(false);
  // No changes allowed: SDL converts if the device runs at another rate or format.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device_ == 0) {
    const std::string reason = SDL_GetError();
    return reason.empty() ? "no audio device" : reason;
  }
  buffer_samples_ = obtained.samples;
  SDL_PauseAudioDevice(device_, 0);
  return {};
}

void AudioOutput::suspend_if_idle() {
  if (device_ == 0 || !idle_.load(std::memory_order_acquire)) return;
  if (machine_.speaker_sounding()) {
    idle_.store(false, std::memory_order_release);  // to be reported again after the next silence
    return;
  }
  SDL_CloseAudioDevice(device_);  // waits for the device's thread to end
  device_ = 0;
  stopped_at_sample_ = clock_ ? clock_->end_sample() : machine::sample_index_at(machine_.now_ms());
  suspended_.store(true, std::memory_order_release);
}

bool AudioOutput::sound_waiting() const {
  if (!suspended()) return false;
  const auto timeline = machine_.speaker_timeline();
  return machine_.speaker_sounding() ||
         (!timeline.empty() && machine::sample_index_at(timeline.back().machine_time_ms) >= stopped_at_sample_);
}

std::optional<int64_t> AudioOutput::first_sound_from(int64_t sample) const {
  const auto timeline = machine_.speaker_timeline();
  // The machine keeps one second of its timeline; older sound is gone in any case.
  int64_t from = std::max(sample, machine::sample_index_at(machine_.now_ms() - 1000.0));
  bool on = false;  // whether the speaker sounds at `from`
  for (const machine::SpeakerEvent& event : timeline) {
    const int64_t at = machine::sample_index_at(event.machine_time_ms);
    if (at <= from) {
      on = event.on && event.frequency_hz > 0;
    } else if (on) {
      break;
    } else if (event.on && event.frequency_hz > 0) {
      return at;
    }
  }
  if (on) return from;
  return std::nullopt;
}

std::string AudioOutput::resume() {
  if (!suspended()) return {};
  const StderrMuted quiet;
  std::string error = open_device(first_sound_from(stopped_at_sample_));
  if (error.empty()) suspended_.store(false, std::memory_order_release);
  return error;
}

void AudioOutput::drain_until(double machine_time_ms, int timeout_ms) const {
  if (device_ == 0) return;
  // The last buffer rendered still has to pass through the device.
  const int64_t target = machine::sample_index_at(machine_time_ms) + buffer_samples_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (rendered_end_sample_.load(std::memory_order_acquire) < target &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void AudioOutput::close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  suspended_.store(false);
  if (subsystem_started_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_started_ = false;
  }
}

void SDLCALL AudioOutput::callback(void* user, Uint8* stream, int length_bytes) {
  auto* self = static_cast<AudioOutput*>(user);
  self->fill(reinterpret_cast<int16_t*>(stream), length_bytes / static_cast<int>(sizeof(int16_t)));
}

void AudioOutput::fill(int16_t* samples, int count) {
  if (!clock_) {
    // One buffer of lag covers the time between an event's stamp and its entry on the
    // timeline. A stream that runs late catches up by dropping silence; one more than a
    // quarter of a second late (a stalled device) skips ahead, sound or not.
    const int64_t buffer = count;
    clock_.emplace(
        StreamClockSettings{
            .lag_samples = buffer,
            .guard_samples = machine::sample_rate_hz / 1000,
            .max_wait_samples = buffer,
            .max_behind_samples = buffer + machine::sample_rate_hz / 4,
        },
        start_sample_);
  }
  const int64_t now_sample = machine::sample_index_at(machine_.now_ms());
  const StreamStep step = clock_->next(now_sample, count);
  // Never render past machine time: a speaker event stamped now must not find its samples gone.
  if (step.wait_samples > 0) std::this_thread::sleep_for(samples_to_time(step.wait_samples));
  const std::span<int16_t> out(samples, static_cast<std::size_t>(count));
  machine_.render_sound(step.first_sample, out);
  const bool silent = std::all_of(out.begin(), out.end(), [](int16_t sample) { return sample == 0; });

  // Running late (a device opened after the sound began, a slow one): drop the silence that
  // comes next, never sound.
  for (int64_t excess = clock_->excess_lag(now_sample); silent && excess > count;) {
    const auto length = static_cast<std::size_t>(std::min<int64_t>(excess, static_cast<int64_t>(lookahead_.size())));
    const std::span<int16_t> ahead(lookahead_.data(), length);
    machine_.render_sound(clock_->end_sample(), ahead);
    const auto sound = std::find_if(ahead.begin(), ahead.end(), [](int16_t sample) { return sample != 0; });
    const auto quiet_samples = static_cast<int64_t>(sound - ahead.begin());
    clock_->skip(quiet_samples);
    excess -= quiet_samples;
    if (sound != ahead.end()) break;
  }

  if (volume_percent_ < 100) {
    for (int16_t& sample : out) sample = static_cast<int16_t>(std::lround(sample * volume_percent_ / 100.0));
  }
  rendered_end_sample_.store(step.first_sample + count, std::memory_order_release);

  silent_samples_ = silent ? silent_samples_ + count : 0;
  if (!silent) idle_.store(false, std::memory_order_release);
  if (silent_samples_ >= idle_after_samples_ && !idle_.exchange(true, std::memory_order_acq_rel) && went_idle_) {
    went_idle_();
  }
}

}  // namespace host::sdl

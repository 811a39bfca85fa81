#include "pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "sound_driver.h"

namespace host::sdl {

namespace {

constexpr uint32_t rate_hz = 48000;
constexpr uint32_t bytes_per_sample = sizeof(int16_t);

std::string with_errno(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

}  // namespace

struct PipeWireStream::Hooks {
  spa_hook core{};
  spa_hook stream{};
  pw_core_events core_events{};
  pw_stream_events stream_events{};

  static void on_core_error(void* self, uint32_t id, int, int, const char*) {
    auto* stream = static_cast<PipeWireStream*>(self);
    if (id == PW_ID_CORE) stream->failed_.store(true);  // the connection itself: the server has gone
    pw_thread_loop_signal(stream->loop_, false);
  }
  static void on_state(void* self, pw_stream_state, pw_stream_state state, const char*) {
    auto* stream = static_cast<PipeWireStream*>(self);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) stream->failed_.store(true);
    if (state == PW_STREAM_STATE_STREAMING) stream->streaming_.store(true);
    pw_thread_loop_signal(stream->loop_, false);
  }
  static void on_drained(void* self) {
    auto* stream = static_cast<PipeWireStream*>(self);
    stream->drained_ = true;
    pw_thread_loop_signal(stream->loop_, false);
  }
  static void on_process(void* self) {
    auto* stream = static_cast<PipeWireStream*>(self);
    // The pause sets paused_ and then waits while writing_ is set: with both in one order
    // for every thread, either this cycle sees the pause or the pause sees this cycle.
    stream->writing_.store(true);
    if (!stream->paused_.load()) stream->write_cycle();
    stream->writing_.store(false);
  }
};

PipeWireStream::PipeWireStream(const PipeWireStreamSettings& settings, Writer writer, void* user)
    : settings_(settings), writer_(writer), user_(user), hooks_(std::make_unique<Hooks>()) {}

PipeWireStream::~PipeWireStream() { stop(); }

std::unique_ptr<PipeWireStream> PipeWireStream::open(const PipeWireStreamSettings& settings, Writer writer, void* user,
                                                     std::string& reason) {
  std::unique_ptr<PipeWireStream> stream(new PipeWireStream(settings, writer, user));
  std::optional<std::string> error = stream->connect();
  if (!error) {
    pw_thread_loop_lock(stream->loop_);
    error = stream->start_stream();
    // Streaming once the graph has linked it to a sink and runs it: a server with nowhere to
    // play (PipeWire run for the screen alone, say) is passed by.
    if (!error) {
      stream->wait_locked(settings.connect_timeout_ms,
                          [&] { return stream->streaming_.load() || stream->failed_.load(); });
      if (stream->failed_.load()) {
        error = "PipeWire ended the stream";
      } else if (!stream->streaming_.load()) {
        error = "PipeWire played the stream nowhere";
      }
    }
    pw_thread_loop_unlock(stream->loop_);
  }
  if (error) {
    reason = *error;
    return nullptr;
  }
  return stream;
}

std::optional<std::string> PipeWireStream::connect() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
  loop_ = pw_thread_loop_new("sound-io", nullptr);
  if (loop_ == nullptr) return with_errno("cannot start the sound's thread");
  context_ = pw_context_new(
      pw_thread_loop_get_loop(loop_),
      pw_properties_new(PW_KEY_APP_NAME, "keyboard-practice", PW_KEY_APP_ICON_NAME, "keyboard-practice", nullptr), 0);
  if (context_ == nullptr) return with_errno("cannot start PipeWire's context");
  if (pw_thread_loop_start(loop_) < 0) return with_errno("cannot start the sound's thread");
  pw_thread_loop_lock(loop_);
  std::optional<std::string> error;
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ == nullptr) {
    error = with_errno("no PipeWire server");
  } else {
    hooks_->core_events.version = PW_VERSION_CORE_EVENTS;
    hooks_->core_events.error = &Hooks::on_core_error;
    // PipeWire's method calls are macros that use a GNU extension, which GCC allows.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif
    pw_core_add_listener(core_, &hooks_->core, &hooks_->core_events, this);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
  }
  pw_thread_loop_unlock(loop_);
  return error;
}

std::optional<std::string> PipeWireStream::start_stream() {
  char latency[32];
  std::snprintf(latency, sizeof latency, "%d/%u", settings_.cycle_samples, rate_hz);
  stream_ = pw_stream_new(core_, "keyboard practice",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                            PW_KEY_MEDIA_ROLE, "Game", PW_KEY_NODE_LATENCY, latency, nullptr));
  if (stream_ == nullptr) return with_errno("PipeWire refused the stream");
  hooks_->stream_events.version = PW_VERSION_STREAM_EVENTS;
  hooks_->stream_events.state_changed = &Hooks::on_state;
  hooks_->stream_events.process = &Hooks::on_process;
  hooks_->stream_events.drained = &Hooks::on_drained;
  pw_stream_add_listener(stream_, &hooks_->stream, &hooks_->stream_events, this);
  uint8_t pod[256];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, pod, sizeof pod);
  spa_audio_info_raw format{};
  format.format = SPA_AUDIO_FORMAT_S16;
  format.rate = rate_hz;
  format.channels = 1;
  format.position[0] = SPA_AUDIO_CHANNEL_MONO;
  const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
  // The process callback runs on PipeWire's real-time thread, in the graph's cycle.
  const auto flags =
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
    return with_errno("PipeWire refused the stream");
  }
  return std::nullopt;
}

template <typename Done>
void PipeWireStream::wait_locked(int timeout_ms, Done&& done) {
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, static_cast<int64_t>(timeout_ms) * SPA_NSEC_PER_MSEC);
  while (!done()) {
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
  }
}

void PipeWireStream::stop() {
  if (loop_ != nullptr) pw_thread_loop_stop(loop_);  // its thread has ended after this
  if (stream_ != nullptr) {
    // Takes the stream's node out of the real-time thread's loop, waiting for a cycle under way.
    pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
  if (core_ != nullptr) {
    pw_core_disconnect(core_);
    core_ = nullptr;
  }
  if (context_ != nullptr) {
    pw_context_destroy(context_);  // ends the real-time thread
    context_ = nullptr;
  }
  if (loop_ != nullptr) {
    pw_thread_loop_destroy(loop_);
    loop_ = nullptr;
  }
}

bool PipeWireStream::alive() const { return !failed_.load(); }

void PipeWireStream::pause() {
  paused_.store(true);
  pw_thread_loop_lock(loop_);
  pw_stream_set_active(stream_, false);
  pw_thread_loop_unlock(loop_);
  // A cycle that began before the pause was seen may still be writing: microseconds at most.
  while (writing_.load()) std::this_thread::yield();
}

void PipeWireStream::resume() {
  if (failed_.load()) return;
  paused_.store(false);
  pw_thread_loop_lock(loop_);
  pw_stream_set_active(stream_, true);
  pw_thread_loop_unlock(loop_);
}

void PipeWireStream::drain(int timeout_ms) {
  draining_.store(true);
  if (failed_.load()) return;
  pw_thread_loop_lock(loop_);
  drained_ = false;
  if (pw_stream_flush(stream_, true) == 0) {
    wait_locked(timeout_ms, [&] { return drained_ || failed_.load(); });
  }
  pw_thread_loop_unlock(loop_);
}

void PipeWireStream::write_cycle() {
  if (!urgent_) {
    // PipeWire's real-time thread, which may already be in real time: raised as the other
    // drivers' sound threads are, and named for what it does here.
    prctl(PR_SET_NAME, "sound");
    raise_sound_thread();
    urgent_ = true;
  }
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  if (data.data == nullptr) {
    pw_stream_queue_buffer(stream_, buffer);
    return;
  }
  auto room = std::span(static_cast<int16_t*>(data.data), data.maxsize / bytes_per_sample);
  if (buffer->requested > 0 && buffer->requested < room.size()) room = room.first(buffer->requested);
  const auto count = static_cast<int>(room.size());
  int written = 0;
  if (!draining_.load(std::memory_order_relaxed)) written = std::clamp(writer_(user_, room, count), 0, count);
  std::fill(room.begin() + written, room.end(), int16_t{0});
  data.chunk->offset = 0;
  data.chunk->stride = bytes_per_sample;
  data.chunk->size = static_cast<uint32_t>(room.size()) * bytes_per_sample;
  pw_stream_queue_buffer(stream_, buffer);
}

}  // namespace host::sdl

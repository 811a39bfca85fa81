/*
 * Plays 48 kHz mono 16-bit samples through a server that speaks PulseAudio's protocol, on the
 * thread of libpulse's threaded mainloop. Opening goes step by step, context, server's name, then
 * stream, and each step sleeps on the loop until a callback signals it or a timer runs out. After
 * that the server's requests arrive in on_write and unasked writes come in through write_unasked;
 * both end in write, which has the writer fill room_ and passes the samples on. The loop's lock
 * guards all of this, and a failure seen by a state callback sets failed_, which stops further
 * writing.
 */
#include "pulse_stream.h"

#include <algorithm>
#include <string_view>

#include "sound_driver.h"

namespace host::sdl {

namespace {

constexpr uint32_t bytes_per_sample = sizeof(int16_t);
// In a pa_buffer_attr field, all bits set leaves the choice to the server.
constexpr uint32_t server_default = static_cast<uint32_t>(-1);

// Waits on the loop (its lock held) until done() or timeout_ms have passed; whether done.
template <typename Done>
bool wait_locked(pa_threaded_mainloop* loop, pa_context* context, int timeout_ms, Done&& done) {
  // A plain bool is enough: the timer's callback sets it with the loop's lock held, and the waiter
  // reads it with the lock held.
  bool timed_out = false;
  struct Timer {
    pa_threaded_mainloop* loop;
    bool* timed_out;
  } timer{loop, &timed_out};
  // pa_threaded_mainloop_wait has no timeout of its own, so a timer on the same loop supplies the
  // wake. Any callback's signal ends a wait, which is why the conditions are tested again after
  // each one.
  pa_time_event* event = pa_context_rttime_new(
      context, pa_rtclock_now() + static_cast<pa_usec_t>(timeout_ms) * PA_USEC_PER_MSEC,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* t = static_cast<Timer*>(user);
        *t->timed_out = true;
        pa_threaded_mainloop_signal(t->loop, 0);
      },
      &timer);
  while (!done() && !timed_out) pa_threaded_mainloop_wait(loop);
  // The timer points at this frame's locals, so it must be gone before the function returns.
  if (event != nullptr) pa_threaded_mainloop_get_api(loop)->time_free(event);
  // Asked afresh, so an answer that came together with the timeout still counts.
  return done();
}

// After a connect call (connected: whether it was sent), waits until ready() or failed();
// why not, where it did not become ready.
template <typename Ready, typename Failed>
std::optional<std::string> wait_ready(pa_threaded_mainloop* loop, pa_context* context, int timeout_ms, bool connected,
                                      Ready&& ready, Failed&& failed, const char* unanswered) {
  // A call that could not be sent skips the wait and gets the context's error below, as does one
  // that failed while waiting; only silence gives the unanswered text.
  if (connected && !wait_locked(loop, context, timeout_ms, [&] { return ready() || failed(); })) return unanswered;
  if (!ready()) return pa_strerror(pa_context_errno(context));
  return std::nullopt;
}

}  // namespace

PulseStream::PulseStream(const PulseStreamSettings& settings, Writer writer, void* user)
    : settings_(settings), writer_(writer), user_(user) {}

PulseStream::~PulseStream() { stop(); }

std::unique_ptr<PulseStream> PulseStream::open(const PulseStreamSettings& settings, Writer writer, void* user,
                                               std::string& reason) {
  std::unique_ptr<PulseStream> stream(new PulseStream(settings, writer, user));
  // A failure at any step destroys the half-built stream here, and stop() releases just the parts
  // that exist.
  if (auto error = stream->start()) {
    reason = *error;
    return nullptr;
  }
  return stream;
}

std::optional<std::string> PulseStream::start() {
  // Sized once, before the loop's thread can run; it also limits how much one write can carry.
  room_.assign(static_cast<std::size_t>(settings_.most_ahead_samples), 0);
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return "cannot start the sound's thread";
  pa_threaded_mainloop_set_name(loop_, "sound");
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "keyboard-practice");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "keyboard-practice");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "keyboard-practice", properties);
  // The context has taken its own copy.
  pa_proplist_free(properties);
  if (context_ == nullptr) return "cannot talk to a sound server";
  // Set before connecting, so that no change of state goes unseen.
  pa_context_set_state_callback(context_, &PulseStream::on_context_state, this);
  if (pa_threaded_mainloop_start(loop_) < 0) return "cannot start the sound's thread";

  // The loop's thread runs from here on, so each libpulse call needs the lock. Errors are carried
  // down to the one unlock at the end instead of returning early; the waits let go of the lock
  // while they sleep.
  pa_threaded_mainloop_lock(loop_);
  // No autospawn: a server that is not running stays so, and the next sound looks again.
  std::optional<std::string> error = wait_ready(
      loop_, context_, settings_.connect_timeout_ms,
      pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0,
      [&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
      [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }, "the sound server did not answer");
  if (!error) {
    // Which server this is, for its latency: PipeWire's names itself "PulseAudio (on PipeWire ...)".
    bool answered = false;
    struct Ask {
      PulseStream* stream;
      bool* answered;
    } ask{this, &answered};
    pa_operation* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* a = static_cast<Ask*>(user);
          // A failed query calls back with null info; it still counts as answered, so the wait
          // ends at once. Failing to learn the name is no error, and on_pipewire_ then keeps its
          // value.
          if (info != nullptr && info->server_name != nullptr) {
            a->stream->on_pipewire_ = std::string_view(info->server_name).find("PipeWire") != std::string_view::npos;
          }
          *a->answered = true;
          pa_threaded_mainloop_signal(a->stream->loop_, 0);
        },
        &ask);
    if (operation != nullptr) {
      // Unanswered in time, it must not answer later into this frame.
      if (!wait_locked(loop_, context_, settings_.connect_timeout_ms, [&] { return answered; })) {
        pa_operation_cancel(operation);
      }
      pa_operation_unref(operation);
    }
  }
  if (!error) {
    const pa_sample_spec format{PA_SAMPLE_S16NE, 48000, 1};
    stream_ = pa_stream_new(context_, "keyboard practice", &format, nullptr);
    if (stream_ == nullptr) error = pa_strerror(pa_context_errno(context_));
  }
  if (!error) {
    // Both callbacks are in place before the connect. The first request for samples can arrive
    // during the wait below, so the writer may be called before open() has returned.
    pa_stream_set_state_callback(stream_, &PulseStream::on_stream_state, this);
    pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
    // A short buffer in the server, whose start waits until it is full (prebuf, the
    // server's default): a stream that has run dry in a silence starts again with no gap.
    pa_buffer_attr buffer{};
    buffer.maxlength = server_default;
    const int latency = on_pipewire_ ? settings_.pipewire_latency_samples : settings_.pulseaudio_latency_samples;
    // The server counts in bytes: a latency of 960 samples, 20 ms at 48 kHz, becomes 1920.
    buffer.tlength = static_cast<uint32_t>(latency) * bytes_per_sample;
    buffer.prebuf = server_default;
    buffer.minreq = server_default;
    buffer.fragsize = server_default;
    // With PA_STREAM_ADJUST_LATENCY, tlength stands for the whole delay including the device's,
    // not just the stream's own buffer.
    error = wait_ready(
        loop_, context_, settings_.connect_timeout_ms,
        pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0,
        [&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
        [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); }, "the sound server did not start the stream");
  }
  pa_threaded_mainloop_unlock(loop_);
  return error;
}

void PulseStream::stop() {
  // Must be called without the loop's lock, since it waits for that thread to end. No lock is
  // needed for the rest, as nothing else runs on the loop any more.
  if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);  // its thread has ended after this
  if (stream_ != nullptr) {
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  // Freed last: disconnecting can still call the state callbacks, and these signal loop_.
  if (loop_ != nullptr) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

bool PulseStream::alive() const { return !failed_.load(); }

void PulseStream::drain(int timeout_ms) {
  // Set before the lock is taken and not cleared here, so the writer is not asked again after a
  // drain.
  draining_.store(true);
  if (failed_.load()) return;
  pa_threaded_mainloop_lock(loop_);
  // Cleared under the lock before asking, or an earlier drain's answer would end this wait at
  // once.
  drained_ = false;
  pa_operation* operation = pa_stream_drain(stream_, &PulseStream::on_drained, this);
  if (operation != nullptr) {
    wait_locked(loop_, context_, timeout_ms, [&] { return drained_ || failed_.load(); });
    pa_operation_unref(operation);
  }
  pa_threaded_mainloop_unlock(loop_);
}

void PulseStream::on_context_state(pa_context* context, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) stream->failed_.store(true);
  // Signalled on good states too, because start() is waiting for the ready one.
  pa_threaded_mainloop_signal(stream->loop_, 0);
}

void PulseStream::on_stream_state(pa_stream* pulse, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(pulse))) stream->failed_.store(true);
  pa_threaded_mainloop_signal(stream->loop_, 0);
}

// The success flag is ignored: a drain that failed also ends the wait.
void PulseStream::on_drained(pa_stream*, int, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  stream->drained_ = true;
  pa_threaded_mainloop_signal(stream->loop_, 0);
}

void PulseStream::on_write(pa_stream*, size_t bytes, void* self) {
  auto* stream = static_cast<PulseStream*>(self);
  // Done at the first request because this is the loop's own thread, the one to be raised.
  if (!stream->urgent_) {
    raise_sound_thread();
    stream->urgent_ = true;
  }
  // A request for 4096 bytes is 2048 samples; with room for 1024, only 1024 are asked of the
  // writer.
  const auto wanted = static_cast<int>(std::min(bytes / bytes_per_sample, stream->room_.size()));
  if (wanted > 0) stream->write(wanted);
}

void PulseStream::write_unasked() {
  // Spares taking the lock for nothing; write() checks both flags again, as either may change
  // while this thread waits for it.
  if (failed_.load() || draining_.load()) return;
  pa_threaded_mainloop_lock(loop_);
  // Zero means that the server needs nothing now; the writer still gets the whole room and may
  // write ahead.
  write(0);
  pa_threaded_mainloop_unlock(loop_);
}

// The caller holds the loop's lock, which keeps the two paths from using room_ at the same time:
// libpulse holds it around on_write, and write_unasked takes it.
void PulseStream::write(int wanted) {
  if (draining_.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed)) return;
  const auto room = std::span<int16_t>(room_);
  // The writer may return more than wanted, up to the room's size; a count outside that range is
  // brought back into it.
  const int written = std::clamp(writer_(user_, room, wanted), 0, static_cast<int>(room.size()));
  if (written == 0) return;
  // With no free callback libpulse copies the samples, so room_ can be filled again straight away.
  pa_stream_write(stream_, room.data(), static_cast<size_t>(written) * bytes_per_sample, nullptr, 0, PA_SEEK_RELATIVE);
}

}  // namespace host::sdl

#pragma once
// A playback stream of its own on a PulseAudio server, or on PipeWire through pipewire-pulse:
// 48 kHz mono 16-bit samples, written on the stream's own thread whenever the server asks.
//
// Unlike a device that hands out one buffer at a time, the stream takes more than the
// server asks for: a note whose end is already known goes to the server whole, as soon as
// it begins, so that nothing a busy machine does to this process can leave a gap inside it.
// The server's buffer is otherwise kept short, so that a key's note is heard at once.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::sdl {

struct PulseStreamSettings {
  // The server's buffer and the sink's, together. PulseAudio keeps a stream of 8 ms going
  // with no dropout even with every core busy; pipewire-pulse, whose graph runs in cycles of
  // 256 samples here, misses a cycle now and then with less than 20 ms.
  int pulseaudio_latency_samples = 384;
  int pipewire_latency_samples = 960;
  int most_ahead_samples = 24000;  // the most written at once: half a second
  int connect_timeout_ms = 2000;   // a server that does not answer in this time is none
};

class PulseStream {
 public:
  // Fills room with samples, at least `wanted` of them and more where it may; returns how
  // many it wrote (the stream's thread, with the stream's lock held).
  using Writer = int (*)(void* user, std::span<int16_t> room, int wanted);

  // Connects to the server and starts the stream; none, with the reason, if there is no
  // server or it refuses. The writer is called from then on until the stream ends.
  static std::unique_ptr<PulseStream> open(const PulseStreamSettings& settings, Writer writer, void* user,
                                           std::string& reason);
  ~PulseStream();  // stops at once
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Whether the server is still there and the stream plays.
  bool alive() const;
  // Asks the writer now, unasked by the server, for what it may write ahead (wanted 0): a
  // note whose end has just become known goes to the server before the server asks again.
  void write_unasked();
  // Stops asking the writer and waits (at most timeout_ms) until the server has played
  // everything written.
  void drain(int timeout_ms);

 private:
  PulseStream(const PulseStreamSettings& settings, Writer writer, void* user);
  std::optional<std::string> start();
  void stop();
  static void on_context_state(pa_context* context, void* self);
  static void on_stream_state(pa_stream* stream, void* self);
  static void on_write(pa_stream* stream, size_t bytes, void* self);
  static void on_drained(pa_stream* stream, int success, void* self);
  void write(int wanted);  // the loop's lock held

  const PulseStreamSettings settings_;
  const Writer writer_;
  void* const user_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::atomic<bool> failed_{false};    // the server went, or the stream broke
  std::atomic<bool> draining_{false};  // the writer is no longer asked
  bool drained_ = false;               // the drain's answer came (loop's lock)
  bool urgent_ = false;                // the stream's thread runs in real time (loop's lock)
  bool on_pipewire_ = false;           // the server is pipewire-pulse
  std::vector<int16_t> room_;          // the writer's buffer, set aside before the stream starts
};

}  // namespace host::sdl

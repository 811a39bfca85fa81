#pragma once
// A playback stream of its own in PipeWire's graph: 48 kHz mono 16-bit samples, rendered in
// the graph's own cycle. Each cycle PipeWire wakes the stream's real-time thread and asks for
// the cycle's samples, which the writer renders there and then, from where the machine's
// speaker stands at that moment, and the graph plays them in the same cycle. No buffer of
// samples waits between the machine and the graph, so a key's note is heard a cycle and a
// margin after it, and a note is played from its start to its end with no other thread of the
// program's in between.
//
// pause() takes the stream out of the graph's cycles but keeps it, linked to its sink, so that
// resume() has it playing again within a cycle: a new stream waits 10-20 ms for the session
// manager to link it. A paused stream costs nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace host::sdl {

struct PipeWireStreamSettings {
  // The cycle the stream asks of the graph, which runs at the shortest that its nodes ask. In
  // cycles of 256 samples (5.3 ms) the graph misses one now and then even on an idle machine,
  // a hole inside a note; in cycles of 512 it has kept up with every core busy.
  int cycle_samples = 512;
  int connect_timeout_ms = 2000;  // a server that does not answer in this time is none
};

class PipeWireStream {
 public:
  // Fills room with the stream's next `wanted` (all of room's) samples; returns how many it
  // wrote (the stream's real-time thread).
  using Writer = int (*)(void* user, std::span<int16_t> room, int wanted);

  // Connects to PipeWire and starts the stream; none, with the reason, if there is no server,
  // it refuses, or it plays the stream nowhere. The writer is called from then on, once a
  // cycle, until the stream ends.
  static std::unique_ptr<PipeWireStream> open(const PipeWireStreamSettings& settings, Writer writer, void* user,
                                              std::string& reason);
  ~PipeWireStream();  // stops at once
  PipeWireStream(const PipeWireStream&) = delete;
  PipeWireStream& operator=(const PipeWireStream&) = delete;

  // Whether the server is still there and the stream plays (or is paused).
  bool alive() const;
  // Takes the stream out of the graph's cycles: the writer is not called from when this
  // returns until resume().
  void pause();
  // Puts the stream back into the graph's cycles; the writer is called once a cycle again.
  void resume();
  // Stops asking the writer and waits (at most timeout_ms) until the graph has played
  // everything written.
  void drain(int timeout_ms);

 private:
  struct Hooks;  // PipeWire's listeners, and the callbacks that they call
  PipeWireStream(const PipeWireStreamSettings& settings, Writer writer, void* user);
  std::optional<std::string> connect();
  std::optional<std::string> start_stream();  // the loop's lock held
  // Waits on the loop (its lock held) until done() or timeout_ms have passed.
  template <typename Done>
  void wait_locked(int timeout_ms, Done&& done);
  void stop();
  void write_cycle();  // the stream's real-time thread, once a cycle

  const PipeWireStreamSettings settings_;
  const Writer writer_;
  void* const user_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  std::unique_ptr<Hooks> hooks_;
  std::atomic<bool> failed_{false};     // the server went, or the stream broke
  std::atomic<bool> streaming_{false};  // the graph runs the stream
  std::atomic<bool> draining_{false};   // the writer is no longer asked
  std::atomic<bool> paused_{false};     // the writer is not asked either...
  std::atomic<bool> writing_{false};    // ...once the cycle that it writes has ended
  bool drained_ = false;                // the drain's answer came (loop's lock)
  bool urgent_ = false;                 // the stream's thread runs in real time (its own)
};

}  // namespace host::sdl

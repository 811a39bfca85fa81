// The window's sound as it leaves for the sound card, recorded by SDL's disk audio driver
// and read back as notes.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "window/busy_processors.h"
#include "window/desktop.h"
#include "window/screens.h"
#include "window/sound_analysis.h"
#include "window/stream_check.h"

namespace window_test {
namespace {

struct ExpectedNote {
  double requested_hz;
  double length_ms;
};

std::vector<int16_t> recorded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return read_samples(bytes.str());
}

// Waits until the recording holds `count` stretches of sound, the last followed by 200 ms of
// silence; the recording then.
std::vector<int16_t> record_until_soundings(const std::string& path, std::size_t count, Process& program) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<int16_t> samples;
  while (std::chrono::steady_clock::now() < deadline && program.running()) {
    samples = recorded(path);
    const auto found = soundings(samples);
    if (found.size() >= count && samples.size() >= found[count - 1].end + 9600) return samples;
    std::this_thread::sleep_for(50ms);
  }
  return samples;
}

// Waits until the sound device has closed for the silence: the recording stops growing.
// Then removes the recording, so that the next opening starts a new one.
bool device_rests(const std::string& path, bool remove = true) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::uintmax_t size = 0;
  int unchanged_polls = 0;
  while (unchanged_polls < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    std::error_code ignored;
    const std::uintmax_t now = std::filesystem::file_size(path, ignored);
    unchanged_polls = now == size ? unchanged_polls + 1 : 0;
    size = now;
  }
  std::error_code ignored;
  if (remove) std::filesystem::remove(path, ignored);
  return unchanged_polls == 10;
}

// Keeps every recording that the sound device writes while it lives: the device starts its
// file afresh each time it opens after a rest, and a rest comes only after silence, so
// reading often enough loses nothing but silence.
class Recorder {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
  ~Recorder() { stop(); }
  // The recordings so far, one after the other.
  std::vector<std::vector<int16_t>> stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return segments_;
  }

 private:
  void run() {
    while (!stopping_) {
      read();
      std::this_thread::sleep_for(20ms);
    }
    read();
  }
  void read() {
    std::error_code error;
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path_, error));
    if (error) return;
    if (segments_.empty() || size < offset_) {
      segments_.emplace_back();
      offset_ = 0;
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string bytes(size - offset_, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()) & ~std::size_t{1});
    offset_ += bytes.size();
    const std::vector<int16_t> more = read_samples(bytes);
    segments_.back().insert(segments_.back().end(), more.begin(), more.end());
  }

  std::string path_;
  std::size_t offset_ = 0;  // bytes of the current file read so far
  std::vector<std::vector<int16_t>> segments_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The stream's notes against the program's: the timer's pitch within 1%, at least the nominal
// length (a program that wakes late lengthens a note, in its trace and in the stream alike, but
// never shortens it; the bound above only tells a 100 ms note from a 400 ms one), and each note
// as long as the machine's timeline says (the stream follows machine time sample for sample),
// starting as far after the first as the timeline says.
void expect_notes(const std::vector<Note>& notes, const std::vector<ExpectedNote>& expected,
                  const std::vector<TracedNote>& traced) {
  ASSERT_EQ(notes.size(), expected.size());
  ASSERT_EQ(traced.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1));
    EXPECT_EQ(traced[i].requested_hz, expected[i].requested_hz);
    const double pitch_hz = timer_pitch_hz(expected[i].requested_hz);
    EXPECT_NEAR(notes[i].frequency_hz, pitch_hz, 0.01 * pitch_hz);
    EXPECT_GE(notes[i].length_ms, expected[i].length_ms - 1.0);
    EXPECT_LE(notes[i].length_ms, expected[i].length_ms + 50.0);
    EXPECT_NEAR(notes[i].length_ms, traced[i].off_ms - traced[i].on_ms, 1.0);
    EXPECT_NEAR(notes[i].start_ms - notes[0].start_ms, traced[i].on_ms - traced[0].on_ms, 1.0);
  }
}

TEST(WindowSound, JingleAndKeyNoteReachTheStreamWithTheirPitchesAndLengths) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string stream = desktop.path("stream.raw");
  Recorder recorder(stream);
  // 10:00:00: the seconds are a multiple of 3, so the opening show is the spiral.
  Process& program = desktop.start_program(
      {"--instant", "--volume", "100", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")},
      recording_environment(stream));
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();

  record_until_soundings(stream, 1, program);
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  ASSERT_TRUE(device_rests(stream));
  desktop.hold_key("a");
  record_until_soundings(stream, 1, program);
  const std::vector<std::vector<int16_t>> recordings = recorder.stop();
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(10s), std::optional<int>(1)) << program.standard_error();

  const std::vector<TracedNote> traced = traced_notes(desktop.path("trace.jsonl"));
  ASSERT_EQ(traced.size(), 6u) << "five jingle notes and A's";
  expect_stream_follows_trace(recordings, traced);
  // The jingle's five notes follow one another with no silence between them, at the pitches
  // and lengths the program asks for.
  ASSERT_GE(recordings.size(), 2u);
  const std::vector<Sounding> jingle = soundings(recordings.front());
  ASSERT_EQ(jingle.size(), 1u);
  expect_notes(notes_in(recordings.front(), jingle[0]), {{880, 100}, {988, 100}, {1108, 100}, {1318, 100}, {1760, 400}},
               {traced.begin(), traced.begin() + 5});
  const std::vector<Sounding> note = soundings(recordings.back());
  ASSERT_EQ(note.size(), 1u);
  expect_notes(notes_in(recordings.back(), note[0]), {{440, 100}}, {traced.begin() + 5, traced.end()});
}

TEST(WindowSound, DeviceClosesInSilenceAndTheNextNoteIsPlayedWhole) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string stream = desktop.path("stream.raw");
  Process& program = desktop.start_program(
      {"--instant", "--volume", "100", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")},
      recording_environment(stream));
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  record_until_soundings(stream, 1, program);

  // Soon after the jingle the device closes: the recording stops growing. A's note opens
  // it again (SDL's disk driver then starts a new file), and so does S's after the next rest.
  ASSERT_TRUE(device_rests(stream)) << "the sound device stayed open through the silence";
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  std::vector<std::vector<int16_t>> notes;
  for (const char* key : {"a", "s"}) {
    desktop.hold_key(key);
    notes.push_back(record_until_soundings(stream, 1, program));
    ASSERT_TRUE(device_rests(stream)) << "the sound device stayed open after " << key;
  }
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(10s), std::optional<int>(1)) << program.standard_error();

  const std::vector<TracedNote> traced = traced_notes(desktop.path("trace.jsonl"));
  ASSERT_EQ(traced.size(), 7u) << "five jingle notes, A's and S's";
  const ExpectedNote expected[2] = {{440, 100}, {988, 100}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "A" : "S");
    const std::vector<Sounding> found = soundings(notes[i]);
    ASSERT_EQ(found.size(), 1u);
    // The reopened stream starts where the note does, after at most its margin and SDL's
    // first buffers of silence.
    EXPECT_LE(found[0].first, 1440u) << "the note came late";
    expect_notes(notes_in(notes[i], found[0]), {expected[i]}, {traced.begin() + 5 + i, traced.begin() + 6 + i});
  }
}

#ifdef KP_SANITIZED
// The sanitizers slow the program itself several times over: under load it is checked for
// crashes and races only, not for the timing of its sound.
constexpr bool check_the_stream = false;
#else
constexpr bool check_the_stream = true;
#endif

TEST(WindowSound, UnderFullLoadTheStreamFollowsTheTraceWithoutAGap) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string stream = desktop.path("stream.raw");
  const BusyProcessors load;
  Recorder recorder(stream);
  Process& program = desktop.start_program(
      {"--instant", "--volume", "100", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")},
      recording_environment(stream));
  const unsigned long window = desktop.wait_for_window(60s);
  ASSERT_NE(window, 0u) << program.standard_error();

  // The opening jingle, then 50 key notes of different pitches, about four a second.
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  for (int i = 0; i < 50; ++i) {
    const auto next = std::chrono::steady_clock::now() + 250ms;
    desktop.hold_key(std::string(1, "asdfghjkl"[i % 9]), 30ms);
    std::this_thread::sleep_until(next);
  }
  ASSERT_TRUE(device_rests(stream, false)) << "the last note never ended";
  const std::vector<std::vector<int16_t>> recordings = recorder.stop();
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(30s), std::optional<int>(1)) << program.standard_error();

  const std::vector<TracedNote> traced = traced_notes(desktop.path("trace.jsonl"));
  ASSERT_EQ(traced.size(), 55u) << "five jingle notes and 50 key notes";
  std::size_t sounded = 0;
  for (const auto& samples : recordings) sounded += soundings(samples).size();
  EXPECT_GT(sounded, 0u) << "no sound reached the stream";
  if (check_the_stream) expect_stream_follows_trace(recordings, traced);
}

TEST(WindowSound, VolumeScalesTheSamples) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string loud_path = desktop.path("loud.raw");
  const std::string quiet_path = desktop.path("quiet.raw");
  auto peak_of_jingle = [&](const std::string& volume, const std::string& path) {
    Process& program =
        desktop.start_program({"--instant", "--volume", volume, "--clock", "10:00:00"}, recording_environment(path));
    const std::vector<int16_t> samples = record_until_soundings(path, 1, program);
    program.send_signal(SIGTERM);
    EXPECT_EQ(program.wait_for_exit(10s), std::optional<int>(1)) << program.standard_error();
    int peak = 0;
    for (int16_t sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
  };
  const int loud = peak_of_jingle("100", loud_path);
  const int quiet = peak_of_jingle("25", quiet_path);
  ASSERT_GT(loud, 1000);
  EXPECT_NEAR(quiet, loud / 4.0, 2.0);
}

}  // namespace
}  // namespace window_test

// The window's sound as it leaves for the sound card, recorded by SDL's disk audio driver
// and read back as notes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "window/desktop.h"
#include "window/screens.h"
#include "window/sound_analysis.h"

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

// A note as the machine's timeline has it, from the trace's speaker_on and speaker_off.
struct TracedNote {
  double requested_hz = 0;
  double on_ms = 0;
  double off_ms = 0;
};

// The number after "key": in a trace line, if the line has the key.
std::optional<double> number_after(const std::string& line, const std::string& key) {
  const std::string field = "\"" + key + "\":";
  const auto at = line.find(field);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(line.c_str() + at + field.size(), nullptr);
}

std::vector<TracedNote> traced_notes(const std::string& trace_path) {
  std::ifstream in(trace_path);
  std::vector<TracedNote> notes;
  for (std::string line; std::getline(in, line);) {
    const auto t = number_after(line, "t");
    if (!t) continue;
    if (line.find("\"call\":\"speaker_on\"") != std::string::npos) {
      notes.push_back(TracedNote{number_after(line, "hz").value_or(0), *t, 0});
    } else if (line.find("\"call\":\"speaker_off\"") != std::string::npos && !notes.empty()) {
      notes.back().off_ms = *t;
    }
  }
  return notes;
}

// The stream's notes against the program's: the timer's pitch within 1%, the nominal length
// within a few ms, and each note as long as the machine's timeline says (the stream follows
// machine time sample for sample), starting as far after the first as the timeline says.
void expect_notes(const std::vector<Note>& notes, const std::vector<ExpectedNote>& expected,
                  const std::vector<TracedNote>& traced) {
  ASSERT_EQ(notes.size(), expected.size());
  ASSERT_EQ(traced.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1));
    EXPECT_EQ(traced[i].requested_hz, expected[i].requested_hz);
    const double pitch_hz = timer_pitch_hz(expected[i].requested_hz);
    EXPECT_NEAR(notes[i].frequency_hz, pitch_hz, 0.01 * pitch_hz);
    EXPECT_NEAR(notes[i].length_ms, expected[i].length_ms, 3.0);
    EXPECT_NEAR(notes[i].length_ms, traced[i].off_ms - traced[i].on_ms, 1.0);
    EXPECT_NEAR(notes[i].start_ms - notes[0].start_ms, traced[i].on_ms - traced[0].on_ms, 1.0);
  }
}

TEST(WindowSound, JingleAndKeyNoteReachTheStreamWithTheirPitchesAndLengths) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string stream = desktop.path("stream.raw");
  // 10:00:00: the seconds are a multiple of 3, so the opening show is the spiral.
  Process& program = desktop.start_program(
      {"--instant", "--volume", "100", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")},
      recording_environment(stream));
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();

  std::vector<int16_t> samples = record_until_soundings(stream, 1, program);
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  desktop.hold_key("a");
  samples = record_until_soundings(stream, 2, program);
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(10s), std::optional<int>(1)) << program.standard_error();

  const std::vector<TracedNote> traced = traced_notes(desktop.path("trace.jsonl"));
  ASSERT_EQ(traced.size(), 6u) << "five jingle notes and A's";
  const std::vector<Sounding> found = soundings(samples);
  ASSERT_EQ(found.size(), 2u) << "the jingle and the note of A, each one stretch of sound";
  // The jingle's five notes follow one another with no silence between them.
  EXPECT_NEAR(found[0].length_ms(), traced[4].off_ms - traced[0].on_ms, 1.0);
  expect_notes(notes_in(samples, found[0]), {{880, 100}, {988, 100}, {1108, 100}, {1318, 100}, {1760, 400}},
               {traced.begin(), traced.begin() + 5});
  expect_notes(notes_in(samples, found[1]), {{440, 100}}, {traced.begin() + 5, traced.end()});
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

  // Some seconds after the jingle the device closes: the recording stops growing.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::uintmax_t size = 0;
  int unchanged_polls = 0;
  while (unchanged_polls < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    std::error_code ignored;
    const std::uintmax_t now = std::filesystem::file_size(stream, ignored);
    unchanged_polls = now == size ? unchanged_polls + 1 : 0;
    size = now;
  }
  ASSERT_EQ(unchanged_polls, 10) << "the sound device stayed open through the silence";

  // A's note opens it again (SDL's disk driver then starts its file afresh).
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  desktop.hold_key("a");
  const std::vector<int16_t> samples = record_until_soundings(stream, 1, program);
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(10s), std::optional<int>(1)) << program.standard_error();

  const std::vector<TracedNote> traced = traced_notes(desktop.path("trace.jsonl"));
  ASSERT_EQ(traced.size(), 6u) << "five jingle notes and A's";
  const std::vector<Sounding> found = soundings(samples);
  ASSERT_EQ(found.size(), 1u);
  // The reopened stream starts where the note does; SDL may send a silent buffer or two
  // before it unpauses the device.
  EXPECT_LE(found[0].first, 512u) << "the note's start was lost";
  expect_notes(notes_in(samples, found[0]), {{440, 100}}, {traced.begin() + 5, traced.end()});
}

TEST(WindowSound, VolumeScalesTheSamples) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string loud_path = desktop.path("loud.raw");
  const std::string quiet_path = desktop.path("quiet.raw");
  auto peak_of_jingle = [&](const std::string& volume, const std::string& path) {
    Process& program = desktop.start_program({"--instant", "--volume", volume, "--clock", "10:00:00"},
                                             recording_environment(path));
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

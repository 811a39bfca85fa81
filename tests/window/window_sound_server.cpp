// The window's sound through real sound servers: PulseAudio, and PipeWire with pipewire-pulse
// and WirePlumber, each with a null sink whose monitor a recorder reads. The program picks the
// driver itself; what the sink plays is held against the program's trace.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/subprocess.h"
#include "window/busy_processors.h"
#include "window/desktop.h"
#include "window/screens.h"
#include "window/sound_analysis.h"
#include "window/sound_server.h"
#include "window/stream_check.h"
#include "window/x_client.h"

namespace window_test {
namespace {

// Starts the program through the server, with a trace, and takes it to the practice screen;
// none (and a test failure) if it never got there.
Process* start_in_practice(Desktop& desktop, const SoundServer& server) {
  Process& program = desktop.start_program(
      {"--instant", "--volume", "100", "--clock", "10:00:00", "--trace", desktop.path("trace.jsonl")},
      server.client_environment());
  const unsigned long window = desktop.wait_for_window();
  if (window == 0) {
    ADD_FAILURE() << "no window: " << program.standard_error();
    return nullptr;
  }
  return go_to_practice(desktop, window, twice) ? &program : nullptr;
}

#ifdef KP_SANITIZED
// The sanitizers slow the program itself several times over: through a server, whose sink
// will not wait, it is checked for crashes, races and reaching the sink only, not for the
// timing of its sound.
constexpr bool check_the_timing = false;
#else
constexpr bool check_the_timing = true;
#endif

// PipeWire's graph runs here in the stream's cycles of 512 samples. When the stream's thread
// (or a recorder's) wakes too late for a cycle, which a busy or shared machine does now and
// then, the graph plays a cycle of silence in place of the stream or drops a cycle: whole
// cycles, which the check tells apart while it holds every other sample to the trace. On an
// otherwise idle machine the program may leave them in at most one stretch in ten: bambam,
// through the same server, has a dropout in 2 to 4 notes of 40 on a quiet machine
// (docs/BENCHMARKS.md). With every core busy they are counted, not bounded: how many the
// graph makes then is the machine's doing.
constexpr std::size_t pipewire_cycle = 512;
constexpr std::size_t stretches_per_graph_change = 10;

// Keys about four a second; a case with a shorter interval types fast.
constexpr std::chrono::milliseconds usual_key_interval = 250ms;

struct Case {
  ServerKind server;
  bool loaded;
  std::chrono::milliseconds key_interval = usual_key_interval;
};

std::string case_name(const Case& param) {
  return std::string(param.server == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire") +
         (param.loaded ? "UnderFullLoad" : "") + (param.key_interval < usual_key_interval ? "TypingFast" : "");
}
std::string case_test_name(const ::testing::TestParamInfo<Case>& info) { return case_name(info.param); }
void PrintTo(const Case& param, std::ostream* out) { *out << case_name(param); }

class WindowSoundServer : public ::testing::TestWithParam<Case> {};

// The opening jingle and 50 key notes of different pitches, about four a second, or typed
// fast, each key a little after the note before has ended (the note still on its way to the
// sink): every note reaches the sink whole, without a dropout, at its pitch and as long as the
// trace says, but for PipeWire's whole cycles (above).
TEST_P(WindowSoundServer, JingleAndFiftyNotesReachTheSinkAsTraced) {
  SoundServer server(GetParam().server);
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  std::optional<BusyProcessors> load;
  if (GetParam().loaded) load.emplace();
  SinkRecording recording(server);
  ASSERT_TRUE(recording.wait_until_started()) << "the recorder never read the sink";
  Process* started = start_in_practice(desktop, server);
  ASSERT_NE(started, nullptr);
  Process& program = *started;
  for (int i = 0; i < 50; ++i) {
    const auto next = std::chrono::steady_clock::now() + GetParam().key_interval;
    desktop.hold_key(std::string(1, "asdfghjkl"[i % 9]), 30ms);
    std::this_thread::sleep_until(next);
  }
  recording.until_silent_after(std::chrono::steady_clock::now(), 30s);
  const std::vector<int16_t> samples = recording.stop();
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(30s), std::optional<int>(1)) << program.standard_error();
  EXPECT_EQ(program.standard_error(), "") << "the sound was lost, or never found";

  const std::vector<TracedNote> traced = traced_notes(desktop.path("trace.jsonl"));
  ASSERT_EQ(traced.size(), 55u) << "five jingle notes and 50 key notes";
  EXPECT_FALSE(soundings(samples).empty()) << "no sound reached the sink";
  if (!check_the_timing) return;
  if (GetParam().server == ServerKind::PipeWire) {
    const int changed = expect_stream_follows_trace({samples}, traced, pipewire_cycle);
    RecordProperty("stretches_the_graph_changed", changed);
    if (changed > 0) std::cout << "PipeWire's graph changed " << changed << " stretches by whole cycles\n";
    if (!GetParam().loaded) {
      EXPECT_LE(changed, static_cast<int>(traced_stretches(traced).size() / stretches_per_graph_change));
    }
  } else {
    expect_stream_follows_trace({samples}, traced);
  }
  // The stream plays no note on past the wait that the program asked for, on an idle
  // machine: a stream that wrote ahead of the program would hold each note on, and the
  // program, slowed down, would lose keys typed fast.
  if (GetParam().loaded) return;
  for (std::size_t i = 0; i < traced.size(); ++i) {
    EXPECT_LE(traced[i].off_ms - traced[i].on_ms, traced[i].waited_ms + 15.0) << "note " << i + 1 << " held on";
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowSoundServer,
                         ::testing::Values(Case{ServerKind::PulseAudio, false}, Case{ServerKind::PulseAudio, true},
                                           Case{ServerKind::PipeWire, false}, Case{ServerKind::PipeWire, true},
                                           Case{ServerKind::PulseAudio, false, 110ms},
                                           Case{ServerKind::PipeWire, false, 110ms}),
                         case_test_name);

// Presses a key until its note reaches the recording (a program that has just lost its sound
// may take a key or two to find it again), at most a few times; the recording then.
std::vector<int16_t> key_until_heard(Desktop& desktop, SinkRecording& recording, const std::string& key) {
  std::vector<int16_t> samples;
  for (int press = 0; press < 5; ++press) {
    desktop.hold_key(key, 30ms);
    samples = recording.until_soundings(1, 2s);
    if (!soundings(samples).empty()) return samples;
  }
  return samples;
}

struct Loss {
  ServerKind server;
  int signal_number;
};

std::string loss_name(const Loss& param) {
  return std::string(param.server == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire") +
         (param.signal_number == SIGKILL ? "Killed" : "Terminated");
}
std::string loss_test_name(const ::testing::TestParamInfo<Loss>& info) { return loss_name(info.param); }
void PrintTo(const Loss& param, std::ostream* out) { *out << loss_name(param); }

// The first note once the server is there: it sounds, at its pitch.
// Whether the stream through the server keeps up without a dropout is what the tests above
// (and the sound servers' benchmark) measure; a dropout here only splits what is found.
void expect_the_note_sounds(const std::vector<int16_t>& samples, const std::vector<Sounding>& found,
                            const TracedNote& note) {
  const auto longest = std::max_element(found.begin(), found.end(), [](const Sounding& a, const Sounding& b) {
    return a.end - a.first < b.end - b.first;
  });
  const std::vector<Note> notes = notes_in(samples, *longest);
  ASSERT_FALSE(notes.empty());
  const double pitch_hz = timer_pitch_hz(note.requested_hz);
  EXPECT_NEAR(notes.front().frequency_hz, pitch_hz, 0.01 * pitch_hz);
  if (!check_the_timing) return;
  // A stream that SDL's PipeWire driver opens on a server just restarted now and then loses
  // its first few buffers (up to 16 ms have been seen): the exact tests count that. Here the
  // note has to sound for most of its length.
  const auto heard = static_cast<double>(found.back().end - found.front().first);
  EXPECT_GE(heard, 0.5 * (note.off_ms - note.on_ms) * 48) << "the note was cut short";
}

class WindowSoundServerLoss : public ::testing::TestWithParam<Loss> {};

// The server ends in the middle of a note and starts again: the parent is told once that the
// sound has gone and once that it is back, and the next note sounds.
TEST_P(WindowSoundServerLoss, TheNextNoteSoundsOnceTheServerIsBack) {
  SoundServer server(GetParam().server);
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  // A is held while the server goes, which may take longer than the desktop's repeat delay.
  ASSERT_TRUE(set_key_repeat(desktop.display(), false));
  std::optional<SinkRecording> recording(std::in_place, server);
  ASSERT_TRUE(recording->wait_until_started()) << "the recorder never read the sink";
  Process* started = start_in_practice(desktop, server);
  ASSERT_NE(started, nullptr);
  Process& program = *started;
  ASSERT_FALSE(soundings(recording->until_soundings(1, 30s)).empty()) << "the jingle never reached the sink";

  // The server goes in the middle of A's note (100 ms), and the program says so.
  desktop.key_down("a");
  std::this_thread::sleep_for(50ms);
  server.stop_server(GetParam().signal_number);
  desktop.key_up("a");
  recording.reset();
  ASSERT_TRUE(file_comes_to_hold(program.error_path(), "the sound has gone")) << program.standard_error();

  // Back again: S's note sounds, as traced.
  server.start();
  recording.emplace(server);
  ASSERT_TRUE(recording->wait_until_started()) << "the recorder never read the sink";
  const std::vector<int16_t> samples = key_until_heard(desktop, *recording, "s");
  const std::vector<Sounding> found = soundings(samples);
  ASSERT_FALSE(found.empty()) << "S's note never reached the sink again";
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(30s), std::optional<int>(1)) << program.standard_error();
  const std::string said = program.standard_error();
  EXPECT_EQ(occurrences(said, "the sound has gone"), 1) << said;
  EXPECT_EQ(occurrences(said, "the sound is back"), 1) << said;
  EXPECT_EQ(occurrences(said, "\n"), 2) << said;

  const std::vector<TracedNote> traced = traced_notes(desktop.path("trace.jsonl"));
  ASSERT_FALSE(traced.empty());
  const TracedNote& last = traced.back();
  EXPECT_EQ(last.requested_hz, 988) << "S";
  expect_the_note_sounds(samples, found, last);
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowSoundServerLoss,
                         ::testing::Values(Loss{ServerKind::PulseAudio, SIGTERM}, Loss{ServerKind::PipeWire, SIGKILL}),
                         loss_test_name);

// Started before there is a server, the program runs silently (and says so once); once a
// server starts, the first note sounds.
TEST(WindowSoundServerLate, AServerThatStartsLaterIsFound) {
  SoundServer server(ServerKind::PulseAudio, false);
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process* started = start_in_practice(desktop, server);
  ASSERT_NE(started, nullptr);
  Process& program = *started;
  ASSERT_TRUE(file_comes_to_hold(program.error_path(), "no sound device")) << program.standard_error();

  server.start();
  SinkRecording recording(server);
  ASSERT_TRUE(recording.wait_until_started()) << "the recorder never read the sink";
  desktop.hold_key("a", 30ms);
  const std::vector<int16_t> samples = recording.until_soundings(1, 10s);
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(30s), std::optional<int>(1)) << program.standard_error();
  const std::string said = program.standard_error();
  EXPECT_EQ(occurrences(said, "no sound device"), 1) << said;
  EXPECT_EQ(occurrences(said, "the sound is back"), 1) << said;

  const std::vector<Sounding> found = soundings(samples);
  ASSERT_FALSE(found.empty()) << "A's note, the first after the server started, never reached the sink";
  const std::vector<TracedNote> traced = traced_notes(desktop.path("trace.jsonl"));
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(traced.back().requested_hz, 440) << "A";
  expect_the_note_sounds(samples, found, traced.back());
}

}  // namespace
}  // namespace window_test

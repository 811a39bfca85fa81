// The check of a recorded stream against the trace, on streams made up here: a graph's whole
// cycles, played silent or dropped, are told from sound that is lost or out of place.
#include "window/stream_check.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/speaker.h"

namespace window_test {
namespace {

constexpr std::size_t samples_per_ms = 48;

// Two notes that follow one another (one stretch), a silence, and a third note.
const std::vector<TracedNote> traced = {{988, 100, 200, 100}, {1319, 200, 300, 100}, {784, 500, 600, 100}};

// What the machine's speaker renders for notes at the given pitches and times (ms), from a
// little silence before the first to a little after the last.
struct Played {
  double hz;
  double on_ms;
  double off_ms;
};
std::vector<int16_t> rendered(const std::vector<Played>& notes) {
  std::vector<machine::SpeakerEvent> timeline;
  for (const Played& note : notes) {
    timeline.push_back({note.on_ms, true, timer_pitch_hz(note.hz)});
    timeline.push_back({note.off_ms, false, 0});
  }
  std::vector<int16_t> samples((static_cast<std::size_t>(notes.back().off_ms) + 20) * samples_per_ms);
  machine::SpeakerRenderer().render(timeline, 80 * samples_per_ms, samples);
  return samples;
}

// The stream as the trace has it.
std::vector<int16_t> played() { return rendered({{988, 100, 200}, {1319, 200, 300}, {784, 500, 600}}); }

std::vector<int16_t> with_silence_inserted(std::size_t at, std::size_t length) {
  std::vector<int16_t> samples = played();
  samples.insert(samples.begin() + static_cast<std::ptrdiff_t>(at), length, 0);
  return samples;
}

std::vector<int16_t> without(std::size_t at, std::size_t length) {
  std::vector<int16_t> samples = played();
  const auto from = samples.begin() + static_cast<std::ptrdiff_t>(at);
  samples.erase(from, from + static_cast<std::ptrdiff_t>(length));
  return samples;
}

// The recording begins on a cycle's edge, 80 ms into the trace.
constexpr std::size_t cycle = 512;
constexpr std::size_t first_note_begins = (100 - 80) * samples_per_ms;
constexpr std::size_t inside_first_note = first_note_begins + 2000;
constexpr std::size_t between_the_notes = first_note_begins + 100 * samples_per_ms;
constexpr std::size_t third_note_ends = (600 - 80) * samples_per_ms;  // not on an edge

TEST(StreamCheck, WholeCyclesOfTheGraphAreTakenAsItsAndCounted) {
  struct Case {
    std::string name;
    std::vector<int16_t> samples;
    int stretches_the_graph_changed;
  };
  const std::vector<Case> cases = {
      {"as traced", played(), 0},
      {"a cycle inside a note", with_silence_inserted(inside_first_note, cycle), 1},
      {"two cycles between two notes", with_silence_inserted(between_the_notes, 2 * cycle), 1},
      {"a cycle dropped inside a note", without(4 * cycle, cycle), 1},
      {"the end of a note dropped up to a cycle's edge",
       without(third_note_ends / cycle * cycle, third_note_ends % cycle), 1},
      {"a cycle in each stretch",
       [] {
         std::vector<int16_t> samples = with_silence_inserted(inside_first_note, cycle);
         samples.insert(samples.begin() + (550 - 80) * samples_per_ms, cycle, 0);  // inside the third note
         return samples;
       }(),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expect_stream_follows_trace({c.samples}, traced, cycle), c.stretches_the_graph_changed);
  }
}

// What the check reports of a stream, caught rather than failing this test: the first line of
// each failure.
std::vector<std::string> failures_for(const std::vector<int16_t>& samples, std::size_t graph_cycle) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter catcher(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    expect_stream_follows_trace({samples}, traced, graph_cycle);
  }
  std::vector<std::string> failures;
  for (int i = 0; i < results.size(); ++i) failures.emplace_back(results.GetTestPartResult(i).message());
  return failures;
}

TEST(StreamCheck, SoundLostOrOutOfPlaceStillFails) {
  std::vector<int16_t> cut_short = played();
  const auto second_note_begins = cut_short.begin() + static_cast<std::ptrdiff_t>(between_the_notes);
  cut_short.erase(second_note_begins + 50 * samples_per_ms, second_note_begins + 100 * samples_per_ms);
  struct Case {
    std::string name;
    std::vector<int16_t> samples;
    std::size_t graph_cycle;
    std::string said;  // in the first failure
  };
  const std::vector<Case> cases = {
      {"a cycle's silence where the graph has no cycles", with_silence_inserted(inside_first_note, cycle), 0,
       "split, lost or made up"},
      {"a note's end cut off a cycle's edge", without(third_note_ends - 100, 100), cycle, "wanted"},
      {"silence that is not whole cycles", with_silence_inserted(inside_first_note, 300), cycle, "wanted"},
      {"a stretch cut short", cut_short, cycle, "wanted"},
      {"a note at the wrong pitch", rendered({{988, 100, 200}, {1175, 200, 300}, {784, 500, 600}}), cycle, "pitch_hz"},
      {"sound after the last stretch", rendered({{988, 100, 200}, {1319, 200, 300}, {784, 500, 600}, {784, 610, 620}}),
       cycle, "after the last stretch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> failures = failures_for(c.samples, c.graph_cycle);
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.front().find(c.said), std::string::npos) << failures.front();
  }
}

}  // namespace
}  // namespace window_test

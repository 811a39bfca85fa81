#include "window/stream_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace window_test {

namespace {

// The number after "key": in a trace line, if the line has the key.
std::optional<double> number_after(const std::string& line, const std::string& key) {
  const std::string field = "\"" + key + "\":";
  const auto at = line.find(field);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(line.c_str() + at + field.size(), nullptr);
}

int64_t sample_at(double machine_time_ms) { return std::llround(machine_time_ms * stream_rate_hz / 1000.0); }

}  // namespace

std::vector<TracedNote> traced_notes(const std::string& trace_path) {
  std::ifstream in(trace_path);
  std::vector<TracedNote> notes;
  bool sounding = false;
  for (std::string line; std::getline(in, line);) {
    const auto t = number_after(line, "t");
    if (!t) continue;
    if (line.find("\"call\":\"speaker_on\"") != std::string::npos) {
      notes.push_back(TracedNote{number_after(line, "hz").value_or(0), *t, 0, 0});
      sounding = true;
    } else if (line.find("\"call\":\"speaker_off\"") != std::string::npos && !notes.empty()) {
      notes.back().off_ms = *t;
      sounding = false;
    } else if (sounding && line.find("\"call\":\"wait_ms\"") != std::string::npos) {
      notes.back().waited_ms += number_after(line, "ms").value_or(0);
    }
  }
  return notes;
}

std::vector<TracedStretch> traced_stretches(const std::vector<TracedNote>& notes) {
  std::vector<TracedStretch> stretches;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (stretches.empty() || sample_at(notes[i].on_ms) - sample_at(notes[i - 1].off_ms) >= 48) {
      stretches.push_back(TracedStretch{i, i, 0});
    }
    stretches.back().end_note = i + 1;
    stretches.back().samples = sample_at(notes[i].off_ms) - sample_at(notes[stretches.back().first_note].on_ms);
  }
  return stretches;
}

std::vector<std::size_t> dropouts(const std::vector<int16_t>& samples, const Sounding& sounding) {
  constexpr std::size_t shortest = 24;
  std::vector<std::size_t> found;
  std::size_t zeros = 0;
  for (std::size_t i = sounding.first; i < sounding.end; ++i) {
    if (samples[i] == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= shortest) found.push_back(zeros);
    zeros = 0;
  }
  return found;
}

void expect_stream_follows_trace(const std::vector<std::vector<int16_t>>& recordings,
                                 const std::vector<TracedNote>& traced) {
  struct Found {
    const std::vector<int16_t>* samples;
    Sounding sounding;
  };
  std::vector<Found> found;
  for (const auto& samples : recordings) {
    for (const Sounding& sounding : soundings(samples)) found.push_back(Found{&samples, sounding});
  }
  const std::vector<TracedStretch> stretches = traced_stretches(traced);
  ASSERT_EQ(found.size(), stretches.size()) << "a stretch of sound split, lost or made up";
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    SCOPED_TRACE("stretch " + std::to_string(i + 1) + ", from note " + std::to_string(stretches[i].first_note + 1));
    const auto length = static_cast<int64_t>(found[i].sounding.end - found[i].sounding.first);
    EXPECT_NEAR(static_cast<double>(length), static_cast<double>(stretches[i].samples), 2.0);
    EXPECT_TRUE(dropouts(*found[i].samples, found[i].sounding).empty()) << "a dropout inside the sound";
    const std::vector<Note> notes = notes_in(*found[i].samples, found[i].sounding);
    ASSERT_EQ(notes.size(), stretches[i].end_note - stretches[i].first_note);
    for (std::size_t k = 0; k < notes.size(); ++k) {
      const TracedNote& note = traced[stretches[i].first_note + k];
      SCOPED_TRACE("note " + std::to_string(stretches[i].first_note + k + 1));
      const double pitch_hz = timer_pitch_hz(note.requested_hz);
      EXPECT_NEAR(notes[k].frequency_hz, pitch_hz, 0.01 * pitch_hz);
      EXPECT_NEAR(notes[k].length_ms, note.off_ms - note.on_ms, 1.0);
    }
  }
}

}  // namespace window_test

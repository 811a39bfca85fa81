/*
 * Compares recorded sound with the notes in a trace of speaker calls. Trace lines become notes,
 * and notes close together become stretches measured in samples; the recordings are cut into
 * soundings by the same rule for gaps. The check then walks both lists in order, so a late start
 * or a longer pause between stretches does not matter. If a graph cycle is given, it first joins
 * soundings split by whole cycles of silence and tolerates dropped cycles. Differences are
 * reported as non-fatal test failures, and the return value counts the stretches the graph
 * altered.
 */
#include "window/stream_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>

namespace window_test {

namespace {

// The number after "key": in a trace line, if the line has the key.
std::optional<double> number_after(const std::string& line, const std::string& key) {
  // The quotes and the colon keep a short key from matching inside a longer one: "t" is not found
  // in "wait_ms". In {"t":12.5} the number read is 12.5.
  const std::string field = "\"" + key + "\":";
  const auto at = line.find(field);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(line.c_str() + at + field.size(), nullptr);
}

// Times are rounded as positions, 100 ms being sample 4800, and lengths are differences of
// positions, so rounding errors do not add up over a stretch.
int64_t sample_at(double machine_time_ms) { return std::llround(machine_time_ms * stream_rate_hz / 1000.0); }

}  // namespace

// Lines without a time are skipped, and a file that cannot be opened gives no notes. Waits add to
// the latest note only between its speaker_on and the next speaker_off.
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
    // 48 samples are 1 ms. This must agree with soundings(), which lets 47 zeros pass inside a
    // sounding and splits at 48; otherwise the two lists would not pair up. The first note always
    // opens a stretch, so notes[i - 1] exists whenever it is read.
    if (stretches.empty() || sample_at(notes[i].on_ms) - sample_at(notes[i - 1].off_ms) >= 48) {
      stretches.push_back(TracedStretch{i, i, 0});
    }
    // The end is exclusive, and the length is taken anew from the first note's start, so short
    // gaps between notes are included. Notes at 100-200, 200-300 and 500-600 ms give stretches of
    // 9600 and 4800 samples.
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
    // A run counts once a nonzero sample closes it. Runs of 24 to 47 zeros are too short to split
    // a sounding and are caught here.
    if (zeros >= shortest) found.push_back(zeros);
    zeros = 0;
  }
  return found;
}

namespace {

// Notes next to one another at one pitch, as one: a cycle dropped inside a note breaks its wave.
std::vector<Note> joined_at_one_pitch(const std::vector<Note>& notes) {
  std::vector<Note> joined;
  for (const Note& note : notes) {
    if (!joined.empty() && std::abs(joined.back().frequency_hz - note.frequency_hz) <= 0.01 * note.frequency_hz) {
      // Measured to the end of the later piece, so the break between the pieces is part of the
      // length. True neighbours at one pitch would merge too.
      joined.back().length_ms = note.start_ms + note.length_ms - joined.back().start_ms;
    } else {
      joined.push_back(note);
    }
  }
  return joined;
}

}  // namespace

int expect_stream_follows_trace(const std::vector<std::vector<int16_t>>& recordings,
                                const std::vector<TracedNote>& traced, std::size_t graph_cycle) {
  struct Found {
    // Points into the caller's recordings, and also tells whether two soundings come from the same
    // one.
    const std::vector<int16_t>* samples;
    Sounding sounding;
  };
  std::vector<Found> found;
  for (const auto& samples : recordings) {
    for (const Sounding& sounding : soundings(samples)) found.push_back(Found{&samples, sounding});
  }
  const std::vector<TracedStretch> stretches = traced_stretches(traced);
  // Without a cycle each sounding must pair with one stretch; after a miscount the pairs would be
  // wrong, so the check ends here.
  if (graph_cycle == 0 && found.size() != stretches.size()) {
    ADD_FAILURE() << "a stretch of sound split, lost or made up: " << found.size() << " soundings for "
                  << stretches.size() << " stretches";
    return 0;
  }
  const auto part = [](const Found& f) {
    return std::span(*f.samples).subspan(f.sounding.first, f.sounding.end - f.sounding.first);
  };
  int graph_made = 0;
  std::size_t next = 0;  // into found
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    SCOPED_TRACE("stretch " + std::to_string(i + 1) + ", from note " + std::to_string(stretches[i].first_note + 1));
    if (next == found.size()) {
      ADD_FAILURE() << "the stretch never sounded";
      return graph_made;
    }
    const auto wanted = static_cast<std::size_t>(stretches[i].samples);
    const Found& first = found[next];
    const auto first_piece = part(first);
    std::vector<int16_t> sound(first_piece.begin(), first_piece.end());
    bool silence_cut = false;
    for (++next; graph_cycle > 0 && next < found.size() && found[next].samples == first.samples; ++next) {
      // The silence before the next sounding: whole cycles of the graph's, and what is left of
      // it (a note's own edge) no longer than a sounding allows inside.
      const auto piece = part(found[next]);
      const std::size_t zeros = found[next].sounding.first - found[next - 1].sounding.end;
      const std::size_t left = zeros % graph_cycle;
      // With a cycle of 512, a gap of 515 zeros is cut to 3 and joined. A true pause of 9600
      // leaves 384, so the next sounding stays apart. The size limit keeps sound of the next
      // stretch from being drawn into this one.
      if (zeros < graph_cycle || left >= 48 || sound.size() + left + piece.size() > wanted + 2) break;
      sound.insert(sound.end(), left, int16_t{0});
      sound.insert(sound.end(), piece.begin(), piece.end());
      silence_cut = true;
    }
    // Cycles dropped: the stretch is short by whole cycles, or by less where its start or end
    // lies on a cycle's edge (the recording begins on one).
    bool cycles_dropped = false;
    if (graph_cycle > 0 && sound.size() + 2 < wanted) {
      // The remainder may miss a multiple of the cycle by 2 samples on either side: 9090 samples
      // found for 9600 are short by 510, which passes as one cycle of 512.
      const std::size_t short_by = (wanted - sound.size()) % graph_cycle;
      const bool whole_cycles = short_by <= 2 || short_by + 2 >= graph_cycle;
      // Positions count from the start of the recording. A sounding that should end at 24960 but
      // stops at 24576, which is 48 cycles of 512, is short by 384 and still accepted.
      const bool on_an_edge =
          first.sounding.first % graph_cycle == 0 || found[next - 1].sounding.end % graph_cycle == 0;
      cycles_dropped = whole_cycles || on_an_edge;
    }
    // Counts the stretch once, however many cycles were cut or dropped in it.
    if (silence_cut || cycles_dropped) ++graph_made;
    const Sounding whole{0, sound.size()};
    if (!cycles_dropped) {
      EXPECT_NEAR(static_cast<double>(sound.size()), static_cast<double>(wanted), 2.0);
    }
    EXPECT_TRUE(dropouts(sound, whole).empty()) << "a dropout inside the sound";
    const std::vector<Note> found_notes = notes_in(sound, whole);
    const std::vector<Note> notes = cycles_dropped ? joined_at_one_pitch(found_notes) : found_notes;
    // Notes are paired with the trace by index, which means nothing when the counts differ; the
    // next stretch is still checked.
    if (notes.size() != stretches[i].end_note - stretches[i].first_note) {
      ADD_FAILURE() << notes.size() << " notes found in the stretch";
      continue;
    }
    for (std::size_t k = 0; k < notes.size(); ++k) {
      const TracedNote& note = traced[stretches[i].first_note + k];
      SCOPED_TRACE("note " + std::to_string(stretches[i].first_note + k + 1));
      // The timer's rounded divisor shifts the pitch: 988 Hz needs 2487.45, rounded to 2487, which
      // sounds at about 988.18 Hz.
      const double pitch_hz = timer_pitch_hz(note.requested_hz);
      EXPECT_NEAR(notes[k].frequency_hz, pitch_hz, 0.01 * pitch_hz);
      // Dropped cycles can shorten a note but not lengthen it, so just the upper limit holds.
      if (cycles_dropped) {
        EXPECT_LE(notes[k].length_ms, note.off_ms - note.on_ms + 1.0) << "held on";
      } else {
        EXPECT_NEAR(notes[k].length_ms, note.off_ms - note.on_ms, 1.0);
      }
    }
  }
  // Soundings left over here belong to no stretch of the trace.
  EXPECT_EQ(next, found.size()) << "sound after the last stretch of the trace";
  return graph_made;
}

}  // namespace window_test

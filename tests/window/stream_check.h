#pragma once
// A recorded sound stream held against the program's trace: the notes that the machine's
// timeline has (the trace's speaker_on and speaker_off), and whether the stream plays each
// one whole, at its pitch, as long as traced and without a dropout.
#include <cstdint>
#include <string>
#include <vector>

#include "window/sound_analysis.h"

namespace window_test {

// A note as the machine's timeline has it, from the trace's speaker_on and speaker_off.
struct TracedNote {
  double requested_hz = 0;
  double on_ms = 0;
  double off_ms = 0;
  double waited_ms = 0;  // what the program asked to wait while the note sounded
};
std::vector<TracedNote> traced_notes(const std::string& trace_path);

// Stretches of sound on the machine's timeline, from the trace: notes that follow one
// another within a millisecond make one.
struct TracedStretch {
  std::size_t first_note = 0;
  std::size_t end_note = 0;
  int64_t samples = 0;
};
std::vector<TracedStretch> traced_stretches(const std::vector<TracedNote>& notes);

// Runs of at least 0.5 ms of exact zeros inside a sounding: what a server plays when its
// client falls behind. Their lengths in samples.
std::vector<std::size_t> dropouts(const std::vector<int16_t>& samples, const Sounding& sounding);

// The stream (the recordings one after the other) against the trace, not against the
// clock: one sounding for each stretch of the trace, as long to a sample or two (a gap, a
// cut or a repeat would show) and without a dropout, and in it each note at its pitch and as
// long as traced. Test failures say where it differs.
//
// A graph that runs in cycles of graph_cycle samples (PipeWire's) works whole cycles at a
// time when a client's thread wakes late: it plays a cycle of silence in place of the stream,
// whose samples then follow a cycle late, or it drops a cycle of what was written, as it may
// of what it gives a recorder. With a cycle given, such whole cycles inside a stretch of the
// trace are taken as the graph's: silence of whole cycles is cut out, and a stretch short by
// whole cycles (or by less, at a cycle's edge) has each of its notes at its pitch and held no
// longer than traced. Every other stretch is held to the trace as above. Returns how many
// stretches the graph changed.
int expect_stream_follows_trace(const std::vector<std::vector<int16_t>>& recordings,
                                const std::vector<TracedNote>& traced, std::size_t graph_cycle = 0);

}  // namespace window_test

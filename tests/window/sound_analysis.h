#pragma once
// Reads a recorded sound stream (48 kHz mono 16-bit, as SDL's disk audio driver writes it)
// back as notes: where sound and silence lie, and each note's pitch and length.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace window_test {

inline constexpr double stream_rate_hz = 48000.0;

// The environment that makes SDL record the program's sound stream to a file. The driver
// keeps its own pace, a buffer's time between buffers, as a sound card's clock would (on a
// busy machine it falls behind, which the stream absorbs in silence).
std::map<std::string, std::string> recording_environment(const std::string& path);

// The samples of a raw little-endian 16-bit file.
std::vector<int16_t> read_samples(const std::string& bytes);

// A stretch of sound: samples [first, end) with no silence of a millisecond or more inside.
// One note follows another after the few microseconds the program takes between its
// speaker_off and speaker_on (more under a sanitizer): at most a sample or two of silence.
struct Sounding {
  std::size_t first = 0;
  std::size_t end = 0;
  double length_ms() const { return static_cast<double>(end - first) * 1000.0 / stream_rate_hz; }
};
std::vector<Sounding> soundings(const std::vector<int16_t>& samples);

// A note inside a sounding, told from its neighbours by its pitch (zero crossings).
struct Note {
  double frequency_hz = 0;
  double start_ms = 0;  // from the start of the stream
  double length_ms = 0;
};
std::vector<Note> notes_in(const std::vector<int16_t>& samples, const Sounding& sounding);

// The pitch the PC-98's timer sounds for a requested frequency (its divisor is rounded).
double timer_pitch_hz(double requested_hz);

}  // namespace window_test

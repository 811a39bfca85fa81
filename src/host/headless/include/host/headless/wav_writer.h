#pragma once
// Writes PCM sound as a WAV file, mono 16-bit little-endian: the canonical 44-byte header
// while the file stays under the format's 4 GiB limit, an RF64 header (80 bytes) past it.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace host::headless {

// Fills `out` with the samples from sample number `first` on.
using SampleSource = std::function<void(uint64_t first, std::span<int16_t> out)>;

// Asked before each piece of samples: true stops the writing there.
using StopCheck = std::function<bool()>;

// The header of a WAV file of sample_count samples: RIFF while its size fits 32 bits, else
// RF64 (or RF64 whatever the size).
std::vector<unsigned char> wav_header(uint64_t sample_count, uint32_t sample_rate_hz, bool rf64 = false);

// Writes sample_count samples, taken from the source a chunk at a time, so memory stays the
// same however long the sound; the length is known first, so a pipe gets a correct header
// too. The file appears whole or not at all (see output_file.h). Returns "" or a one-line reason.
std::string write_wav_stream(const std::string& path, uint64_t sample_count, int sample_rate_hz,
                             const SampleSource& source);

struct WavWritten {
  std::string error;         // "" or a one-line reason
  uint64_t samples = 0;      // how many the file holds
  bool cut_short = false;    // stopped before the last sample
  bool header_kept = false;  // cut short where the start could not be written again (a pipe):
                             // the header still gives the whole length
};

// As write_wav_stream, but stopped where `stop` says: a WAV cut short is a whole WAV file of
// the samples written until then, its header written again to say so (a stop that never
// comes writes them all).
WavWritten write_wav_until(const std::string& path, uint64_t sample_count, int sample_rate_hz,
                           const SampleSource& source, const StopCheck& stop);

// Writes the samples as a mono 16-bit PCM WAV file at path. On failure returns false,
// leaves no file behind and, if error is given, sets it to a one-line reason.
bool write_wav(const std::string& path, std::span<const int16_t> samples, int sample_rate_hz, std::string* error);

}  // namespace host::headless

#pragma once
// Writes PCM sound as a WAV file: the canonical 44-byte header, mono, 16-bit little-endian.
#include <cstdint>
#include <span>
#include <string>

namespace host::headless {

// Writes the samples as a mono 16-bit PCM WAV file at path. The file appears whole or not
// at all: it is written beside the target and renamed into place. On failure returns
// false, leaves no file behind and, if error is given, sets it to a one-line reason.
bool write_wav(const std::string& path, std::span<const int16_t> samples, int sample_rate_hz,
               std::string* error);

}  // namespace host::headless

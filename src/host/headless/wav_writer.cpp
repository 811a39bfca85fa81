#include "host/headless/wav_writer.h"

#include <limits>
#include <string_view>
#include <vector>

#include "host/headless/output_file.h"

namespace host::headless {

namespace {

constexpr std::size_t header_bytes = 44;
constexpr uint16_t pcm_format = 1;
constexpr uint16_t channel_count = 1;
constexpr uint16_t bits_per_sample = 16;
constexpr uint16_t bytes_per_frame = channel_count * bits_per_sample / 8;

void put_u16(std::vector<unsigned char>& bytes, uint16_t value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void put_u32(std::vector<unsigned char>& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

void put_tag(std::vector<unsigned char>& bytes, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(tag[i]));
}

std::vector<unsigned char> wav_bytes(std::span<const int16_t> samples, uint32_t sample_rate_hz) {
  const auto data_bytes = static_cast<uint32_t>(samples.size() * bytes_per_frame);
  std::vector<unsigned char> bytes;
  bytes.reserve(header_bytes + data_bytes);
  put_tag(bytes, "RIFF");
  put_u32(bytes, static_cast<uint32_t>(header_bytes - 8 + data_bytes));
  put_tag(bytes, "WAVE");
  put_tag(bytes, "fmt ");
  put_u32(bytes, 16);  // size of the format chunk
  put_u16(bytes, pcm_format);
  put_u16(bytes, channel_count);
  put_u32(bytes, sample_rate_hz);
  put_u32(bytes, sample_rate_hz * bytes_per_frame);  // bytes per second
  put_u16(bytes, bytes_per_frame);
  put_u16(bytes, bits_per_sample);
  put_tag(bytes, "data");
  put_u32(bytes, data_bytes);
  for (const int16_t sample : samples) put_u16(bytes, static_cast<uint16_t>(sample));
  return bytes;
}

// Sets the one-line reason "<what> <path>: <why>", if one was asked for, and reports failure.
bool fail(std::string* error, std::string_view what, const std::string& path, std::string_view why) {
  if (error != nullptr) {
    error->assign(what).append(" ").append(path).append(": ").append(why);
  }
  return false;
}

}  // namespace

bool write_wav(const std::string& path, std::span<const int16_t> samples, int sample_rate_hz,
               std::string* error) {
  if (sample_rate_hz <= 0) return fail(error, "cannot write", path, "sample rate must be positive");
  constexpr std::size_t max_samples = (std::numeric_limits<uint32_t>::max() - (header_bytes - 8)) / bytes_per_frame;
  if (samples.size() > max_samples) return fail(error, "cannot write", path, "too many samples for a WAV file");
  const std::vector<unsigned char> bytes = wav_bytes(samples, static_cast<uint32_t>(sample_rate_hz));

  const std::string written = write_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written.empty()) {
    if (error != nullptr) *error = written;
    return false;
  }
  return true;
}

}  // namespace host::headless

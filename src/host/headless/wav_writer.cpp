/*
 * Streams mono 16-bit sound into a WAV file without holding it all in memory. write_wav_until()
 * does the work: it writes a header for the planned length, then asks the source for one chunk
 * after another, and commits the file at the end. The other two writers are wrappers around it.
 * Lengths too large for the 32-bit sizes of RIFF get an RF64 header, and that choice is made once,
 * before the first sample. If the stop check ends the loop early, the header is rewritten for the
 * samples already written.
 */
#include "host/headless/wav_writer.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "host/message_text.h"
#include "host/output_file.h"

namespace host::headless {

namespace {

constexpr uint16_t pcm_format = 1;
constexpr uint16_t channel_count = 1;
constexpr uint16_t bits_per_sample = 16;
constexpr uint16_t bytes_per_frame = channel_count * bits_per_sample / 8;
// 12 bytes of RIFF start, 24 of format chunk and 8 of data chunk head.
constexpr std::size_t riff_header_bytes = 44;
// The same 44 bytes plus a ds64 chunk of 8 + 28.
constexpr std::size_t rf64_header_bytes = 80;
// 65536 samples make 128 KiB of output, and the stop check is asked once per chunk.
constexpr std::size_t chunk_samples = std::size_t{64} * 1024;

// Bytes are put low first by shifting, so the result does not depend on the host's byte order.
void put_u16(std::vector<unsigned char>& bytes, uint16_t value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void put_u32(std::vector<unsigned char>& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

void put_u64(std::vector<unsigned char>& bytes, uint64_t value) {
  put_u32(bytes, static_cast<uint32_t>(value));
  put_u32(bytes, static_cast<uint32_t>(value >> 32));
}

// The array type admits only literals of four characters, and their closing zero is not written.
void put_tag(std::vector<unsigned char>& bytes, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(tag[i]));
}

void put_format_chunk(std::vector<unsigned char>& bytes, uint32_t sample_rate_hz) {
  put_tag(bytes, "fmt ");
  put_u32(bytes, 16);  // size of the format chunk
  put_u16(bytes, pcm_format);
  put_u16(bytes, channel_count);
  put_u32(bytes, sample_rate_hz);
  put_u32(bytes, sample_rate_hz * bytes_per_frame);  // bytes per second
  put_u16(bytes, bytes_per_frame);
  put_u16(bytes, bits_per_sample);
}

bool fits_riff(uint64_t sample_count) {
  // The RIFF size also counts the 36 header bytes after its own field, which leaves 4294967259
  // bytes of data, or 2147483629 whole samples.
  constexpr uint64_t max_riff_data = std::numeric_limits<uint32_t>::max() - (riff_header_bytes - 8);
  return sample_count <= max_riff_data / bytes_per_frame;
}

}  // namespace

// rf64 forces the long form even for a short count, which a shortened file needs to keep its
// header length.
std::vector<unsigned char> wav_header(uint64_t sample_count, uint32_t sample_rate_hz, bool rf64) {
  std::vector<unsigned char> bytes;
  const uint64_t data_bytes = sample_count * bytes_per_frame;
  if (!rf64 && fits_riff(sample_count)) {
    put_tag(bytes, "RIFF");
    // For 1000 samples this is 36 + 2000 = 2036.
    put_u32(bytes, static_cast<uint32_t>(riff_header_bytes - 8 + data_bytes));
    put_tag(bytes, "WAVE");
    put_format_chunk(bytes, sample_rate_hz);
    put_tag(bytes, "data");
    put_u32(bytes, static_cast<uint32_t>(data_bytes));
    return bytes;
  }
  // RF64: the 32-bit sizes say 0xFFFFFFFF and the true ones are in the ds64 chunk.
  put_tag(bytes, "RF64");
  put_u32(bytes, 0xFFFFFFFFu);
  put_tag(bytes, "WAVE");
  put_tag(bytes, "ds64");
  // Three 64-bit values and one 32-bit value: 3 * 8 + 4.
  put_u32(bytes, 28);  // size of the ds64 chunk
  put_u64(bytes, rf64_header_bytes - 8 + data_bytes);
  put_u64(bytes, data_bytes);
  put_u64(bytes, sample_count);
  put_u32(bytes, 0);  // no table of other chunk sizes
  put_format_chunk(bytes, sample_rate_hz);
  put_tag(bytes, "data");
  put_u32(bytes, 0xFFFFFFFFu);
  return bytes;
}

std::string write_wav_stream(const std::string& path, uint64_t sample_count, int sample_rate_hz,
                             const SampleSource& source) {
  // The empty stop check means the writing is not cut short.
  return write_wav_until(path, sample_count, sample_rate_hz, source, {}).error;
}

WavWritten write_wav_until(const std::string& path, uint64_t sample_count, int sample_rate_hz,
                           const SampleSource& source, const StopCheck& stop) {
  WavWritten written;
  if (sample_rate_hz <= 0) {
    written.error = "cannot write " + printable(path) + ": sample rate must be positive";
    return written;
  }
  // Keeps the byte count, twice the samples plus a header, from wrapping around 64 bits.
  if (sample_count > std::numeric_limits<uint64_t>::max() / 4) {
    written.error = "cannot write " + printable(path) + ": too many samples for a WAV file";
    return written;
  }
  AtomicOutput out;
  if (auto error = out.open(path); !error.empty()) {
    written.error = error;
    return written;
  }
  const auto rate = static_cast<uint32_t>(sample_rate_hz);
  // Decided from the planned length and reused on a stop: the two headers are 44 and 80 bytes
  // long, so a change of kind would overwrite samples or leave a gap.
  const bool rf64 = !fits_riff(sample_count);
  const std::vector<unsigned char> header = wav_header(sample_count, rate, rf64);
  out.write(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
  // With no samples the buffer is empty and the loop is skipped, leaving a file of just the
  // header.
  std::vector<int16_t> samples(static_cast<std::size_t>(std::min<uint64_t>(sample_count, chunk_samples)));
  std::string bytes;
  // A failed write ends the loop, and commit() then supplies the error.
  for (uint64_t first = 0; first < sample_count && !out.failed(); first += samples.size()) {
    if (stop && stop()) {
      // The header says how many samples came before the stop; its kind stays, so the
      // samples stay where they are.
      written.cut_short = true;
      // The check comes before a chunk is made, so first is exactly the number written: a stop
      // after two chunks gives 131072 samples and 262144 data bytes.
      const std::vector<unsigned char> cut = wav_header(first, rate, rf64);
      written.header_kept = !out.rewrite_start(std::string_view(reinterpret_cast<const char*>(cut.data()), cut.size()));
      break;
    }
    const auto count = static_cast<std::size_t>(std::min<uint64_t>(sample_count - first, samples.size()));
    const std::span<int16_t> chunk(samples.data(), count);
    source(first, chunk);
    bytes.resize(count * bytes_per_frame);
    for (std::size_t i = 0; i < count; ++i) {
      // The unsigned conversion keeps the two's complement bits: -2 becomes 0xFFFE and is stored
      // as FE FF.
      const auto value = static_cast<uint16_t>(chunk[i]);
      bytes[2 * i] = static_cast<char>(value & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    out.write(bytes);
    written.samples = first + count;
  }
  written.error = out.commit();
  return written;
}

bool write_wav(const std::string& path, std::span<const int16_t> samples, int sample_rate_hz, std::string* error) {
  const std::string written =
      write_wav_stream(path, samples.size(), sample_rate_hz, [&](uint64_t first, std::span<int16_t> out) {
        // The requested range stays inside the span, because the planned length is the span's own
        // size.
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
      });
  if (!written.empty()) {
    if (error != nullptr) *error = written;
    return false;
  }
  return true;
}

}  // namespace host::headless

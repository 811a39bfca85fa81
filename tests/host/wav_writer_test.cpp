/*
 * Tests the writing of mono 16-bit PCM WAV data, from the header bytes alone to files that are
 * streamed, stopped part way or placed inside another file. The tests write into a directory of
 * their own, read the result back as raw bytes and decode it with small little-endian helpers, so
 * the format is checked without the writer's own code. Most of them also list the directory
 * afterwards to catch files left behind. The later tests build their expected header with
 * wav_header, whose layout is checked field by field in the header test.
 */
#include "host/headless/wav_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace host::headless {
namespace {

namespace fs = std::filesystem;

// Gives a test a directory named after it under gtest's temporary directory, so tests with
// different names do not meet each other's files.
class WavWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / (std::string("wav_writer_") + info->name());
    // Clears what a run that died before TearDown may have left; a path that does not exist is no
    // error here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<unsigned char> read_bytes(const fs::path& path) const {
    // A file that cannot be opened reads as no bytes, so the size checks that follow a read fail
    // instead of passing by accident.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The names in the test's directory, so a stray temporary file shows.
  std::vector<std::string> entries() const {
    // Directory order is unspecified, so callers compare against a single expected name; a
    // comparison with several names would need sorting first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// Reads four bytes, lowest first. The top byte is widened to unsigned before the shift, because
// 0x80 or more shifted by 24 does not fit an int. There is no bounds check, so callers assert the
// size first.
uint32_t u32_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
uint16_t u16_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::string tag_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
  return std::string(begin, begin + 4);
}

TEST_F(WavWriterTest, WritesTheCanonicalHeaderAndTheSamples) {
  // Both ends of the int16_t range and values on each side of zero; 0x1234 has two different
  // bytes, so a swapped byte order shows.
  const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234, -2};
  const fs::path path = dir_ / "out.wav";
  // Success must leave the caller's string alone, which a string that started empty could not
  // show.
  std::string error = "untouched";
  ASSERT_TRUE(write_wav(path.string(), samples, 48000, &error));
  EXPECT_EQ(error, "untouched");

  const std::vector<unsigned char> bytes = read_bytes(path);
  // Seven samples make 44 + 14 = 58 bytes, so the RIFF size below is 50 and the data size 14.
  ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
  EXPECT_EQ(tag_at(bytes, 0), "RIFF");
  EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(tag_at(bytes, 8), "WAVE");
  EXPECT_EQ(tag_at(bytes, 12), "fmt ");
  EXPECT_EQ(u32_at(bytes, 16), 16u);     // format chunk size
  EXPECT_EQ(u16_at(bytes, 20), 1u);      // PCM
  EXPECT_EQ(u16_at(bytes, 22), 1u);      // mono
  EXPECT_EQ(u32_at(bytes, 24), 48000u);  // sample rate
  EXPECT_EQ(u32_at(bytes, 28), 96000u);  // bytes per second
  EXPECT_EQ(u16_at(bytes, 32), 2u);      // bytes per frame
  EXPECT_EQ(u16_at(bytes, 34), 16u);     // bits per sample
  EXPECT_EQ(tag_at(bytes, 36), "data");
  EXPECT_EQ(u32_at(bytes, 40), 2 * samples.size());

  // Little-endian, two's complement.
  EXPECT_EQ(bytes[44 + 2 * 5], 0x34);
  // Sample 5 is 0x1234 and lies at bytes 54 and 55, low byte first.
  EXPECT_EQ(bytes[44 + 2 * 5 + 1], 0x12);
  std::vector<int16_t> read_back;
  // The cast back to int16_t restores the sign: 0xFFFF becomes -1 and 0x8000 becomes -32768.
  for (std::size_t at = 44; at < bytes.size(); at += 2) read_back.push_back(static_cast<int16_t>(u16_at(bytes, at)));
  EXPECT_EQ(read_back, samples);
  EXPECT_EQ(entries(), std::vector<std::string>{"out.wav"});
}

// An empty sample list is valid input. The RIFF size is then 44 - 8 = 36, and a rate other than
// 48000 shows that both rate fields follow the argument.
TEST_F(WavWriterTest, NoSamplesIsAHeaderAlone) {
  const fs::path path = dir_ / "empty.wav";
  ASSERT_TRUE(write_wav(path.string(), {}, 22050, nullptr));
  const std::vector<unsigned char> bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(u32_at(bytes, 4), 36u);
  EXPECT_EQ(u32_at(bytes, 24), 22050u);
  EXPECT_EQ(u32_at(bytes, 28), 44100u);
  EXPECT_EQ(u32_at(bytes, 40), 0u);
}

// The longer file comes first: 2044 bytes, then 48. A writer that wrote over the old file without
// cutting it would leave the old tail in place.
TEST_F(WavWriterTest, ReplacesAnExistingFileWhole) {
  const fs::path path = dir_ / "out.wav";
  const std::vector<int16_t> long_one(1000, int16_t{7});
  const std::vector<int16_t> short_one = {1, 2};
  ASSERT_TRUE(write_wav(path.string(), long_one, 48000, nullptr));
  ASSERT_TRUE(write_wav(path.string(), short_one, 48000, nullptr));
  EXPECT_EQ(read_bytes(path).size(), 48u);
  EXPECT_EQ(entries(), std::vector<std::string>{"out.wav"});
}

struct FailureCase {
  const char* name;
  std::string path;
  int sample_rate_hz;
};

// The three failures are a path that cannot be created, a target that cannot be replaced and an
// argument that is refused. In each case the message must name the path, stay on one line and be
// optional.
TEST_F(WavWriterTest, FailureReturnsFalseWithOneLineAndLeavesNothing) {
  fs::create_directory(dir_ / "a_directory");
  const FailureCase cases[] = {
      {"missing directory", "/nonexistent/dir/x.wav", 48000},
      {"target is a directory", (dir_ / "a_directory").string(), 48000},
      {"no sample rate", (dir_ / "zero.wav").string(), 0},
  };
  const std::vector<int16_t> samples = {1, 2, 3};
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(write_wav(c.path, samples, c.sample_rate_hz, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_NE(error.find(c.path), std::string::npos);
    EXPECT_FALSE(write_wav(c.path, samples, c.sample_rate_hz, nullptr));  // no error text asked for
  }
  EXPECT_FALSE(fs::exists("/nonexistent/dir/x.wav"));
  EXPECT_TRUE(fs::is_directory(dir_ / "a_directory"));
  // Neither zero.wav nor a temporary file may remain; the directory made by the test is the one
  // entry left.
  EXPECT_EQ(entries(), std::vector<std::string>{"a_directory"});
}

// Low word first, widened before the shift so that the high word is not lost.
uint64_t u64_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  return u32_at(bytes, at) | static_cast<uint64_t>(u32_at(bytes, at + 4)) << 32;
}

// Only headers are built, so sizes of many gigabytes cost nothing. The limit is (4294967295 - 36)
// / 2 = 2147483629 samples, with a RIFF size of 4294967294; one sample more would need 4294967296,
// which 32 bits cannot hold.
TEST(WavHeader, RiffUpToTheFormatLimitThenRf64) {
  // The largest sample count whose RIFF size (36 + 2n) still fits 32 bits.
  const uint64_t last_riff = (0xFFFFFFFFull - 36) / 2;
  const std::vector<unsigned char> riff = wav_header(last_riff, 48000);
  ASSERT_EQ(riff.size(), 44u);
  EXPECT_EQ(tag_at(riff, 0), "RIFF");
  EXPECT_EQ(u32_at(riff, 4), 36 + 2 * last_riff);
  EXPECT_EQ(u32_at(riff, 40), 2 * last_riff);

  // A ten-day run: 41,472,000,000 samples.
  const uint64_t samples = 10ull * 86400 * 48000;
  for (const uint64_t n : {last_riff + 1, samples}) {
    SCOPED_TRACE(n);
    const std::vector<unsigned char> rf64 = wav_header(n, 48000);
    // The ds64 chunk adds 8 bytes of chunk header and 28 of content to the usual 44.
    ASSERT_EQ(rf64.size(), 80u);
    EXPECT_EQ(tag_at(rf64, 0), "RF64");
    // In RF64 a 32-bit size of all ones says that the true size is in the ds64 chunk; the data
    // size at byte 76 does the same.
    EXPECT_EQ(u32_at(rf64, 4), 0xFFFFFFFFu);
    EXPECT_EQ(tag_at(rf64, 8), "WAVE");
    EXPECT_EQ(tag_at(rf64, 12), "ds64");
    EXPECT_EQ(u32_at(rf64, 16), 28u);
    EXPECT_EQ(u64_at(rf64, 20), 72 + 2 * n);  // the RIFF size: the whole file less 8 bytes
    EXPECT_EQ(u64_at(rf64, 28), 2 * n);       // the data
    EXPECT_EQ(u64_at(rf64, 36), n);           // the sample frames
    EXPECT_EQ(u32_at(rf64, 44), 0u);
    EXPECT_EQ(tag_at(rf64, 48), "fmt ");
    EXPECT_EQ(u32_at(rf64, 52), 16u);
    EXPECT_EQ(u16_at(rf64, 56), 1u);
    EXPECT_EQ(u32_at(rf64, 60), 48000u);
    EXPECT_EQ(tag_at(rf64, 72), "data");
    EXPECT_EQ(u32_at(rf64, 76), 0xFFFFFFFFu);
  }
}

TEST_F(WavWriterTest, StreamsChunksInOrderFromTheSource) {
  const fs::path path = dir_ / "stream.wav";
  const uint64_t count = 300'001;  // several chunks and a short last one
  std::vector<uint64_t> firsts;
  const std::string error = write_wav_stream(path.string(), count, 48000, [&](uint64_t first, std::span<int16_t> out) {
    firsts.push_back(first);
    // The value depends on the sample's place in the whole sound, so a wrong first index or a lost
    // chunk shows. Staying below 30000 keeps it positive, so u16_at can read it back unchanged.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>((first + i) % 30000);
  });
  ASSERT_EQ(error, "");
  const std::vector<unsigned char> bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 44 + 2 * count);
  EXPECT_GT(firsts.size(), 2u);
  // The first and last samples and both sides of the 65536 boundary, where 5535 must be followed
  // by 5536.
  for (uint64_t n : {uint64_t{0}, uint64_t{65535}, uint64_t{65536}, count - 1}) {
    EXPECT_EQ(u16_at(bytes, 44 + 2 * n), n % 30000) << n;
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"stream.wav"});
}

// A write stopped part way (a signal during a long sound) leaves a whole WAV of the samples
// written until then: the header is written again with their number, in the kind it began.
TEST_F(WavWriterTest, AWriteStoppedPartWayIsAWholeWavOfWhatCameBefore) {
  const auto fill = [](uint64_t first, std::span<int16_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>((first + i) % 30000);
  };
  struct Case {
    const char* name;
    uint64_t sample_count;
    // How many times the stop callback answers false before it answers true.
    int pieces_before_stop;
    std::size_t header_bytes;
  };
  const Case cases[] = {
      {"RIFF, stopped after two pieces", 1'000'000, 2, 44},
      {"RIFF, stopped before the first", 1'000'000, 0, 44},
      {"RF64, stopped after one piece", 3'000'000'000ull, 1, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "cut.wav";
    int asked = 0;
    // The callback is asked before each piece, so a count of 0 stops before any sample is written
    // and leaves a header alone.
    const WavWritten written =
        write_wav_until(path.string(), c.sample_count, 48000, fill, [&] { return asked++ == c.pieces_before_stop; });
    ASSERT_EQ(written.error, "");
    EXPECT_TRUE(written.cut_short);
    EXPECT_FALSE(written.header_kept);
    const uint64_t samples = written.samples;
    // A piece is 65536 samples, so two pieces give 131072.
    EXPECT_EQ(samples, static_cast<uint64_t>(c.pieces_before_stop) * 65536);
    const std::vector<unsigned char> bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), c.header_bytes + 2 * samples);
    // 65536 samples alone would get a 44-byte header. The third argument asks for RF64 regardless,
    // since the samples already stand after 80 bytes and the header cannot shrink.
    const std::vector<unsigned char> header = wav_header(samples, 48000, c.header_bytes == 80);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    // With no samples there is no last one, and samples - 1 would wrap round.
    if (samples > 0) {
      EXPECT_EQ(u16_at(bytes, c.header_bytes + 2 * (samples - 1)), (samples - 1) % 30000);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"cut.wav"});
  }
  // A write never stopped writes everything.
  const WavWritten whole = write_wav_until((dir_ / "whole.wav").string(), 100'000, 48000, fill, [] { return false; });
  EXPECT_EQ(whole.error, "");
  EXPECT_FALSE(whole.cut_short);
  EXPECT_EQ(whole.samples, 100'000u);
  EXPECT_EQ(read_bytes(dir_ / "whole.wav").size(), 44u + 200'000u);
}

// Written in place at a descriptor's position: the header written again lands where the WAV
// began; where it cannot be written again (a file opened for appending), it stays as it was.
TEST_F(WavWriterTest, AWavStoppedPartWayInPlaceRewritesItsOwnStartOnly) {
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "appending" : "at the descriptor's position");
    const fs::path path = dir_ / (append ? "appended" : "placed");
    { std::ofstream(path) << "prefix"; }
    // Opened without truncation, so the six bytes of the prefix survive and the WAV starts at
    // offset 6.
    const int fd = ::open(path.c_str(), O_WRONLY | (append ? O_APPEND : 0));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_END), 6);
    int asked = 0;
    // The /proc/self/fd path names the descriptor that is already open, which makes the writer
    // continue there instead of replacing a file by name.
    const WavWritten written = write_wav_until(
        "/proc/self/fd/" + std::to_string(fd), 1'000'000, 48000,
        [](uint64_t, std::span<int16_t> out) { std::fill(out.begin(), out.end(), int16_t{7}); },
        [&] { return asked++ == 1; });
    ::close(fd);
    ASSERT_EQ(written.error, "");
    EXPECT_TRUE(written.cut_short);
    // With O_APPEND, Linux puts each write at the end of the file whatever the position, so the
    // first header cannot be reached again.
    EXPECT_EQ(written.header_kept, append);
    const std::vector<unsigned char> bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 6 + 44 + 2 * 65536u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "prefix");
    // The appended file still announces the 1,000,000 samples first planned, while the other one
    // announces the 65536 that were written.
    const std::vector<unsigned char> header = wav_header(append ? 1'000'000 : 65536, 48000);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin() + 6));
  }
}

}  // namespace
}  // namespace host::headless

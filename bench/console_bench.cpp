// The console driver's throughput in bytes per second: the program's own mix of escapes,
// Shift-JIS and ASCII, in one write and in the program's small writes through the machine,
// and each kind of byte on its own for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/console_driver.h"
#include "machine/machine.h"
#include "machine/text_plane.h"

namespace {

// Pieces as the program writes them, one formatted-output call each: a box of reverse
// blanks, a title line of full-width text, the legend's labels and some plain text.
std::vector<std::string> program_pieces() {
  std::vector<std::string> pieces;
  pieces.push_back("\033[>5h");
  pieces.push_back("\033[>1h");
  pieces.push_back("\033[2J");
  for (int colour = 1; colour <= 7; ++colour) {
    pieces.push_back("\033[7;3" + std::to_string(colour) + "m");
    for (int row = 0; row < 3; ++row) {
      pieces.push_back("\033[" + std::to_string(2 + colour * 2 + row) + ";" + std::to_string(4 + colour * 6) + "H");
      for (int i = 0; i < 12; ++i) pieces.push_back(" ");
    }
    pieces.push_back("\033[m");
  }
  pieces.push_back("\033[5;7;35m");
  pieces.push_back("\033[12;17H");
  // " 楽しいキーボード練習です。" in Shift-JIS.
  pieces.push_back(
      " \x8a\x79\x82\xb5\x82\xa2\x83\x4c\x81\x5b\x83\x7b\x81\x5b\x83\x68\x97\xfb\x8f\x4b\x82\xc5\x82\xb7\x81\x42");
  pieces.push_back("\033[m");
  pieces.push_back("\033[7;36m");
  // Full-width labels: digits 0-9 and letters A-Z.
  for (int i = 0; i < 10; ++i) pieces.push_back(std::string{'\x82', static_cast<char>(0x4F + i)});
  for (int i = 0; i < 26; ++i) pieces.push_back(std::string{'\x82', static_cast<char>(0x60 + i)});
  pieces.push_back("\033[m");
  pieces.push_back("\033[14;1H");
  pieces.push_back("Press a letter or a digit of the keypad; ESC ends the practice.\n");
  pieces.push_back("Startgraph:Graphics hardware not detected\n");
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

void bench_stream(benchmark::State& state, const std::string& bytes) {
  auto plane = std::make_unique<machine::TextPlane>();
  machine::ConsoleDriver driver(*plane);
  for (auto _ : state) {
    driver.write(bytes);
    benchmark::DoNotOptimize(plane.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_ConsoleMixOneWrite(benchmark::State& state) { bench_stream(state, joined(program_pieces())); }
BENCHMARK(BM_ConsoleMixOneWrite);

// The mix as the program sends it: one write per formatted-output call, through the machine's lock.
void BM_ConsoleMixProgramWrites(benchmark::State& state) {
  const std::vector<std::string> pieces = program_pieces();
  machine::MachineConfig config;
  config.keep_speaker_history = false;
  auto m = std::make_unique<machine::Machine>(config);
  int64_t bytes = 0;
  for (const std::string& piece : pieces) bytes += static_cast<int64_t>(piece.size());
  for (auto _ : state) {
    for (const std::string& piece : pieces) {
      m->console_write({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()});
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pieces.size()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ConsoleMixProgramWrites);

// 23 rows of 80 printable characters from the top left: no scrolling.
void BM_ConsoleAscii(benchmark::State& state) {
  std::string text = "\033[H";
  for (int i = 0; i < 23 * 80; ++i) text += static_cast<char>('!' + i % 94);
  bench_stream(state, text);
}
BENCHMARK(BM_ConsoleAscii);

// 23 rows of 40 full-width characters.
void BM_ConsoleShiftJis(benchmark::State& state) {
  std::string text = "\033[H";
  for (int i = 0; i < 23 * 40; ++i) {
    text += '\x88';
    text += static_cast<char>(0x9F + i % 90);
  }
  bench_stream(state, text);
}
BENCHMARK(BM_ConsoleShiftJis);

// Cursor moves and attribute changes only.
void BM_ConsoleEscapes(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "\033[" + std::to_string(1 + i % 25) + ";" + std::to_string(1 + i % 80) + "H";
    text += "\033[7;3" + std::to_string(1 + i % 7) + "m";
  }
  bench_stream(state, text);
}
BENCHMARK(BM_ConsoleEscapes);

}  // namespace

// Composing one 640 x 400 screen: the graphics plane in its palette with the text plane
// over it. "bytes_per_second" counts the 4-byte pixels written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/console_driver.h"
#include "machine/graphics_plane.h"
#include "machine/screen.h"
#include "machine/text_plane.h"

namespace {

constexpr int pixel_count = machine::GraphicsPlane::width * machine::GraphicsPlane::height;

// Graphics in every colour: horizontal bands crossed by diagonal lines.
std::unique_ptr<machine::GraphicsPlane> busy_graphics() {
  auto plane = std::make_unique<machine::GraphicsPlane>();
  plane->clear(0);
  for (int band = 0; band < 16; ++band) {
    const machine::Vertex box[] = {
        {0, band * 25}, {639, band * 25}, {639, band * 25 + 24}, {0, band * 25 + 24}, {0, band * 25}};
    plane->fill_polygon(box, static_cast<uint8_t>(band), static_cast<uint8_t>(15 - band));
  }
  for (int x = -400; x < 640; x += 7) plane->line({x, 0}, {x + 399, 399}, static_cast<uint8_t>(x & 15));
  return plane;
}

// Every cell written, in the attributes the program uses: rows of ASCII and of full-width
// characters, reverse colours, blink, the function-key row hidden so row 25 holds text.
std::unique_ptr<machine::TextPlane> full_text() {
  auto plane = std::make_unique<machine::TextPlane>();
  machine::ConsoleDriver driver(*plane);
  driver.write(std::string("\033[>1h\033[2J"));
  for (int row = 1; row <= 25; ++row) {
    std::string line = "\033[" + std::to_string(row) + ";1H";
    line += row % 5 == 0 ? "\033[5;7;35m" : "\033[7;3" + std::to_string(1 + row % 7) + "m";
    if (row % 2 == 0) {
      for (int i = 0; i < 40; ++i) {
        line += '\x82';
        line += static_cast<char>(0x60 + (i + row) % 26);
      }
    } else {
      for (int i = 0; i < 80; ++i) line += static_cast<char>('!' + (i + row) % 94);
    }
    driver.write(line);
  }
  return plane;
}

void bench_compose(benchmark::State& state, const machine::TextPlane& text, const machine::GraphicsPlane& graphics) {
  std::vector<uint32_t> out(pixel_count);
  double machine_time_ms = 0;
  for (auto _ : state) {
    machine::compose_screen(text, graphics.pixels(), machine_time_ms, out);
    machine_time_ms += 1000.0 / 56.4;  // one frame: blink and cursor phases move on
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * pixel_count * static_cast<int64_t>(sizeof(uint32_t)));
}

void BM_ComposeFullTextOverGraphics(benchmark::State& state) {
  const auto text = full_text();
  const auto graphics = busy_graphics();
  bench_compose(state, *text, *graphics);
}
BENCHMARK(BM_ComposeFullTextOverGraphics)->Unit(benchmark::kMicrosecond);

// For scale: blank text, so only the palette lookup of the graphics.
void BM_ComposeGraphicsOnly(benchmark::State& state) {
  auto text = std::make_unique<machine::TextPlane>();
  text->clear();
  text->function_row_visible = false;
  text->cursor_visible = false;
  const auto graphics = busy_graphics();
  bench_compose(state, *text, *graphics);
}
BENCHMARK(BM_ComposeGraphicsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// The whole opening show, each pattern with its jingle, on a virtual-time machine: the lines
// through the graphics library and the plane, the jingle's waits only moving machine time.
// "items" are lines drawn; "bytes_per_second" is the pixel bandwidth of those lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "machine/graphics_plane.h"
#include "machine/machine.h"
#include "platform/graphics.h"
#include "platform/session.h"
#include "show/opening_show.h"

namespace {

// A machine with graphics started through the library, as the program starts it.
class GraphicsSession {
 public:
  explicit GraphicsSession(platform::ServiceObserver* observer = nullptr)
      : machine_(std::make_unique<machine::Machine>(config())), session_(*machine_, observer) {
    platform::registerbgidriver(platform::pc98_driver);
    int16_t driver = 0;
    int16_t mode = 0;
    platform::initgraph(&driver, &mode, " ");
  }
  machine::Machine& machine() { return *machine_; }

 private:
  static machine::MachineConfig config() {
    machine::MachineConfig config;
    config.time = machine::TimeMode::Virtual;
    config.keep_speaker_history = false;
    return config;
  }
  std::unique_ptr<machine::Machine> machine_;
  platform::Session session_;
};

// Keeps the ends of every line call.
class LineRecorder : public platform::ServiceObserver {
 public:
  void on_service_call(const platform::ServiceCall& call) override {
    if (call.name != "line") return;
    const auto field = [&](std::string_view name) {
      for (const auto& [field_name, value] : call.fields) {
        if (field_name == name) return static_cast<int32_t>(std::get<int64_t>(value));
      }
      return int32_t{0};
    };
    lines.push_back({{field("x1"), field("y1")}, {field("x2"), field("y2")}});
  }
  struct Line {
    machine::Vertex from;
    machine::Vertex to;
  };
  std::vector<Line> lines;
};

// Pixels the lines light, each counted once per line that lights it.
int64_t pixels_of(const std::vector<LineRecorder::Line>& lines) {
  auto plane = std::make_unique<machine::GraphicsPlane>();
  int64_t total = 0;
  for (const auto& line : lines) {
    plane->clear(0);
    plane->line(line.from, line.to, 1);
    const uint8_t* pixels = plane->data();
    for (int i = 0; i < machine::GraphicsPlane::width * machine::GraphicsPlane::height; ++i) total += pixels[i];
  }
  return total;
}

void bench_show(benchmark::State& state, void (*show)()) {
  LineRecorder recorder;
  double show_ms = 0;
  {
    GraphicsSession counting(&recorder);
    const double start_ms = counting.machine().now_ms();
    show();
    show_ms = counting.machine().now_ms() - start_ms;
  }
  const int64_t pixels = pixels_of(recorder.lines);

  GraphicsSession session;
  for (auto _ : state) {
    show();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(recorder.lines.size()));
  state.SetBytesProcessed(state.iterations() * pixels);
  state.counters["lines"] = static_cast<double>(recorder.lines.size());
  state.counters["pixels"] = static_cast<double>(pixels);
  state.counters["machine_ms"] = show_ms;
}

void BM_OpeningShowSpiral(benchmark::State& state) { bench_show(state, program::draw_spiral); }
BENCHMARK(BM_OpeningShowSpiral)->Unit(benchmark::kMicrosecond);

void BM_OpeningShowSquares(benchmark::State& state) { bench_show(state, program::draw_squares); }
BENCHMARK(BM_OpeningShowSquares)->Unit(benchmark::kMicrosecond);

void BM_OpeningShowTriangles(benchmark::State& state) { bench_show(state, program::draw_triangles); }
BENCHMARK(BM_OpeningShowTriangles)->Unit(benchmark::kMicrosecond);

}  // namespace

// The rasterizer on its own: lines across and far off the screen, every glyph's fill and the
// glyph-area clear. "bytes_per_second" is the pixel bandwidth: one byte per pixel touched.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "machine/graphics_plane.h"
#include "practice/glyph_outlines.h"
#include "support/glyph_polygons.h"

namespace {

using machine::GraphicsPlane;
using machine::Vertex;

struct Segment {
  Vertex from;
  Vertex to;
};

std::vector<Vertex> vertices_of(const program::Polygon& polygon) {
  std::vector<Vertex> vertices;
  for (int16_t i = 0; i < polygon.count; ++i) vertices.push_back({polygon.points[i].x, polygon.points[i].y});
  return vertices;
}

// Pixels that differ from a blank plane after draw: the pixels one drawing touches at least once.
template <typename Draw>
int64_t pixels_lit(Draw&& draw) {
  auto plane = std::make_unique<GraphicsPlane>();
  plane->clear(0);
  draw(*plane);
  int64_t lit = 0;
  for (int y = 0; y < GraphicsPlane::height; ++y) {
    for (int x = 0; x < GraphicsPlane::width; ++x) lit += plane->pixel(x, y) != 0 ? 1 : 0;
  }
  return lit;
}

void report(benchmark::State& state, int64_t pixels_per_iteration, int64_t items_per_iteration) {
  state.SetItemsProcessed(state.iterations() * items_per_iteration);
  state.SetBytesProcessed(state.iterations() * pixels_per_iteration);
  state.counters["pixels"] = static_cast<double>(pixels_per_iteration);
}

void bench_segments(benchmark::State& state, const std::vector<Segment>& segments) {
  auto plane = std::make_unique<GraphicsPlane>();
  int64_t pixels = 0;
  for (const Segment& s : segments) pixels += pixels_lit([&](GraphicsPlane& p) { p.line(s.from, s.to, 15); });
  uint8_t colour = 1;
  for (auto _ : state) {
    for (const Segment& s : segments) plane->line(s.from, s.to, colour);
    colour = static_cast<uint8_t>(colour % 15 + 1);
    benchmark::DoNotOptimize(plane->data());
    benchmark::ClobberMemory();
  }
  report(state, pixels, static_cast<int64_t>(segments.size()));
}

void BM_LineDiagonal(benchmark::State& state) { bench_segments(state, {{{0, 0}, {639, 399}}}); }
BENCHMARK(BM_LineDiagonal);

void BM_LineHorizontal(benchmark::State& state) { bench_segments(state, {{{0, 200}, {639, 200}}}); }
BENCHMARK(BM_LineHorizontal);

void BM_LineVertical(benchmark::State& state) { bench_segments(state, {{{320, 0}, {320, 399}}}); }
BENCHMARK(BM_LineVertical);

// 256 diameters of a spiral whose ends lie up to 32,000 pixels off the screen: each is
// clipped to its few hundred pixels on it.
std::vector<Segment> far_spiral() {
  std::vector<Segment> segments;
  for (int i = 0; i < 256; ++i) {
    const double angle = i * 0.37;
    const double radius = 20000.0 + 47.0 * i;
    const auto x = static_cast<int32_t>(radius * std::cos(angle));
    const auto y = static_cast<int32_t>(radius * std::sin(angle));
    segments.push_back({{320 + x, 200 - y}, {320 - x, 200 + y}});
  }
  return segments;
}

void BM_LineFarSpiral(benchmark::State& state) { bench_segments(state, far_spiral()); }
BENCHMARK(BM_LineFarSpiral);

// A long line that passes wholly off the screen: the cost of clipping alone.
void BM_LineMissesScreen(benchmark::State& state) { bench_segments(state, {{{-32768, -1000}, {32767, -20}}}); }
BENCHMARK(BM_LineMissesScreen);

void bench_polygons(benchmark::State& state, const std::vector<std::vector<Vertex>>& polygons, uint8_t fill_colour,
                    uint8_t border_colour) {
  auto plane = std::make_unique<GraphicsPlane>();
  int64_t pixels = 0;
  for (const auto& polygon : polygons) pixels += pixels_lit([&](GraphicsPlane& p) { p.fill_polygon(polygon, 1, 2); });
  for (auto _ : state) {
    for (const auto& polygon : polygons) plane->fill_polygon(polygon, fill_colour, border_colour);
    benchmark::DoNotOptimize(plane->data());
    benchmark::ClobberMemory();
  }
  report(state, pixels, static_cast<int64_t>(polygons.size()));
}

// Counters: "pixels" is the sum over the drawings of the pixels each touches.

// One glyph polygon, by its place in all_glyph_polygons.
void BM_FillGlyph(benchmark::State& state) {
  const program::test::NamedPolygon& glyph = program::test::all_glyph_polygons[state.range(0)];
  state.SetLabel(glyph.name);
  bench_polygons(state, {vertices_of(glyph.polygon)}, 2, 15);
}
BENCHMARK(BM_FillGlyph)->DenseRange(0, static_cast<int>(std::size(program::test::all_glyph_polygons)) - 1);

// All 51 glyph polygons, one after another.
void BM_FillAllGlyphs(benchmark::State& state) {
  std::vector<std::vector<Vertex>> polygons;
  for (const program::test::NamedPolygon& glyph : program::test::all_glyph_polygons) {
    polygons.push_back(vertices_of(glyph.polygon));
  }
  bench_polygons(state, polygons, 2, 15);
}
BENCHMARK(BM_FillAllGlyphs);

// The black rectangle filled before each key.
void BM_ClearGlyphArea(benchmark::State& state) {
  bench_polygons(state, {vertices_of(program::make_polygon(program::glyph_area_polygon))}, 0, 0);
}
BENCHMARK(BM_ClearGlyphArea);

// For scale: the whole plane set by one memset.
void BM_ClearPlane(benchmark::State& state) {
  auto plane = std::make_unique<GraphicsPlane>();
  uint8_t colour = 0;
  for (auto _ : state) {
    plane->clear(colour++);
    benchmark::DoNotOptimize(plane->data());
    benchmark::ClobberMemory();
  }
  report(state, int64_t{GraphicsPlane::width} * GraphicsPlane::height, 1);
}
BENCHMARK(BM_ClearPlane);

}  // namespace

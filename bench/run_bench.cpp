// Whole headless runs, and one practice pass without its note.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/key_script.h"
#include "host/headless/runner.h"
#include "host/headless/script_driver.h"
#include "machine/keys.h"
#include "machine/machine.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/session.h"
#include "practice/key_table.h"
#include "practice/practice_loop.h"
#include "program/entry.h"
#include "text/escapes.h"

namespace {

using host::headless::ScriptCommand;
using host::headless::TapCommand;

machine::MachineConfig virtual_machine() {
  machine::MachineConfig config;
  config.time = machine::TimeMode::Virtual;
  config.clock_start_seconds = 10 * 3600;
  config.keep_speaker_history = false;
  return config;
}

// SPACE past the title screen, `taps` random letter and keypad-digit taps, then ESC.
std::vector<ScriptCommand> tap_script(int taps) {
  std::vector<machine::KeyCode> keys;
  for (char letter = 'A'; letter <= 'Z'; ++letter) keys.push_back(*machine::key_by_name(std::string(1, letter)));
  for (char digit = '0'; digit <= '9'; ++digit) keys.push_back(*machine::key_by_name(std::string("KP") + digit));
  std::vector<ScriptCommand> commands;
  commands.emplace_back(TapCommand{{key_code(machine::matrix::K6_SPACE)}});
  uint64_t state = 0x2545F4914F6CDD1DULL;  // xorshift64: the same taps every run
  for (int i = 0; i < taps; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    commands.emplace_back(TapCommand{{keys[state % keys.size()]}});
  }
  commands.emplace_back(TapCommand{{key_code(machine::matrix::K0_ESC)}});
  return commands;
}

void bench_run(benchmark::State& state, int taps) {
  const std::vector<ScriptCommand> script = tap_script(taps);
  double machine_time_ms = 0;
  for (auto _ : state) {
    auto m = std::make_unique<machine::Machine>(virtual_machine());
    host::headless::ScriptDriver driver(script, [](const std::string&) {});
    m->set_input_driver(&driver);
    const host::ProgramOutcome outcome = host::run_program(*m);
    if (outcome.end != host::ProgramOutcome::End::Exited) state.SkipWithError("the run did not exit");
    machine_time_ms = outcome.machine_time_ms;
  }
  state.SetItemsProcessed(state.iterations() * taps);
  state.counters["machine_ms"] = machine_time_ms;
}

// The whole program: opening show, title, 1,000 taps, farewell show.
void BM_HeadlessRun1000Taps(benchmark::State& state) { bench_run(state, 1000); }
BENCHMARK(BM_HeadlessRun1000Taps)->Unit(benchmark::kMillisecond);

// The same with no taps between title and ESC: what the 1,000 taps add is the difference.
void BM_HeadlessRunNoTaps(benchmark::State& state) { bench_run(state, 0); }
BENCHMARK(BM_HeadlessRunNoTaps)->Unit(benchmark::kMillisecond);

// One practice pass's drawing, without waiting for a key or sounding the note: clear the
// glyph area, restore the last label, fill one key's glyph. Keys are taken in turn.
void BM_PracticePassWithoutNote(benchmark::State& state) {
  auto m = std::make_unique<machine::Machine>(virtual_machine());
  platform::Session session(*m);
  platform::registerbgidriver(platform::pc98_driver);
  int16_t driver = 0;
  int16_t mode = 0;
  platform::initgraph(&driver, &mode, " ");
  program::load();
  program::last_key = {program::key_table[0].legend_column, program::key_table[0].legend_row, {}};

  std::size_t next = 0;
  for (auto _ : state) {
    const program::KeyEntry& entry = program::key_table[next];
    next = (next + 1) % std::size(program::key_table);
    program::clear_glyph_area();
    program::attr_cyan();
    platform::gotoxy(program::last_key.column, program::last_key.row);
    platform::printf("%s", program::last_key.label);
    platform::setfillstyle(1, entry.fill_colour);
    platform::fillpoly(entry.polygons[0].count, entry.polygons[0].points);
    platform::setfillstyle(1, 0);
    for (int16_t i = 1; i < entry.polygon_count; ++i) {
      platform::fillpoly(entry.polygons[i].count, entry.polygons[i].points);
    }
    program::last_key.column = entry.legend_column;
    program::last_key.row = entry.legend_row;
    program::last_key.label[0] = entry.label[0];
    program::last_key.label[1] = entry.label[1];
    program::last_key.label[2] = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PracticePassWithoutNote)->Unit(benchmark::kMicrosecond);

}  // namespace

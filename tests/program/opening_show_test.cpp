// The opening line-art show: which pattern the clock picks, the lines each step draws,
// the colours, and the jingle after the last line.
#include "show/opening_show.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "machine/palette.h"
#include "support/program_run.h"

namespace {

using test::ProgramRun;

// Runs the whole program with a set clock and reads the opening show back from the recorded calls.
// first_show gathers the lines up to the first speaker_on, each with the colour in force, for the
// tests of line counts, coordinates and colours. The jingle, the farewell show and the screenshot
// are checked from the run itself. The clock's seconds modulo 3 choose the pattern, so seconds 0,
// 1 and 2 cover the three cases.
struct Line {
  int64_t x1, y1, x2, y2;
  bool operator==(const Line&) const = default;
};

// The lines of the first show in a run, each with the colour set before it.
struct Drawn {
  std::vector<Line> lines;
  std::vector<int64_t> colours;
  int last_line_index = -1;
};

// Stops at the first speaker_on, which begins the jingle, so a later farewell show is not counted.
// Without a speaker_on, find gives -1, the loop does not run and the result stays empty.
Drawn first_show(const ProgramRun& run) {
  Drawn drawn;
  int64_t colour = -1;
  const int end = run.find("speaker_on");
  for (int i = 0; i < end; ++i) {
    const auto& call = run.calls[i];
    // A colour stays in force until the next setcolor, so several lines can share one call; -1
    // marks a line with none before it.
    if (call.name == "setcolor") colour = test::int_field(call, "colour");
    if (call.name == "line") {
      drawn.lines.push_back({test::int_field(call, "x1"), test::int_field(call, "y1"), test::int_field(call, "x2"),
                             test::int_field(call, "y2")});
      drawn.colours.push_back(colour);
      drawn.last_line_index = i;
    }
  }
  return drawn;
}

std::string clock_at(int second) {
  char text[16];
  std::snprintf(text, sizeof text, "10:00:%02d", second);
  return text;
}

TEST(OpeningShow, TheClockSecondsPickThePattern) {
  for (int second = 0; second < 60; ++second) {
    const ProgramRun run = test::run_keys("", test::default_config(clock_at(second)));
    // Each total is lines per step times steps: 1 * 631, 4 * 181 and 3 * 181. The first pattern
    // runs t from 0 to 2520 by 4, the others from 0 to 360 by 2.
    const std::size_t expected = second % 3 == 0 ? 631 : second % 3 == 1 ? 724 : 543;
    EXPECT_EQ(first_show(run).lines.size(), expected) << "second " << second;
  }
}

TEST(OpeningShow, StepsDrawTheirLinesInTheirColours) {
  struct Step {
    int second;  // picks the pattern
    double t;
    std::vector<Line> lines;
  };
  // The trace holds coordinates as passed to line, so they may lie off the screen, such as -318 or
  // 838. In the first pattern the two ends mirror each other about 320, 200: 382 + 258 = 640 and
  // 201 + 199 = 400. In the other two, each line starts where the previous one ended and the last
  // closes the figure.
  const Step steps[] = {
      {0, 0, {{320, 200, 320, 200}}},
      {0, 4, {{320, 200, 320, 200}}},
      {0, 8, {{321, 200, 319, 200}}},
      {0, 96, {{320, 185, 320, 215}}},
      {0, 376, {{382, 201, 258, 199}}},
      {0, 2520, {{153, 584, 487, -184}}},
      {1, 0, {{320, 200, 320, 200}, {320, 200, 320, 200}, {320, 200, 320, 200}, {320, 200, 320, 200}}},
      {1, 2, {{322, 200, 320, 198}, {320, 198, 318, 200}, {318, 200, 320, 202}, {320, 202, 322, 200}}},
      {1, 360, {{838, 350, 470, -318}, {470, -318, -198, 50}, {-198, 50, 170, 718}, {170, 718, 838, 350}}},
      {2, 0, {{320, 200, 320, 200}, {320, 200, 320, 200}, {320, 200, 320, 200}}},
      {2, 2, {{322, 200, 318, 202}, {318, 202, 318, 197}, {318, 197, 322, 200}}},
      {2, 360, {{838, 49, 241, 734}, {241, 734, -133, -93}, {-133, -93, 838, 49}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("second " + std::to_string(step.second) + " t " + std::to_string(step.t));
    const Drawn drawn = first_show(test::run_keys("", test::default_config(clock_at(step.second))));
    const int step_size = step.second == 0 ? 4 : 2;
    // Turns t into the step's index in the flat line list: t 376 by 4 is step 94, whose colour is
    // 1 + 94 % 15 = 5.
    const auto k = static_cast<std::size_t>(step.t / step_size);
    const std::size_t per_step = step.lines.size();
    ASSERT_LE((k + 1) * per_step, drawn.lines.size());
    for (std::size_t i = 0; i < per_step; ++i) {
      EXPECT_EQ(drawn.lines[k * per_step + i], step.lines[i]) << "line " << i;
      EXPECT_EQ(drawn.colours[k * per_step + i], static_cast<int64_t>(1 + k % 15)) << "line " << i;
    }
  }
}

TEST(OpeningShow, EveryStepCyclesColoursOneToFifteen) {
  for (int second : {0, 1, 2}) {
    const Drawn drawn = first_show(test::run_keys("", test::default_config(clock_at(second))));
    const std::size_t per_step = second == 0 ? 1 : second == 1 ? 4 : 3;
    for (std::size_t i = 0; i < drawn.lines.size(); ++i) {
      ASSERT_EQ(drawn.colours[i], static_cast<int64_t>(1 + (i / per_step) % 15))
          << "second " << second << " line " << i;
    }
  }
}

TEST(OpeningShow, TheJingleFollowsTheLastLineAndLasts800Ms) {
  const std::array<std::array<int64_t, 5>, 3> jingles = {
      {{880, 988, 1108, 1318, 1760}, {880, 988, 1318, 1108, 1480}, {880, 1108, 1318, 1108, 880}}};
  for (int second : {0, 1, 2}) {
    const ProgramRun run = test::run_keys("", test::default_config(clock_at(second)));
    const Drawn drawn = first_show(run);
    const int first_note = run.find("speaker_on");
    EXPECT_GT(first_note, drawn.last_line_index);
    std::vector<int64_t> notes;
    double end_ms = 0;
    for (int i = first_note; i < static_cast<int>(run.calls.size()); ++i) {
      const auto& call = run.calls[i];
      if (call.name == "line") break;
      if (call.name == "speaker_on") notes.push_back(test::int_field(call, "hz"));
      if (call.name == "speaker_off") end_ms = call.machine_time_ms;
      // Each speaker_off overwrites end_ms, so stopping at the first one after the fifth note
      // leaves the end of the held last note.
      if (notes.size() == 5 && call.name == "speaker_off") break;
    }
    EXPECT_EQ(notes, std::vector<int64_t>(jingles[second].begin(), jingles[second].end())) << second;
    EXPECT_EQ(end_ms - run.calls[first_note].machine_time_ms, 800) << second;
    EXPECT_FALSE(run.machine->speaker_sounding());
  }
}

TEST(OpeningShow, TheFarewellFollowsTheClockWhenEscIsRecognised) {
  // The opening (second 0: the spiral) ends at 800 ms; ESC at 800 + wait gives the farewell's second.
  struct Case {
    int wait_ms;
    std::size_t farewell_lines;
  };
  // The clock starts at 10:00:00, so 800 ms plus the wait gives the second: 2100 ms is second 2
  // with 543 lines, 3300 is second 3, the spiral again, and 4000 is second 4 with 724.
  for (const Case& c : {Case{0, 631}, Case{1300, 543}, Case{2500, 631}, Case{3200, 724}}) {
    const ProgramRun run = test::run_script("tap SPACE\nwait " + std::to_string(c.wait_ms) + "\ntap ESC\n",
                                            test::default_config(clock_at(0)));
    ASSERT_EQ(run.outcome.status, 1);
    // The opening reads the clock first, so the second time_of_day is the farewell's; counting
    // from there leaves the opening's lines out.
    const int farewell_clock = run.find("time_of_day", run.find("time_of_day") + 1);
    ASSERT_GE(farewell_clock, 0);
    std::size_t lines = 0;
    for (int i = farewell_clock; i < static_cast<int>(run.calls.size()); ++i) lines += run.calls[i].name == "line";
    EXPECT_EQ(lines, c.farewell_lines) << "ESC at " << 800 + c.wait_ms << " ms";
  }
}

TEST(OpeningShow, ScreenDuringTheJingleShowsTheWholePattern) {
  for (int second : {0, 1, 2}) {
    SCOPED_TRACE("second " + std::to_string(second));
    const ProgramRun run = test::run_script("wait 500\nshot jingle\n", test::default_config(clock_at(second)));
    ASSERT_EQ(run.shots.count("jingle"), 1u);
    const auto& screen = run.shots.at("jingle");
    // Taken while the jingle's held last note sounded, from 400 to 800 ms.
    const auto notes = run.named("speaker_on");
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_LT(notes.back()->machine_time_ms, 500);
    EXPECT_EQ(run.named("speaker_off").back()->machine_time_ms, 800);
    const auto palette = machine::graphics_palette_rgb();
    // Looks a pixel's RGB up in the 16 palette entries and gives the lowest matching index, or -1
    // for none. Index 0 counts as unlit.
    auto colour_at = [&](int x, int y) {
      const uint32_t rgb = screen[y * 640 + x];
      for (int c = 0; c < 16; ++c) {
        if (palette[c] == rgb) return c;
      }
      return -1;
    };
    EXPECT_GT(colour_at(320, 200), 0);  // the centre is lit
    // Lines run off every edge: each edge row and column has lit pixels, all in palette colours.
    int lit_edges = 0;
    for (int x = 0; x < 640; ++x) lit_edges += colour_at(x, 0) > 0 || colour_at(x, 399) > 0;
    for (int y = 0; y < 400; ++y) lit_edges += colour_at(0, y) > 0 || colour_at(639, y) > 0;
    EXPECT_GT(lit_edges, 100);
    int outside_palette = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 640; ++x) outside_palette += colour_at(x, y) < 0;
    }
    EXPECT_EQ(outside_palette, 0);
  }
}

}  // namespace

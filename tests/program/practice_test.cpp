// The practice loop through whole runs: what each pass shows for the keys held, by the
// key matrix rather than the character read, and how the program ends on ESC.
#include <gtest/gtest.h>

#include "machine/machine_state.h"
#include "machine/palette.h"
#include "practice/glyph_outlines.h"
#include "practice/key_table.h"
#include "practice/practice_loop.h"
#include "support/program_run.h"

namespace {

using test::ProgramRun;

// One pass of the practice loop as the trace shows it.
struct Pass {
  int64_t character = -1;
  std::vector<std::string> shown;  // labels highlighted, in order
  std::vector<int64_t> notes_hz;   // notes sounded, in order
  std::string restored;            // the label written back in cyan ("" when none)
  bool cleared = false;            // the glyph area was filled black
  bool ended = false;              // the pass ran end_program
};

// Splits the calls after the keyboard frame into passes, one per getch.
std::vector<Pass> passes_of(const ProgramRun& run) {
  const int frame = run.find("gotoxy");  // the first legend label: the practice screen is laid out
  std::vector<Pass> passes;
  for (int i = frame; i >= 0 && i < static_cast<int>(run.calls.size()); ++i) {
    const auto& call = run.calls[i];
    if (call.name == "getch") {
      passes.push_back(Pass{test::int_field(call, "result"), {}, {}, {}, false, false});
      continue;
    }
    if (passes.empty()) continue;
    Pass& pass = passes.back();
    if (pass.ended) continue;
    if (call.name == "fillpoly" && std::get<std::vector<platform::Point>>(call.fields[0].second).size() == 5 && i > 0 &&
        run.calls[i - 1].name == "setfillstyle" && test::int_field(run.calls[i - 1], "colour") == 0 && i > 1 &&
        run.calls[i - 2].name == "setcolor" && test::int_field(run.calls[i - 2], "colour") == 0) {
      pass.cleared = true;
    } else if (call.name == "printf" && i >= 2 && run.calls[i - 1].name == "gotoxy" &&
               test::bytes_field(run.calls[i - 2], "bytes") == "\033[7;33m") {
      pass.shown.push_back(test::bytes_field(call, "bytes"));
    } else if (call.name == "printf" && i >= 2 && run.calls[i - 1].name == "gotoxy" &&
               test::bytes_field(run.calls[i - 2], "bytes") == "\033[7;36m" && pass.shown.empty()) {
      pass.restored = test::bytes_field(call, "bytes");
    } else if (call.name == "speaker_on") {
      pass.notes_hz.push_back(test::int_field(call, "hz"));
    } else if (call.name == "printf" && test::bytes_field(call, "bytes") == "\033[2J") {
      pass.ended = true;
    }
  }
  return passes;
}

const std::string A = "\x82\x60", B = "\x82\x61", Q = "\x82\x70", KP1 = "\x82\x50", KP0 = "\x82\x4F", KP7 = "\x82\x56";

TEST(Practice, APassShowsTheKeyThenEscEndsTheProgram) {
  const ProgramRun run = test::run_keys("SPACE A ESC");
  ASSERT_EQ(run.outcome.end, host::ProgramOutcome::End::Exited);
  EXPECT_EQ(run.outcome.status, 1);

  // The pass for A, call by call, from its character to the cyan after the note.
  const int start = run.find("getch", run.find("getch") + 1);
  ASSERT_GE(start, 0);
  std::vector<std::string> groups;
  for (int g : {2, 3, 4, 5, 8, 9, 0}) {
    groups.push_back(R"({"call":"key_group","t":800,"group":)" + std::to_string(g) + R"(,"result":)" +
                     (g == 3 ? "32" : "0") + "}");
  }
  std::vector<std::string> expected = {R"({"call":"getch","t":800,"result":97})"};
  expected.insert(expected.end(), groups.begin(), groups.end());
  const std::vector<std::string> rest = {
      R"({"call":"setcolor","t":800,"colour":0})",
      R"({"call":"setfillstyle","t":800,"pattern":1,"colour":0})",
      R"({"call":"fillpoly","t":800,"points":[[180,0],[180,296],[437,296],[437,0],[180,0]]})",
      R"({"call":"setcolor","t":800,"colour":15})",
      R"({"call":"printf","t":800,"bytes":"1b5b373b33366d"})",
      R"({"call":"gotoxy","t":800,"column":10,"row":10})",
      R"({"call":"printf","t":800,"bytes":"1b5b373b33336d"})",
      R"({"call":"gotoxy","t":800,"column":9,"row":22})",
      R"({"call":"printf","t":800,"bytes":"8260"})",
      R"({"call":"setfillstyle","t":800,"pattern":1,"colour":2})",
      R"({"call":"fillpoly","t":800,"points":[[265,0],[180,296],[231,296],[253,230],[364,230],[386,296],[437,296],[351,0],[265,0]]})",
      R"({"call":"setfillstyle","t":800,"pattern":1,"colour":0})",
      R"({"call":"fillpoly","t":800,"points":[[308,32],[265,181],[351,181],[308,32]]})",
      R"({"call":"speaker_on","t":800,"hz":440})",
      R"({"call":"wait_ms","t":800,"ms":100})",
      R"({"call":"speaker_off","t":900})",
      R"({"call":"printf","t":900,"bytes":"1b5b373b33366d"})",
      R"({"call":"getch","t":900,"result":27})",
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(run.lines(start, start + static_cast<int>(expected.size())), expected);

  const auto passes = passes_of(run);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[1].restored, A);  // the ESC pass takes A's highlight back first
  EXPECT_TRUE(passes[1].ended);
}

struct ScriptCase {
  const char* name;
  const char* script;
  std::vector<std::vector<std::string>> shown;  // labels shown per pass
  std::vector<std::vector<int64_t>> notes;      // notes per pass
  bool ends;
};

TEST(Practice, WhatEachPassShows) {
  // clang-format off
  const ScriptCase cases[] = {
      {"two keys of one group show nothing", "tap Q+W\ntap KP7+KP8", {{}, {}, {}, {}}, {{}, {}, {}, {}}, false},
      {"a practice key with another key of its group", "tap A+AT", {{}, {}}, {{}, {}}, false},
      {"keys of different groups show in table order", "tap B+A", {{A, B}, {A, B}}, {{440, 494}, {440, 494}}, false},
      {"ESC with a letter held: the letter, then the end", "tap A+ESC", {{A}}, {{440}}, true},
      {"ESC with another key of group 0 does not end", "tap ESC+1", {{}, {}}, {{}, {}}, false},
      {"a key none of the 36", "tap SPACE", {{}}, {{}}, false},
      {"main-row digits show nothing", "tap 1\ntap 0", {{}, {}}, {{}, {}}, false},
      {"keypad digits", "tap KP1\ntap KP0\ntap KP7", {{KP1}, {KP0}, {KP7}}, {{440}, {1108}, {831}}, false},
      {"a repeated key: one pass per repeat", "down Q\nrepeat Q 2\nwait 1000\nup Q", {{Q}, {Q}, {Q}},
       {{1174}, {1174}, {1174}}, false},
      {"the ESC character without the ESC key", "tap F1", {{}, {}}, {{}, {}}, false},
      {"a key released before the matrix is read", "down A\nwait 50\nup A\ndown B\nwait 10\nup B", {{A}, {}},
       {{440}, {}}, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = test::run_script(std::string("tap SPACE\n") + c.script + "\n");
    const auto passes = passes_of(run);
    ASSERT_EQ(passes.size(), c.shown.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
      EXPECT_TRUE(passes[i].cleared) << "pass " << i;
      EXPECT_EQ(passes[i].shown, c.shown[i]) << "pass " << i;
      EXPECT_EQ(passes[i].notes_hz, c.notes[i]) << "pass " << i;
    }
    EXPECT_EQ(run.outcome.end == host::ProgramOutcome::End::Exited, c.ends);
  }
}

TEST(Practice, RestoresOnlyTheLastLabelFromTheSecondPassOn) {
  const ProgramRun run = test::run_keys("SPACE SPACE SPACE A+B SPACE SPACE");
  const auto passes = passes_of(run);
  ASSERT_EQ(passes.size(), 6u);  // A+B gives two characters: two passes
  // Pass 1 writes nothing back; pass 2 writes back the empty label at the ignored cell 0, 0.
  const int second = run.find("getch", run.find("getch", run.find("getch") + 1) + 1);
  const int restore = run.find("gotoxy", second);
  EXPECT_EQ(test::int_field(run.calls[restore], "column"), 0);
  EXPECT_EQ(test::int_field(run.calls[restore], "row"), 0);
  EXPECT_EQ(test::bytes_field(run.calls[restore + 1], "bytes"), "");
  EXPECT_EQ(passes[4].restored, B);  // after A+B, only B's label goes back to cyan
  EXPECT_EQ(passes[5].restored, B);
  // So A stays highlighted on the screen and B is cyan again.
  machine::inspect(*run.machine, [](const machine::TextPlane& text, const auto&, const auto&) {
    EXPECT_EQ(text.cell(8, 21).attribute.colour, machine::TextColour::Yellow);  // A at 9, 22
    EXPECT_EQ(text.cell(25, 22).attribute.colour, machine::TextColour::Cyan);   // B at 26, 23
  });
}

TEST(Practice, PassCountWrapsFrom99To1) {
  for (const auto& [taps, expected] : {std::pair{1, 1}, {99, 99}, {100, 1}, {101, 2}}) {
    std::string keys = "SPACE";
    for (int i = 0; i < taps; ++i) keys += " SPACE";
    test::run_keys(keys);
    EXPECT_EQ(program::pass_count, expected) << taps << " passes";
  }
}

TEST(Practice, ScreenAfterAShowsTheGlyphAndTheHighlight) {
  const ProgramRun run = test::run_keys("SPACE A");
  const auto screen = run.screen();
  auto at = [&](int x, int y) { return screen[y * 640 + x]; };
  const uint32_t green = machine::to_rgb(machine::graphics_palette_levels[2]);
  const uint32_t white = machine::to_rgb(machine::graphics_palette_levels[15]);
  EXPECT_EQ(at(200, 280), green);  // the left leg
  EXPECT_EQ(at(308, 120), 0u);     // inside the counter
  EXPECT_EQ(at(308, 260), 0u);     // between the legs
  EXPECT_EQ(at(180, 296), white);  // the outline's border
  EXPECT_EQ(at(308, 32), white);   // the counter's border
  EXPECT_EQ(at(265, 181), white);
  // Every label cell: the top-left pixel of a label is a reversed glyph's background.
  for (const auto& entry : program::key_table) {
    const int x = (entry.legend_column - 1) * 8;
    const int y = (entry.legend_row - 1) * 16;
    const auto expected =
        machine::text_rgb(entry.code == 'A' ? machine::TextColour::Yellow : machine::TextColour::Cyan);
    EXPECT_EQ(at(x, y), expected) << entry.code;
    EXPECT_EQ(at(x + 15, y + 15), expected) << entry.code;
  }
}

TEST(Practice, KeyboardStaysDrawnBelowTheGlyphArea) {
  // Glyphs never reach the keyboard: rows 20 to 25 keep their frame whatever is shown.
  const ProgramRun run = test::run_keys("SPACE W KP8 Q");
  const auto screen = run.screen();
  for (int x = 5 * 8; x < 71 * 8; x += 8) {
    EXPECT_EQ(screen[(19 * 16) * 640 + x], machine::text_rgb(machine::TextColour::Magenta)) << x;
  }
}

}  // namespace

// The screen tracker against whole composes of the machine's screen: drawing through the
// machine's service calls (at random, from a fixed seed), then what each present reports and
// the picture it keeps.
#include "host/screen_tracker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "machine/screen.h"

namespace host {
namespace {

constexpr int width = ScreenTracker::width;
constexpr int height = ScreenTracker::height;
using Picture = std::vector<uint32_t>;

Picture whole_compose(const machine::Machine& machine) {
  Picture out(std::size_t{width} * height);
  machine.compose_screen(out);
  return out;
}

// The tracker's picture, read a row at a time as a front-end reads it.
Picture tracked_picture(ScreenTracker& tracker) {
  Picture out(std::size_t{width} * height);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = tracker.row(y, 0, width);
    std::copy(row, row + width, out.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  return out;
}

// Which pixels the rectangles cover (clipped to the screen).
std::vector<bool> covered(std::span<const machine::ScreenRect> rects) {
  std::vector<bool> out(std::size_t{width} * height);
  for (const machine::ScreenRect& r : rects) {
    for (int y = std::max(r.first_row, 0); y < std::min(r.end_row, height); ++y) {
      for (int x = std::max(r.first_column, 0); x < std::min(r.end_column, width); ++x) out[y * width + x] = true;
    }
  }
  return out;
}

void write(machine::Machine& machine, std::string_view bytes) {
  machine.console_write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Checks one present against the picture before it: every pixel that changed lies in a
// written rectangle, every written one in a sent one, and the tracker's picture is the
// machine's. Returns the picture now.
Picture expect_present_reports_changes(machine::Machine& machine, ScreenTracker& tracker, const Picture& before,
                                       const std::string& what) {
  SCOPED_TRACE(what);
  const Picture now = whole_compose(machine);
  const ScreenTracker::Changes changes = tracker.present(machine);
  const std::vector<bool> written = covered(changes.writes);
  const std::vector<bool> sent = covered(changes.sends);
  int unreported = 0;
  int unsent = 0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] != before[i] && !written[i] && unreported++ < 3) {
      ADD_FAILURE() << "pixel " << i % width << "," << i / width << " changed and is in no written rectangle";
    }
    if (written[i] && !sent[i] && unsent++ < 3) {
      ADD_FAILURE() << "pixel " << i % width << "," << i / width << " is written and not sent";
    }
  }
  EXPECT_LE(changes.sends.size(), 16u);
  const Picture picture = tracked_picture(tracker);
  int wrong = 0;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (picture[i] != now[i] && wrong++ < 3) {
      ADD_FAILURE() << "the tracker's pixel " << i % width << "," << i / width << " is " << std::hex << picture[i]
                    << ", a whole compose " << now[i];
    }
  }
  EXPECT_FALSE(tracker.present_due(machine)) << "presented just now";
  return now;
}

machine::MachineConfig virtual_config() {
  machine::MachineConfig config;
  config.keep_speaker_history = false;
  return config;
}

TEST(ScreenTracker, TheFirstPresentIsWholeAndAnInvalidatedOneToo) {
  machine::Machine machine(virtual_config());
  machine.graphics_clear(3);
  write(machine, "\x1b[5;10Hhello");
  ScreenTracker tracker;
  EXPECT_TRUE(tracker.present_due(machine));
  const machine::ScreenRect everything{0, height, 0, width};
  ScreenTracker::Changes changes = tracker.present(machine);
  EXPECT_TRUE(changes.whole);
  ASSERT_EQ(changes.sends.size(), 1u);
  EXPECT_EQ(changes.sends[0], everything);
  EXPECT_EQ(tracked_picture(tracker), whole_compose(machine));

  tracker.invalidate();
  EXPECT_TRUE(tracker.present_due(machine));
  changes = tracker.present(machine);
  EXPECT_TRUE(changes.whole);
  ASSERT_EQ(changes.sends.size(), 1u);
  EXPECT_EQ(changes.sends[0], everything);
  EXPECT_FALSE(tracker.present(machine).whole);
}

// Drawing of every kind the machine takes: lines and polygons reaching off the screen, clears,
// text in every attribute, double-byte characters, the cursor and the function row shown and
// hidden, erasing; with time moving on, so that blink phases pass between presents.
TEST(ScreenTracker, RandomDrawingIsReportedWhereverThePictureChanged) {
  machine::Machine machine(virtual_config());
  ScreenTracker tracker;
  std::mt19937 random(20240518);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const auto vertex = [&] {
    return machine::Vertex{static_cast<int16_t>(pick(-100, 740)), static_cast<int16_t>(pick(-100, 500))};
  };
  const char* const sequences[] = {"\x1b[0m",  "\x1b[5m",  "\x1b[7m",    "\x1b[4m",  "\x1b[8m",  "\x1b[2m",
                                   "\x1b[33m", "\x1b[46m", "\x1b[5;31m", "\x1b[>5h", "\x1b[>5l", "\x1b[>1h",
                                   "\x1b[>1l", "\x1b[K",   "\x1b[1K",    "\x1b[0J",  "\n",       "\x08"};
  Picture before = expect_present_reports_changes(machine, tracker, Picture(std::size_t{width} * height), "first");
  for (int frame = 0; frame < 300; ++frame) {
    const int operations = pick(0, 4);
    std::string done;
    for (int i = 0; i < operations; ++i) {
      switch (pick(0, 9)) {
        case 0:
        case 1:
          machine.graphics_line(vertex(), vertex(), static_cast<uint8_t>(pick(0, 15)));
          done += "line ";
          break;
        case 2: {
          std::vector<machine::Vertex> vertices(static_cast<std::size_t>(pick(3, 6)));
          for (machine::Vertex& v : vertices) v = vertex();
          vertices.push_back(vertices.front());
          machine.graphics_fill_polygon(vertices, static_cast<uint8_t>(pick(0, 15)), static_cast<uint8_t>(pick(0, 15)));
          done += "polygon ";
          break;
        }
        case 3:
          if (pick(0, 9) == 0) {
            machine.graphics_clear(static_cast<uint8_t>(pick(0, 15)));
            done += "clear ";
          }
          break;
        case 4:
        case 5: {
          std::string text;
          for (int n = pick(1, 12); n > 0; --n) text += static_cast<char>(pick(0, 3) == 0 ? ' ' : pick(0x21, 0x7E));
          write(machine, text);
          done += "text ";
          break;
        }
        case 6:
          write(machine, "\x82\xa0\x88\x9f");
          done += "kana ";
          break;  // two double-byte characters
        case 7:
          write(machine, sequences[pick(0, std::size(sequences) - 1)]);
          done += "escape ";
          break;
        case 8:
          machine.console_move_cursor(pick(0, 81), pick(0, 26));
          done += "cursor ";
          break;
        case 9:
          machine.advance_time_to(machine.now_ms() + pick(0, 700));
          done += "time ";
          break;
      }
    }
    if (::testing::Test::HasFailure()) break;
    before = expect_present_reports_changes(machine, tracker, before, "frame " + std::to_string(frame) + ": " + done);
  }
}

TEST(ScreenTracker, AFrameThatChangesNothingReportsNothing) {
  machine::Machine machine(virtual_config());
  write(machine, "\x1b[>5h\x1b[3;3Hsteady");  // no cursor, nothing blinks
  machine.graphics_line(machine::Vertex{0, 0}, machine::Vertex{639, 399}, 4);
  ScreenTracker tracker;
  tracker.present(machine);
  EXPECT_FALSE(tracker.follows_blink_phase());
  EXPECT_FALSE(tracker.present_due(machine));
  // Phases pass (virtual time moving on counts as a change of the machine's screen).
  machine.advance_time_to(machine.now_ms() + 5 * machine::blink_phase_ms);
  ScreenTracker::Changes changes = tracker.present(machine);
  EXPECT_TRUE(changes.writes.empty());
  EXPECT_TRUE(changes.sends.empty());

  // Drawn again as it was: the machine's screen changed its generation, the picture nothing.
  machine.graphics_line(machine::Vertex{0, 0}, machine::Vertex{639, 399}, 4);
  write(machine, "\x1b[3;3Hsteady");
  EXPECT_TRUE(tracker.present_due(machine));
  changes = tracker.present(machine);
  EXPECT_FALSE(changes.whole);
  EXPECT_TRUE(changes.writes.empty());
  EXPECT_TRUE(changes.sends.empty());
}

// The cell rectangle of a 0-based column and row.
machine::ScreenRect cell(int column, int row) { return {row * 16, (row + 1) * 16, column * 8, (column + 1) * 8}; }

TEST(ScreenTracker, BlinkingTextAndTheCursorFollowThePhase) {
  machine::Machine machine(virtual_config());
  machine.graphics_clear(1);
  // Blinking text at row 5 (0-based 4), steady text elsewhere, and the cursor on the right
  // half of a double-byte character at row 8 (it lights both halves).
  write(machine, "\x1b[>1h\x1b[10;1Hsteady\x1b[5;20H\x1b[5mblink\x1b[0m\x1b[8;10H\x82\xa0\x1b[8;11H");
  ScreenTracker tracker;
  Picture before = expect_present_reports_changes(machine, tracker, Picture(std::size_t{width} * height), "first");
  EXPECT_TRUE(tracker.follows_blink_phase());
  // Four phases: the cursor lit and dark, the blinking cells shown and hidden.
  for (int phase = 1; phase <= 4; ++phase) {
    machine.advance_time_to(phase * machine::blink_phase_ms + 1);
    EXPECT_TRUE(tracker.present_due(machine)) << "phase " << phase;
    before = expect_present_reports_changes(machine, tracker, before, "phase " + std::to_string(phase));
  }
  // The phase changes only the blinking cells and the cursor's: the steady text is not sent.
  machine.advance_time_to(5 * machine::blink_phase_ms + 1);
  const ScreenTracker::Changes changes = tracker.present(machine);
  const std::vector<bool> sent = covered(changes.sends);
  const machine::ScreenRect steady = cell(0, 9);
  EXPECT_FALSE(sent[steady.first_row * width + steady.first_column]);
  const machine::ScreenRect blinking = cell(19, 4);
  EXPECT_TRUE(sent[blinking.first_row * width + blinking.first_column]);
  for (const int column : {9, 10}) {
    const machine::ScreenRect cursor = cell(column, 7);
    EXPECT_TRUE(sent[cursor.first_row * width + cursor.first_column]) << "column " << column;
  }

  // With the cursor hidden and the blinking text gone, the phase changes nothing.
  write(machine, "\x1b[>5h\x1b[2J");
  tracker.present(machine);
  EXPECT_FALSE(tracker.follows_blink_phase());
  machine.advance_time_to(7 * machine::blink_phase_ms + 1);
  EXPECT_TRUE(tracker.present(machine).sends.empty());
  // A secret cell shows nothing in either phase, blinking or not.
  write(machine, "\x1b[1;1H\x1b[5;8mhidden\x1b[0m");
  tracker.present(machine);
  EXPECT_FALSE(tracker.follows_blink_phase());
}

}  // namespace
}  // namespace host

// The window under a child's hands: no sound device, and a minute of mashing keys.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/subprocess.h"
#include "window/desktop.h"
#include "window/screens.h"
#include "window/x_client.h"

namespace window_test {
namespace {

TEST(WindowStress, WithoutASoundDeviceItRunsSilentlyAndSaysSoOnce) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  // Each key is held until its glyph shows, however late the program is; without the
  // desktop's repeats that is one keystroke however long it takes.
  ASSERT_TRUE(set_key_repeat(desktop.display(), false));
  Process& program = desktop.start_program({"--instant", "--clock", "10:00:00", "--trace", desktop.path("t.jsonl")},
                                           {{"SDL_AUDIODRIVER", "no-such-driver"}});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, twice));  // the opening, its jingle and the title
  std::string typed = "SPACE";
  for (const char* key : {"a", "b", "a"}) {
    typed += std::string(" ") + static_cast<char>(*key - 'a' + 'A');
    const std::vector<uint32_t> screen = test::run_keys(typed).screen();
    const Picture shot =
        desktop.hold_key_until(window, key, [&](const Picture& p) { return glyph_area_shows(p, twice, screen); });
    ASSERT_TRUE(glyph_area_shows(shot, twice, screen)) << typed;
  }
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
  EXPECT_EQ(occurrences(program.standard_error(), "no sound device"), 1) << program.standard_error();
  // The notes were still played out in time: three key notes and two jingles' worth of tones.
  EXPECT_EQ(occurrences(test::read_file(desktop.path("t.jsonl")), R"("call":"speaker_on")"), 13) << "5 + 3 + 5 notes";
}

TEST(WindowStress, AMinuteOfMashingKeysLeavesNoKeyStuck) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program =
      desktop.start_program({"--instant", "--mute", "--clock", "10:00:00", "--trace", desktop.path("t.jsonl")});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(shows_title(desktop.picture_when(window, [](const Picture& p) { return shows_title(p, twice); }), twice));
  // 60 s at 30 keys a second: letters, digits and the space bar, typed by xdotool (whose delay
  // is split between a key's press and its release).
  const std::string keys = "qwertyuiopasdfghjklzxcvbnm1234567890 ";
  for (int second = 0; second < 60; ++second) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += keys[(second * 30 + i) * 7 % keys.size()];
    ASSERT_TRUE(desktop.xdotool({"type", "--delay", "66", text}).has_value()) << "second " << second;
  }
  ASSERT_TRUE(program.running()) << program.standard_error();
  // The keypad's 7 (which the mashing never types), held until its glyph shows: the machine
  // has then taken every key event before it, releases included. Then ESC, held until the
  // program ends.
  const std::vector<uint32_t> seven = test::run_keys("SPACE KP7").screen();
  const Picture shot =
      desktop.hold_key_until(window, "KP_7", [&](const Picture& p) { return glyph_area_shows(p, twice, seven); });
  ASSERT_TRUE(glyph_area_shows(shot, twice, seven)) << "the mashing's keys were never all taken";
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();

  std::istringstream trace(test::read_file(desktop.path("t.jsonl")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  // Every character the program read after the title's began a pass: a matrix read follows it.
  int passes = -1;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find(R"("call":"getch")") == std::string::npos) continue;
    if (++passes == 0) continue;  // the title's key
    EXPECT_NE(lines[i + 1].find(R"("call":"key_group")"), std::string::npos) << lines[i + 1];
  }
  EXPECT_GT(passes, 300);  // ten passes a second at the least, over a minute
  // In the last pass only ESC was down: every group it read was 0 but group 0, which was 1.
  int last_getch = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].find(R"("call":"getch")") != std::string::npos) last_getch = i;
  }
  ASSERT_GE(last_getch, 0);
  for (int i = last_getch + 1; i <= last_getch + 7 && i < static_cast<int>(lines.size()); ++i) {
    const bool group_0 = lines[i].find(R"("group":0,)") != std::string::npos;
    EXPECT_NE(lines[i].find(group_0 ? R"("result":1})" : R"("result":0})"), std::string::npos) << lines[i];
  }
}

}  // namespace
}  // namespace window_test

// The window under a child's hands: no sound device, and a minute of mashing keys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "window/desktop.h"

namespace window_test {
namespace {

int count_of(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(WindowStress, WithoutASoundDeviceItRunsSilentlyAndSaysSoOnce) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program = desktop.start_program({"--instant", "--clock", "10:00:00", "--trace", desktop.path("t.jsonl")},
                                           {{"SDL_AUDIODRIVER", "no-such-driver"}});
  ASSERT_NE(desktop.wait_for_window(), 0u) << program.standard_error();
  std::this_thread::sleep_for(1500ms);  // the opening and its jingle
  for (const char* key : {"space", "a", "b", "a"}) desktop.hold_key(key, 150ms);
  std::this_thread::sleep_for(300ms);
  desktop.hold_key("Escape", 150ms);
  EXPECT_EQ(program.wait_for_exit(20s), std::optional<int>(1)) << program.standard_error();
  EXPECT_EQ(count_of(program.standard_error(), "no sound device"), 1) << program.standard_error();
  // The notes were still played out in time: three key notes and two jingles' worth of tones.
  std::ifstream in(desktop.path("t.jsonl"));
  std::ostringstream trace;
  trace << in.rdbuf();
  EXPECT_EQ(count_of(trace.str(), R"("call":"speaker_on")"), 13) << "5 + 3 + 5 notes";
}

TEST(WindowStress, AMinuteOfMashingKeysLeavesNoKeyStuck) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program =
      desktop.start_program({"--instant", "--mute", "--clock", "10:00:00", "--trace", desktop.path("t.jsonl")});
  ASSERT_NE(desktop.wait_for_window(), 0u) << program.standard_error();
  std::this_thread::sleep_for(1500ms);
  // 60 s at 30 keys a second: letters, digits and the space bar, typed by xdotool (whose delay
  // is split between a key's press and its release).
  const std::string keys = "qwertyuiopasdfghjklzxcvbnm1234567890 ";
  for (int second = 0; second < 60; ++second) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += keys[(second * 30 + i) * 7 % keys.size()];
    ASSERT_TRUE(desktop.xdotool({"type", "--delay", "66", text}).has_value()) << "second " << second;
  }
  ASSERT_TRUE(program.running()) << program.standard_error();
  std::this_thread::sleep_for(2500ms);  // the buffered keys drain: 16 at most, 100 ms each
  desktop.hold_key("Escape", 150ms);
  EXPECT_EQ(program.wait_for_exit(20s), std::optional<int>(1)) << program.standard_error();

  std::ifstream in(desktop.path("t.jsonl"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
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

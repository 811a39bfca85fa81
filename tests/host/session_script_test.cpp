// The session script's text: the header a replay reads its options from, and key events
// as down, up, repeat and wait lines.
#include "host/session_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using machine::KeyAction;
constexpr machine::KeyCode a = 0x1D;
constexpr machine::KeyCode kp3 = 0x4C;

TEST(SessionScript, HeaderGivesTheOptionsThatReplayIt) {
  const std::string paced =
      host::session_script_header("1.2.3", "a test", 9 * 3600 + 5 * 60 + 3, machine::GraphicsHardware::Colour8, true);
  EXPECT_EQ(paced.rfind("# keyboard-practice 1.2.3 session, recorded by a test.\n", 0), 0u) << paced;
  EXPECT_NE(paced.find("\n# options: --clock 09:05:03 --machine 8 --paced\n"), std::string::npos) << paced;
  const std::string instant =
      host::session_script_header("1.2.3", "a test", 86399, machine::GraphicsHardware::None, false);
  EXPECT_NE(instant.find("\n# options: --clock 23:59:59 --machine none\n"), std::string::npos) << instant;
  // Every line is a comment: the script's commands start after it.
  for (std::size_t at = 0; at < instant.size(); at = instant.find('\n', at) + 1) EXPECT_EQ(instant[at], '#');
}

TEST(SessionScript, KeyEventsBecomeLinesAtTheirTimes) {
  host::SessionScriptLines lines;
  EXPECT_EQ(lines.take(), "");
  lines.add(KeyAction::Down, a, 100);
  lines.add(KeyAction::Repeat, a, 100);
  lines.add(KeyAction::Repeat, a, 100);
  lines.add(KeyAction::Down, kp3, 100);
  lines.add(KeyAction::Repeat, kp3, 130);
  lines.add(KeyAction::Repeat, a, 130);
  lines.add(KeyAction::Up, a, 150);
  EXPECT_EQ(lines.take(), "wait 100\ndown A\nrepeat A 2\ndown KP3\nwait 30\nrepeat KP3 1\nrepeat A 1\nwait 20\nup A\n");
  // A run of repeats cut by take() goes on in a line of its own; times stay absolute.
  lines.add(KeyAction::Repeat, kp3, 200);
  EXPECT_EQ(lines.take(), "wait 50\nrepeat KP3 1\n");
  lines.add(KeyAction::Repeat, kp3, 200);
  lines.add(KeyAction::Up, kp3, 200);
  EXPECT_EQ(lines.take(), "repeat KP3 1\nup KP3\n");
}

}  // namespace

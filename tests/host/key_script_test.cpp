// Key scripts as the headless runner reads them: chords of key names, and a script's
// repeats played on the machine by the script driver.
#include "host/headless/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless/script_driver.h"
#include "machine/keys.h"
#include "machine/machine.h"

namespace {

using machine::KeyCode;

KeyCode code(const char* name) { return *machine::key_by_name(name); }

TEST(KeyScript, ChordsAndNamesAsScriptsSpellThem) {
  struct Case {
    const char* text;
    std::vector<const char*> keys;
  };
  const Case cases[] = {
      {"A", {"A"}},
      {"a", {"A"}},
      {"SHIFT+A", {"SHIFT", "A"}},
      {"KP+", {"KP+"}},
      {"KP++KP-", {"KP+", "KP-"}},
      {"A+KP+", {"A", "KP+"}},
      {"kp,+Esc", {"KP,", "ESC"}},
  };
  for (const Case& c : cases) {
    std::vector<KeyCode> keys;
    std::string error;
    ASSERT_TRUE(host::headless::parse_chord(c.text, keys, error)) << c.text << ": " << error;
    std::vector<KeyCode> expected;
    for (const char* name : c.keys) expected.push_back(code(name));
    EXPECT_EQ(keys, expected) << c.text;
  }
  for (const char* bad : {"", "+", "A+", "+A", "A++", "NOPE", "A+NOPE", "KP"}) {
    std::vector<KeyCode> keys;
    std::string error;
    EXPECT_FALSE(host::headless::parse_chord(bad, keys, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(KeyScript, RepeatsFillTheBufferAndTheDriverCountsTheLost) {
  machine::Machine m(machine::MachineConfig{});
  auto script = host::headless::parse_script("down A\nrepeat A 20\nrepeat SHIFT 3\nup A\nrepeat A 5\n", "s");
  ASSERT_EQ(script.error, "");
  host::headless::ScriptDriver driver(std::move(script.commands), [](const std::string&) {});
  m.set_input_driver(&driver);
  std::string read;
  read += static_cast<char>(m.console_read_byte());  // runs the script up to its end
  while (!m.key_buffer_empty()) read += static_cast<char>(m.console_read_byte());
  EXPECT_EQ(read, std::string(16, 'a'));  // the press and 15 repeats; a released key does not repeat
  EXPECT_EQ(driver.lost_keystrokes(), 5);
  EXPECT_THROW(m.console_read_byte(), host::headless::ScriptEnded);
}

}  // namespace

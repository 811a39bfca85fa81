/*
 * Turns key script text into stored commands and checks what comes out: the commands, the options
 * found in a leading comment and the one error line a refused script gives. parse_script takes a
 * whole text at once, while a ScriptReader is given it piece by piece through feed() and yields
 * its ParsedScript from finish(). The commands sit in a Script as entries, each a command and the
 * number of times it runs in a row, and the Script that holds an entry turns it back into a
 * command. The last test covers EventCount, a counter that stops at its top.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/key_script.h"
#include "host/headless/script_driver.h"

namespace host::headless {
namespace {

TEST(ScriptReader, ReadsTheSameInPiecesOfAnySize) {
  // With a byte-order mark and an options line: both are found in any piece of the first line.
  const std::string text =
      "\xEF\xBB\xBF# options: --clock 10:00:01 --paced\ntap SPACE\n# a comment\ndown A B\nwait 50\r\nrepeat A "
      "3\nup A B\nshot x.png\ntap ESC";
  const ParsedScript whole = parse_script(text, "s");
  ASSERT_EQ(whole.error, "");
  // From one byte up to the whole text, so that piece boundaries fall inside the byte-order mark,
  // between \r and \n and within words. The text ends without a newline, so finish() has to
  // complete the last line, "tap ESC".
  for (std::size_t piece = 1; piece <= text.size(); ++piece) {
    SCOPED_TRACE(piece);
    ScriptReader reader("s");
    for (std::size_t at = 0; at < text.size(); at += piece) reader.feed(std::string_view(text).substr(at, piece));
    const ParsedScript read = reader.finish();
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.commands.entries().size(), whole.commands.entries().size());
    for (std::size_t i = 0; i < whole.commands.entries().size(); ++i) {
      EXPECT_EQ(read.commands.command(read.commands.entries()[i]), whole.commands.command(whole.commands.entries()[i]));
    }
    Options options;
    ASSERT_EQ(read.options.error(), "");
    read.options.apply(options);
    // 10:00:01 is 10 * 3600 + 1 = 36001 seconds after midnight.
    EXPECT_EQ(options.clock_start_seconds, std::optional<int>(36001));
    EXPECT_TRUE(options.paced);
  }
}

TEST(ScriptReader, AByteOrderMarkIsSkippedAtTheStartOnly) {
  EXPECT_EQ(parse_script("\xEF\xBB\xBFtap A\n", "s").error, "");
  EXPECT_EQ(parse_script("\xEF\xBB\xBF\n", "s").error, "");
  // On a later line the three bytes are ordinary text: they become part of the command word, which
  // is then unknown and shown escaped.
  EXPECT_EQ(parse_script("tap A\n\xEF\xBB\xBFtap B\n", "s").error,
            "s:2: unknown command '\\xEF\\xBB\\xBFtap' (tap, down, up, wait, repeat, shot)");
}

// A '#' right after a character of the name is refused, while one after a space or tab starts a
// comment. With nothing before it, as in "shot #a.png", the name is missing and the error is the
// one for that.
TEST(ScriptReader, AShotWhoseNameACommentCutsIsRefused) {
  const struct {
    const char* line;
    const char* error;  // "" when the line is good
  } cases[] = {
      {"shot dir#x.png", "s:1: 'shot' file name 'dir' is cut short by a '#', which starts a comment"},
      {"shot a.png#", "s:1: 'shot' file name 'a.png' is cut short by a '#'"},
      {"shot a.png # the title", ""},
      {"shot a.png\t#", ""},
      {"shot #a.png", "s:1: 'shot' takes one file name"},
      {"tap A#B", ""},  // other commands keep what comes before the comment
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedScript script = parse_script(std::string(c.line) + "\n", "s");
    EXPECT_EQ(script.error.substr(0, std::string(c.error).size()), c.error);
    // An empty expected text is a prefix of every error, so the check above alone would let a good
    // line fail unnoticed.
    EXPECT_EQ(script.error.empty(), std::string(c.error).empty()) << script.error;
  }
}

TEST(ScriptReader, ShotsOfTooManyFilesOrOfAnImpossibleNameAreRefused) {
  ScriptReader reader("s", default_script_limit_bytes, 3);
  reader.feed("shot a\nshot b\nshot a\nshot c\nshot c\nshot b\nshot d\n");
  EXPECT_EQ(reader.finish().error, "s:7: shots of more than 3 different files");
  const std::string longest(max_shot_name_bytes, 'n');
  EXPECT_EQ(parse_script("shot " + longest + "\n", "s").error, "");
  EXPECT_EQ(parse_script("shot " + longest + "n\n", "s").error, "s:1: 'shot' file name longer than 4095 bytes");
}

TEST(Script, KeepsEachCommandInAFewBytesAndGivesItBackAsItWas) {
  // The shortest lines that differ, as many as a script may hold, would cost gigabytes at a
  // word or more each.
  std::string alternating;
  // Neighbours differ, so no run can be merged and all 100,000 commands need entries of their own.
  // The bound below allows two bytes for each.
  for (int i = 0; i < 50'000; ++i) alternating += "up A\nup B\n";
  const ParsedScript script = parse_script(alternating, "s");
  ASSERT_EQ(script.error, "");
  EXPECT_EQ(script.commands.command_count(), 100'000u);
  EXPECT_LE(script.commands.stored_bytes(), 200'000u);

  const auto key = [](const char* name) { return *machine::key_by_name(name); };
  std::vector<machine::KeyCode> many_keys;
  for (int i = 0; i < 40; ++i) many_keys.push_back(static_cast<machine::KeyCode>(i));
  const std::vector<ScriptCommand> commands = {
      TapCommand{{key("A"), key("B")}},
      DownCommand{many_keys},
      UpCommand{{}},
      WaitCommand{2.5},
      WaitCommand{86'400'000},
      RepeatCommand{key("KP3"), 1'000'000},
      ShotCommand{"a b.png"},
      ShotCommand{""},
      ShotCommand{"a b.png"},
  };
  Script held;
  for (const ScriptCommand& command : commands) {
    for (int times = 0; times < 300; ++times) held.push_back(command);  // a count past one byte
  }
  const std::vector<Script::Entry> entries = held.entries();
  // Neighbouring commands differ, so each block of 300 equal ones makes one entry. The two "a
  // b.png" shots stay apart because the shot with the empty name lies between them, yet their name
  // is held once, which leaves two names.
  ASSERT_EQ(entries.size(), commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(held.command(entries[i]), commands[i]) << i;
    EXPECT_EQ(entries[i].times, 300u) << i;
  }
  EXPECT_EQ(held.command_count(), 300 * commands.size());
  EXPECT_EQ(held.shot_names().size(), 2u);
  EXPECT_LT(held.stored_bytes(), 200u);
}

TEST(ScriptReader, TheSizeAndLineLimitsGiveOneLine) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string error;
  };
  // Both limits are inclusive. "wait 1" is 6 bytes, so the padding brings that line to exactly the
  // longest allowed, its newline not counted. The overlong line has no newline at all and is still
  // refused. In the last case the text is 206 bytes against a limit of 100, but the bad first line
  // is what gets reported.
  const Case cases[] = {
      {"at the limit", std::string(100, '\n'), 100, ""},
      {"one byte over", std::string(101, '\n'), 100, "s: larger than 100 bytes, the most a script may be"},
      {"the default limit in MiB", std::string(10, ' '), std::size_t{256} << 20, ""},
      {"a line at the line limit", "wait 1" + std::string(max_script_line_bytes - 6, ' ') + "\n", 1 << 30, ""},
      {"a line past the line limit", "tap A\n" + std::string(max_script_line_bytes + 1, '\0'), 1 << 30,
       "s:2: a line longer than 64 KiB"},
      {"an earlier bad line comes first", "bogus\n" + std::string(200, ' '), 100,
       "s:1: unknown command 'bogus' (tap, down, up, wait, repeat, shot)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedScript script = parse_script(c.text, "s", c.limit);
    EXPECT_EQ(script.error, c.error);
    if (!c.error.empty()) {
      // A refused script keeps no commands, not even good ones read before the error, such as the
      // "tap A" ahead of the overlong line.
      EXPECT_TRUE(script.commands.empty());
    }
  }
}

TEST(ScriptReader, ARunOfOneCommandIsHeldOnce) {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "wait 0\n";
  text += "tap A\ntap A\ntap B\nshot a.png\nshot a.png\nwait 0\n";
  const ParsedScript script = parse_script(text, "s");
  ASSERT_EQ(script.error, "");
  EXPECT_EQ(script.commands.command_count(), 100'006u);
  const auto entries = script.commands.entries();
  // Five runs: wait 0, tap A, tap B, shot a.png and wait 0 again. The last wait equals the first
  // but is not next to it, so it gets its own entry and the order is kept.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].times, 100'000u);
  EXPECT_EQ(entries[1].times, 2u);
  EXPECT_EQ(script.commands.command(entries[2]), ScriptCommand(TapCommand{{*machine::key_by_name("B")}}));
  EXPECT_EQ(entries[3].times, 2u);
  EXPECT_EQ(script.commands.shot_path(entries[3]), "a.png");
}

TEST(ScriptReader, NamesInErrorsAreEscaped) {
  const ParsedScript bad_key = parse_script("tap \x01\xC3\xA9\xFF\n", "s\nname");
  // The newline in the script's name is escaped too, which keeps the error on one line. The valid
  // UTF-8 letter stays as it is; the control byte and the stray \xFF do not.
  EXPECT_EQ(bad_key.error, "s\\x0Aname:1: unknown key '\\x01\xC3\xA9\\xFF' (see --list-keys)");
  // A right-to-left override would show the rest of the line backwards.
  const ParsedScript reversed = parse_script(
      "tap \xE2\x80\xAE"
      "A+B\n",
      "s");
  EXPECT_EQ(reversed.error, "s:1: unknown key '\\xE2\\x80\\xAEA' (see --list-keys)");
  const ParsedScript long_verb = parse_script(std::string(5000, 'x'), "s");
  EXPECT_LT(long_verb.error.size(), 400u);
  EXPECT_NE(long_verb.error.find("…"), std::string::npos);
}

TEST(EventCount, CountsPastTheRangeOfAnIntAndStopsAtItsTop) {
  // 2,200 lines of "repeat A 1000000" whose keystrokes are all lost: 2.2e9, past INT_MAX.
  EventCount lost;
  for (int line = 0; line < 2200; ++line) lost.add(1'000'000);
  EXPECT_EQ(lost.value(), 2'200'000'000u);
  // Added without a stop, this would wrap round to 2,199,999,994, a believable but wrong count.
  lost.add(~uint64_t{0} - 5);
  EXPECT_EQ(lost.value(), ~uint64_t{0});
  lost.add();
  EXPECT_EQ(lost.value(), ~uint64_t{0});
}

}  // namespace
}  // namespace host::headless

// --record: a window session driven as a user would, written as a key script, replayed by
// the headless runner to the same service calls and the same screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "support/program_run.h"
#include "support/subprocess.h"
#include "window/desktop.h"
#include "window/screens.h"

namespace window_test {
namespace {

std::vector<int> getch_results(const std::vector<std::string>& lines) {
  std::vector<int> bytes;
  for (const std::string& line : lines) {
    if (line.rfind(R"({"call":"getch","result":)", 0) == 0) bytes.push_back(std::stoi(line.substr(25)));
  }
  return bytes;
}

// The session's whole script, and the script up to (not including) its first line with this text.
std::string script_before(const std::string& script, const std::string& line_text) {
  const auto at = script.find("\n" + line_text + "\n");
  return at == std::string::npos ? script : script.substr(0, at + 1);
}

TEST(WindowRecord, ASessionReplaysToTheSameCallsAndTheSameScreen) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty()) << "Xvfb did not start";
  const std::string script_path = desktop.path("session.txt");
  const std::string window_trace = desktop.path("window.jsonl");
  // At the period pace: the opening show's lines take machine time, as the replay's must.
  Process& program =
      desktop.start_program({"--mute", "--clock", "10:00:01", "--record", script_path, "--trace", window_trace});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, twice));

  desktop.hold_key("a");
  desktop.hold_key("KP_7");
  desktop.xdotool({"keydown", "q", "keydown", "w", "keyup", "q", "keyup", "w"});  // one group: nothing shown
  desktop.xdotool({"keydown", "a", "keydown", "b"});                              // two groups: both shown
  desktop.xdotool({"keyup", "b", "keyup", "a"});
  desktop.key_down("d");  // and E while D's note sounds
  desktop.xdotool({"sleep", "0.04", "keydown", "e", "keyup", "e", "keyup", "d"});
  desktop.xdotool({"key", "--delay", "5", "f", "g", "h", "j"});  // faster than the notes
  desktop.hold_key("KP_3", 1200ms);                              // held: the desktop repeats it
  desktop.xdotool({"keydown", "shift", "key", "k", "keyup", "shift"});
  // Every key event has reached the machine once both last releases are recorded. A late
  // program may still have bytes to take (the held key repeats faster than its notes play), and
  // the screen keeps still for a whole note in between, so no picture is taken as settled:
  // the window must come to show what the recording so far leaves on the machine's screen.
  ASSERT_TRUE(file_comes_to_hold(script_path, "\nup SHIFT\n")) << test::read_file(script_path);
  ASSERT_TRUE(file_comes_to_hold(script_path, "\nup K\n")) << test::read_file(script_path);
  machine::MachineConfig config = test::default_config("10:00:01");
  config.line_pace_ms = host::period_line_ms;
  const test::ProgramRun until_last_key = test::run_script(test::read_file(script_path), config);
  const Picture before_escape = desktop.picture_when(
      window, [&](const Picture& picture) { return mismatches(picture, until_last_key.screen()) == 0; });
  EXPECT_EQ(mismatches(before_escape, until_last_key.screen()), 0);
  ASSERT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();

  const std::string script = test::read_file(script_path);
  ASSERT_NE(script.find("# options: --clock 10:00:01 --machine 16 --paced\n"), std::string::npos) << script;
  ASSERT_NE(script.find("\nrepeat KP3 "), std::string::npos) << "no repeats recorded";
  ASSERT_EQ(script.substr(script.rfind("# end:")), "# end: the program ended with status 1\n");

  // The runner takes the clock, the machine and the pace from the script itself.
  const std::string replay_trace = desktop.path("replay.jsonl");
  const test::CommandResult replay =
      test::run_program_binary({"--headless", "--script", script_path, "--trace", replay_trace}, desktop.directory());
  EXPECT_EQ(replay.status, 1) << replay.err;
  const std::vector<std::string> window_calls = untimed(test::read_file(window_trace));
  const std::vector<std::string> replay_calls = untimed(test::read_file(replay_trace));
  ASSERT_GT(window_calls.size(), 1000u);
  EXPECT_EQ(replay_calls.size(), window_calls.size());
  for (std::size_t i = 0; i < std::min(window_calls.size(), replay_calls.size()); ++i) {
    ASSERT_EQ(replay_calls[i], window_calls[i]) << "call " << i;
  }
  // What the session typed: the title's space, letters, keypad digits, the held key's repeats.
  const std::vector<int> bytes = getch_results(window_calls);
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 3), (std::vector<int>{' ', 'a', '7'}));
  EXPECT_GE(std::count(bytes.begin(), bytes.end(), '3'), 3);

  // The screen before ESC, as the replay of the script up to ESC leaves it.
  const test::ProgramRun until_escape = test::run_script(script_before(script, "down ESC"), config);
  EXPECT_EQ(mismatches(before_escape, until_escape.screen()), 0);
}

// In the kiosk mode ESC is recorded where the held ESC went into the machine, and never
// for the taps and the palm that did not reach it.
TEST(WindowRecord, AKioskSessionRecordsOnlyTheEscThatReachedTheMachine) {
  Desktop desktop(Desktop::Screen::WithWindowManager);
  ASSERT_FALSE(desktop.display().empty());
  const std::string script_path = desktop.path("session.txt");
  const std::string window_trace = desktop.path("window.jsonl");
  Process& program = desktop.start_program(
      {"--kiosk", "--instant", "--mute", "--clock", "10:00:00", "--record", script_path, "--trace", window_trace});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, Placement{2, 2, 0, 112}));
  desktop.hold_key("Escape");
  desktop.xdotool({"keydown", "Escape", "keydown", "s", "keyup", "s", "keyup", "Escape"});
  desktop.hold_key("a");
  desktop.key_down("Escape");
  const auto status = program.wait_for_exit(patience);
  desktop.key_up("Escape");
  ASSERT_EQ(status, std::optional<int>(1)) << program.standard_error();

  const std::string script = test::read_file(script_path);
  const auto first = script.find("\ndown ESC\n");
  ASSERT_NE(first, std::string::npos) << script;
  EXPECT_EQ(script.find("\ndown ESC\n", first + 1), std::string::npos) << script;
  EXPECT_LT(script.find("\ndown S\n"), first);
  const std::string replay_trace = desktop.path("replay.jsonl");
  const test::CommandResult replay =
      test::run_program_binary({"--headless", "--script", script_path, "--trace", replay_trace}, desktop.directory());
  EXPECT_EQ(replay.status, 1) << replay.err;
  EXPECT_EQ(untimed(test::read_file(replay_trace)), untimed(test::read_file(window_trace)));
  EXPECT_EQ(getch_results(untimed(test::read_file(window_trace))), (std::vector<int>{' ', 's', 'a', 27}));
}

TEST(WindowRecord, ASessionKilledOutrightLeavesAScriptThatReplaysWhatCameBefore) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string script_path = desktop.path("session.txt");
  Process& program = desktop.start_program({"--instant", "--mute", "--clock", "10:00:00", "--record", script_path});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  desktop.hold_key("a");
  desktop.hold_key("b");
  desktop.key_down("c");  // still held when the program is killed

  // Written as the session goes: within a second or so, without the program ending.
  ASSERT_TRUE(file_comes_to_hold(script_path, "\ndown C\n")) << test::read_file(script_path);
  const Picture last = desktop.settled_picture(window);
  program.send_signal(SIGKILL);
  ASSERT_EQ(program.wait_for_exit(patience), std::optional<int>(128 + SIGKILL));
  desktop.key_up("c");

  const std::string script = test::read_file(script_path);
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(script.back(), '\n') << "the last line is cut short";
  EXPECT_EQ(script.find("# end:"), std::string::npos);
  const std::string replay_trace = desktop.path("replay.jsonl");
  const test::CommandResult replay =
      test::run_program_binary({"--headless", "--script", script_path, "--trace", replay_trace}, desktop.directory());
  EXPECT_EQ(replay.status, 3) << replay.err;  // the keys ran out where the session stopped
  // C, and its repeats if the desktop began them before the kill.
  const std::vector<int> bytes = getch_results(untimed(test::read_file(replay_trace)));
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 4), (std::vector<int>{' ', 'a', 'b', 'c'}));
  EXPECT_EQ(std::count(bytes.begin() + 4, bytes.end(), 'c'), static_cast<long>(bytes.size()) - 4);
  // And the screen it ends on is the window's last.
  EXPECT_EQ(mismatches(last, test::run_script(script, test::default_config("10:00:00")).screen()), 0);
}

bool one_line(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// The lines the program said on standard error (a sanitizer's report at exit left out).
int lines_said(const std::string& err) {
  int said = 0;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) said += line.rfind("keyboard-practice: ", 0) == 0 ? 1 : 0;
  return said;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The recording is checked with every other output, before the window opens and before a
// run without a display: one line, status 2, nothing written.
TEST(WindowRecord, ARecordingThatCannotBeWrittenIsRefusedBeforeTheWindowOpens) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {"the trace's file",
       {"--record", "same.txt", "--trace", "same.txt"},
       "--trace same.txt and --record same.txt name the same file"},
      // Standard output is a file here: the two would be mixed in it.
      {"standard output, with the trace",
       {"--record", "/dev/stdout", "--trace", "/dev/stdout"},
       "--trace /dev/stdout and --record /dev/stdout name the same file"},
      {"a dangling link", {"--record", "dangling"}, "dangling: a symbolic link to nothing"},
      {"a missing folder",
       {"--record", "no/such/folder/session.txt"},
       "no/such/folder/session.txt: No such file or directory"},
  };
  for (const bool with_display : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_display ? ", with a display" : ", without one"));
      Desktop desktop(with_display ? Desktop::Screen::Bare : Desktop::Screen::None);
      std::filesystem::create_symlink("nothing-here", desktop.path("dangling"));
      const std::vector<std::string> before = names_in(desktop.directory());
      std::vector<std::string> arguments = {"--mute"};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      Process& program = desktop.start_program(arguments);
      EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(2));
      EXPECT_TRUE(one_line(program.standard_error())) << program.standard_error();
      EXPECT_NE(program.standard_error().find(c.says), std::string::npos) << program.standard_error();
      EXPECT_EQ(program.standard_output(), "");
      std::vector<std::string> after = names_in(desktop.directory());
      std::erase_if(after, [&](const std::string& name) {  // the program's own output files
        const bool output = name.ends_with(".out") || name.ends_with(".err");
        return output && std::find(before.begin(), before.end(), name) == before.end();
      });
      EXPECT_EQ(after, before);
    }
  }
}

// Without a display the recording is still made, as every output is: a hard link is split,
// and our own standard output appended to by a shell's '>>' keeps what it held and gets the
// program's start failure line whole.
TEST(WindowRecord, TheRecordingIsWrittenAsEveryOutputIs) {
  Desktop desktop(Desktop::Screen::None);
  {
    std::ofstream(desktop.path("log.txt")) << "an earlier line\n";
    std::ofstream(desktop.path("session.txt")) << "old\n";
  }
  std::filesystem::create_hard_link(desktop.path("session.txt"), desktop.path("other-name.txt"));
  Process& linked = desktop.start_program({"--mute", "--clock", "10:00:00", "--record", "session.txt"});
  EXPECT_EQ(linked.wait_for_exit(patience), std::optional<int>(1)) << linked.standard_error();
  EXPECT_EQ(test::read_file(desktop.path("other-name.txt")), "old\n");
  const std::string session = test::read_file(desktop.path("session.txt"));
  EXPECT_EQ(session.rfind("# keyboard-practice ", 0), 0u) << session;
  EXPECT_EQ(session.substr(session.rfind("# end:")), "# end: no window could be opened\n");

  Process& appended = desktop.start_program_through({"/bin/sh", "-c", "exec \"$0\" \"$@\" >>log.txt"},
                                                    {"--mute", "--clock", "10:00:00", "--record", "/dev/stdout"});
  EXPECT_EQ(appended.wait_for_exit(patience), std::optional<int>(1)) << appended.standard_error();
  const std::string log = test::read_file(desktop.path("log.txt"));
  EXPECT_EQ(log.rfind("an earlier line\n# keyboard-practice ", 0), 0u) << log;
  EXPECT_NE(log.find("\nStartgraph:No display to open a window on\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\n# options: --clock 10:00:00 --machine 16 --paced\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.rfind("# end:")), "# end: no window could be opened\n");
}

// A full disk (here, the file size the process may write): the error is said at once, the
// recording stops at its last whole line, and the session goes on.
TEST(WindowRecord, AWriteErrorIsSaidAtOnceAndTheRecordingStillReplays) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string script_path = desktop.path("session.txt");
  Process& program =
      desktop.start_program_through({"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=1500 \"$0\" \"$@\""},
                                    {"--instant", "--mute", "--clock", "10:00:00", "--record", script_path});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  // About 30 bytes a key: the limit comes within a few dozen keys.
  for (int round = 0; round < 40 && program.standard_error().find("File too large") == std::string::npos; ++round) {
    desktop.xdotool({"type", "--delay", "40", "asdfghjkl"});
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_NE(program.standard_error().find("session.txt: File too large"), std::string::npos)
      << program.standard_error();
  EXPECT_TRUE(one_line(program.standard_error())) << program.standard_error();
  const std::string cut = test::read_file(script_path);
  // The session goes on, unrecorded: a key held until its glyph shows.
  const std::vector<uint32_t> z = test::run_keys("SPACE Z").screen();
  const Picture shot =
      desktop.hold_key_until(window, "z", [&](const Picture& p) { return glyph_area_shows(p, twice, z); });
  EXPECT_TRUE(glyph_area_shows(shot, twice, z));
  ASSERT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(2)) << program.standard_error();
  EXPECT_EQ(lines_said(program.standard_error()), 1) << program.standard_error();
  EXPECT_EQ(test::read_file(script_path), cut);
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back(), '\n') << "the last line is cut short";
  EXPECT_LE(cut.size(), 1500u);
  const test::CommandResult replay =
      test::run_program_binary({"--headless", "--script", script_path}, desktop.directory());
  EXPECT_EQ(replay.status, 3) << replay.err;  // the keys ran out where the recording stopped
}

}  // namespace
}  // namespace window_test

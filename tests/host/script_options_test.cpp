// A key script's own "# options:" line, as --record writes it: what the runner takes from
// it, what the command line overrides, and what it refuses.
#include "host/headless/script_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace {

using host::Options;
using host::headless::apply_script_options;

Options parsed(const std::vector<std::string>& arguments) {
  const host::ParseResult result = host::parse_command_line(arguments);
  EXPECT_EQ(result.error, "");
  return result.options;
}

TEST(ScriptOptions, TakesTheRecordedOptionsThatTheCommandLineDidNotGive) {
  const std::string script =
      "# keyboard-practice session\n"
      "  # options: --clock 10:00:01 --machine=8 --paced\n"
      "wait 10\n";
  Options options = parsed({"--headless", "--script", "s.txt"});
  EXPECT_EQ(apply_script_options(script, "s.txt", options), "");
  EXPECT_EQ(options.clock_start_seconds, std::optional<int>(36001));
  EXPECT_EQ(options.graphics, machine::GraphicsHardware::Colour8);
  EXPECT_TRUE(options.paced);

  // The command line's own win, whether before or after --script.
  Options given = parsed({"--headless", "--clock", "11:00:00", "--script", "s.txt", "--machine", "16"});
  EXPECT_EQ(apply_script_options(script, "s.txt", given), "");
  EXPECT_EQ(given.clock_start_seconds, std::optional<int>(39600));
  EXPECT_EQ(given.graphics, machine::GraphicsHardware::Colour16);
  EXPECT_TRUE(given.paced);

  // Other comments, a script without the line, and the line after the first command change nothing.
  Options plain = parsed({"--headless", "--script", "s.txt"});
  EXPECT_EQ(
      apply_script_options("# options are for later\n#options: --paced\nwait 1\n# options: --paced\n", "s.txt", plain),
      "");
  EXPECT_FALSE(plain.clock_start_seconds);
  EXPECT_FALSE(plain.paced);
}

TEST(ScriptOptions, RefusesWhatAScriptMayNotGiveNamingTheLine) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"# options: --trace /tmp/x.jsonl", "s.txt:2: option --trace: not one a script may give"},
      {"# options: --screenshot x.png", "s.txt:2: option --screenshot: not one a script may give"},
      {"# options: --script other.txt", "s.txt:2: option --script: not one a script may give"},
      {"# options: --kiosk", "s.txt:2: option --kiosk: only for the window"},
      {"# options: --clock 25:00:00", "s.txt:2: option --clock: '25:00:00' is not a time HH:MM:SS"},
      {"# options: --clock", "s.txt:2: option --clock: needs a value"},
      {"# options: paced", "s.txt:2: unexpected argument 'paced'"},
  };
  for (const auto& c : cases) {
    Options options = parsed({"--headless", "--script", "s.txt"});
    const std::string error =
        apply_script_options(std::string("# recorded\n") + c.line + "\nwait 1\n", "s.txt", options);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << ": " << error;
  }
}

// The runner itself: a script's options reach the machine, and a bad line stops the run
// before anything is written.
TEST(ScriptOptions, TheRunnerReplaysWithThem) {
  const std::string dir = test::make_temporary_directory();
  const std::string script = dir + "/s.txt";
  auto write = [&](const std::string& text) {
    FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("# options: --machine none --clock 10:00:07\n");
  auto run = test::run_program_binary({"--headless", "--script", script});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "Startgraph:Graphics hardware not detected\n");
  run = test::run_program_binary({"--headless", "--script", script, "--machine", "16", "--trace", dir + "/t.jsonl"});
  EXPECT_EQ(run.status, 3) << run.err;  // graphics start; the keys run out at the title
  EXPECT_EQ(run.out, "");
  const std::string trace = test::read_file(dir + "/t.jsonl");
  EXPECT_NE(trace.find(R"("call":"time_of_day","t":0,"hour":10,"minute":0,"second":7)"), std::string::npos);

  // --paced: the show's lines take the window's pace of machine time.
  write("# options: --paced --clock 10:00:00\n");
  run = test::run_program_binary({"--headless", "--script", script, "--trace", dir + "/p.jsonl"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(test::read_file(dir + "/p.jsonl").find(R"({"call":"line","t":4.754,)"), std::string::npos);

  write("# a session\n# options: --wav " + dir + "/w.wav\ntap SPACE\n");
  run = test::run_program_binary({"--headless", "--script", script});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "keyboard-practice: " + script +
                         ":2: option --wav: not one a script may give (only --clock, "
                         "--machine and --paced)\n");
  EXPECT_FALSE(test::file_exists(dir + "/w.wav"));
}

}  // namespace

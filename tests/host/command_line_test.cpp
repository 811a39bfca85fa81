// The program as a user runs it from a shell: its options, its errors for bad input, and
// what a headless run leaves behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/subprocess.h"

namespace {

using test::file_exists;
using test::run_program_binary;

int count_lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::make_temporary_directory(); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    FILE* f = std::fopen(path(name).c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string dir;
};

TEST_F(CommandLine, BadInputGivesOneLineNamingWhereAndStatus2BeforeAnythingIsWritten) {
  write("bad.txt", "tap A\n# a comment\nwait soon\n");
  write("unknown.txt", "tap A\n\ntap A+NOPE\n");
  write("verb.txt", "press A\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{"--headless", "--keys", "A NOPE"}, "option --keys: unknown key 'NOPE'"},
      {{"--headless", "--keys", "A+"}, "option --keys: empty key name"},
      {{"--headless", "--keys", "SPACE\nA\x01"}, "option --keys: unknown key 'A\\x01'"},
      {{"--headless", "--script", path("bad.txt")}, path("bad.txt") + ":3: 'wait'"},
      {{"--headless", "--script", path("unknown.txt")}, path("unknown.txt") + ":3: unknown key 'NOPE'"},
      {{"--headless", "--script", path("verb.txt")}, path("verb.txt") + ":1: unknown command 'press'"},
      {{"--headless", "--script", path("missing.txt")}, path("missing.txt") + ": cannot be read"},
      {{"--headless", "--screenshot", dir + "/no/such/dir/x.png"}, dir + "/no/such/dir/x.png"},
      {{"--headless", "--wav", dir + "/no/x.wav"}, dir + "/no/x.wav"},
      {{"--headless", "--clock", "25:00:00"}, "option --clock"},
      {{"--headless", "--machine", "9"}, "option --machine"},
      {{"--bogus"}, "option --bogus: unknown option"},
      {{"--keys", "A"}, "need --headless"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--trace", path("trace.jsonl")});
    const auto result = run_program_binary(arguments);
    EXPECT_EQ(result.status, 2) << c.says;
    EXPECT_EQ(count_lines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << c.says;
    EXPECT_FALSE(file_exists(path("trace.jsonl"))) << c.says;  // nothing half-written
  }
}

TEST_F(CommandLine, UnwritableScriptShotIsCaughtBeforeTheRun) {
  write("shot.txt", "tap SPACE\nshot " + dir + "/missing/x.png\n");
  const auto result = run_program_binary({"--headless", "--script", path("shot.txt"), "--trace", path("t.jsonl")});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(dir + "/missing/x.png"), std::string::npos) << result.err;
  EXPECT_FALSE(file_exists(path("t.jsonl")));
}

TEST_F(CommandLine, GraphicsFailureShowsItsLineOnStandardOutput) {
  const auto result = run_program_binary({"--headless", "--machine", "none", "--trace", path("t.jsonl")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Startgraph:Graphics hardware not detected\n");
  const std::string trace = test::read_file(path("t.jsonl"));
  EXPECT_EQ(trace.rfind(R"({"call":"printf","t":0,"bytes":"1b5b3e3568"})" "\n"
                        R"({"call":"printf","t":0,"bytes":"1b5b3e3168"})" "\n"
                        R"({"call":"registerbgidriver","t":0,"result":1})" "\n"
                        R"({"call":"initgraph","t":0,"driver":0,"path":" "})" "\n"
                        R"({"call":"graphresult","t":0,"result":-2})" "\n", 0), 0u)
      << trace;
}

TEST_F(CommandLine, RunThatUsesUpItsKeysEndsWithStatus3AndWritesItsOutputs) {
  const auto result = run_program_binary({"--headless", "--clock", "12:00:00", "--keys", "SPACE A", "--trace",
                                          path("t.jsonl"), "--screenshot", path("s.png"), "--wav", path("s.wav")});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(count_lines(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("keys ran out"), std::string::npos) << result.err;
  EXPECT_EQ(test::read_file(path("s.png")).substr(1, 3), "PNG");
  EXPECT_EQ(test::read_file(path("s.wav")).substr(0, 4), "RIFF");
  EXPECT_NE(test::read_file(path("t.jsonl")).find(R"("call":"speaker_on","t":800,"hz":440)"), std::string::npos);
  // Only the outputs are left: no temporary files beside them.
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"s.png", "s.wav", "t.jsonl"}));
}

TEST_F(CommandLine, OutputToAPipeIsWrittenStraightIntoIt) {
  // A device or pipe as an output (such as /dev/null) is written, never replaced by a file.
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto result = run_program_binary({"--headless", "--machine", "none", "--trace", fifo});
  EXPECT_EQ(result.status, 1);
  char buffer[4096] = {};
  const ssize_t got = read(reader, buffer, sizeof buffer - 1);
  close(reader);
  EXPECT_GT(got, 0);
  EXPECT_EQ(std::string(buffer).rfind(R"({"call":"printf")", 0), 0u) << buffer;
  struct stat info {};
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(CommandLine, EscEndsWithTheProgramsStatus) {
  const auto result = run_program_binary({"--headless", "--keys", "SPACE A ESC"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
}

TEST_F(CommandLine, HelpAndKeyList) {
  const auto help = run_program_binary({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--headless", "--keys", "--script", "--clock", "--machine", "--trace", "--screenshot",
                             "--wav", "--real-time", "--list-keys", "--scale", "--fullscreen", "--aspect", "--instant",
                             "--mute", "--volume"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const auto keys = run_program_binary({"--list-keys"});
  EXPECT_EQ(keys.status, 0);
  for (const char* name : {"ESC ", "KP+ ", "KP, ", "F10 ", "SPACE ", "RETURN ", "YEN ", "STOP ", "VF5 ", "GRPH "}) {
    EXPECT_NE(keys.out.find(name), std::string::npos) << name;
  }
}

}  // namespace

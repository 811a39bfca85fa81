// The window's outputs when something goes wrong: a trace onto a full device, the display
// dying under the window, a signal, and standard output into a pipe that closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "window/desktop.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until the process shows a window on the display; false if it never does.
bool window_shown(const std::string& display, const Process& program, const std::string& scratch) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto environment = inherited_environment();
  environment["DISPLAY"] = display;
  while (std::chrono::steady_clock::now() < deadline) {
    Process search({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid())}, environment, scratch,
                   scratch);
    if (search.wait_for_exit(patience) == std::optional<int>(0) && !search.standard_output().empty()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(WindowOutputs, ATraceOntoAFullDeviceSaysNoSpaceWithStatus2) {
  Desktop desktop;
  Process& program = desktop.start_program({"--mute", "--trace", "/dev/full"});
  ASSERT_NE(desktop.wait_for_window(), 0u) << program.standard_error();
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(2));
  EXPECT_NE(program.standard_error().find("/dev/full: No space left on device"), std::string::npos)
      << program.standard_error();
}

TEST(WindowOutputs, TheDisplayDyingWritesTheTraceSoFarAndLeavesNoTemporaryFile) {
  std::string folder_pattern = (fs::temp_directory_path() / "kp-window-outputs-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder_pattern.data()), nullptr);
  const std::string folder = folder_pattern;
  const std::string scratch = folder + "/scratch";
  const std::string outputs = folder + "/outputs";
  fs::create_directory(scratch);
  fs::create_directory(outputs);
  { std::ofstream(outputs + "/run.jsonl") << "old"; }
  std::optional<VirtualDisplay> display(std::in_place, 1280, 1024, scratch + "/xvfb.log");
  ASSERT_FALSE(display->name().empty());
  auto environment = inherited_environment();
  environment["DISPLAY"] = display->name();
  environment["SDL_AUDIODRIVER"] = "dummy";
  Process program({program_path(), "--mute", "--trace", outputs + "/run.jsonl"}, environment, outputs, scratch);
  ASSERT_TRUE(window_shown(display->name(), program, scratch)) << program.standard_error();
  display.reset();  // the X server ends under the window
  const std::optional<int> status = program.wait_for_exit(patience);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1) << program.standard_error();
  // The trace up to then: whole lines, none if the display died before the program's first call.
  const std::string trace = read_all(outputs + "/run.jsonl");
  EXPECT_NE(trace, "old") << program.standard_error();
  if (!trace.empty()) {
    EXPECT_EQ(trace.rfind("{\"call\":", 0), 0u) << trace.substr(0, 40);
    EXPECT_EQ(trace.back(), '\n');
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(outputs)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"run.jsonl"});
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct SignalEndCase {
  const char* name;
  int signal_number;
  bool named_temporary_files;  // the file system makes no unnamed ones (a library makes O_TMPFILE fail)
};

void PrintTo(const SignalEndCase& c, std::ostream* out) { *out << c.name; }

class SignalEnd : public ::testing::TestWithParam<SignalEndCase> {};

TEST_P(SignalEnd, WritesTheTraceAndTheRecordingWithAnEndLineNamingTheSignal) {
  std::map<std::string, std::string> environment;
  if (GetParam().named_temporary_files) {
#ifdef KP_NO_TMPFILE_SHIM
    environment["LD_PRELOAD"] = KP_NO_TMPFILE_SHIM;
#else
    GTEST_SKIP() << "the library that makes O_TMPFILE fail is built for the release pass only";
#endif
  }
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string outputs = desktop.path("outputs");
  fs::create_directory(outputs);
  { std::ofstream(outputs + "/run.jsonl") << "old"; }
  Process& program = desktop.start_program({"--mute", "--instant", "--clock", "10:00:00", "--trace",
                                            outputs + "/run.jsonl", "--record", outputs + "/session.txt"},
                                           environment);
  ASSERT_NE(desktop.wait_for_window(), 0u) << program.standard_error();
  ASSERT_TRUE(file_comes_to_hold(outputs + "/session.txt", "# options:"));
  program.send_signal(GetParam().signal_number);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1)) << program.standard_error();

  const std::string trace = read_all(outputs + "/run.jsonl");
  EXPECT_EQ(trace.rfind("{\"call\":", 0), 0u) << trace.substr(0, 40);
  EXPECT_EQ(trace.back(), '\n');
  const std::string session = read_all(outputs + "/session.txt");
  const std::string end = std::string("# end: interrupted by SIG") + sigabbrev_np(GetParam().signal_number) + "\n";
  EXPECT_EQ(session.substr(session.rfind("# end:")), end) << session;
  EXPECT_EQ(names_in(outputs), (std::vector<std::string>{"run.jsonl", "session.txt"}));  // no temporary file left
  // The session replays up to where the signal came, and its keys run out there.
  const test::CommandResult replay =
      test::run_program_binary({"--headless", "--script", outputs + "/session.txt"}, desktop.directory());
  EXPECT_EQ(replay.status, 3) << replay.err;
}

INSTANTIATE_TEST_SUITE_P(Window, SignalEnd,
                         ::testing::Values(SignalEndCase{"Interrupt", SIGINT, false},
                                           SignalEndCase{"Term", SIGTERM, false},
                                           SignalEndCase{"Hangup", SIGHUP, false},
                                           SignalEndCase{"HangupWithNamedTemporaryFiles", SIGHUP, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Waits until a file exists; false if the time runs out.
bool file_appears(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(WindowOutputs, ARecordingIntoAPipeThatClosesIsAnOutputErrorAndTheTraceIsStillWritten) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string outputs = desktop.path("outputs");
  fs::create_directory(outputs);
  // (keyboard-practice --trace run.jsonl --record /dev/stdout) | head -c 400, with the
  // program's id and status kept, and word once head and the pipe's reading end are gone.
  const std::string script =
      "{ \"$0\" \"$@\" & echo $! >program.pid; wait $!; echo $? >program.status; } | "
      "{ head -c 400 >head.out; exec <&-; echo gone >head.gone; }";
  Process shell({"/bin/bash", "-c", script, program_path(), "--mute", "--instant", "--clock", "10:00:00", "--trace",
                 outputs + "/run.jsonl", "--record", "/dev/stdout"},
                desktop.environment(), desktop.directory(), desktop.directory());
  ASSERT_TRUE(file_appears(desktop.path("program.pid")));
  const std::string pid =
      read_all(desktop.path("program.pid")).substr(0, read_all(desktop.path("program.pid")).find('\n'));
  unsigned long window = 0;
  for (auto deadline = std::chrono::steady_clock::now() + patience;
       window == 0 && std::chrono::steady_clock::now() < deadline;) {
    const auto found = desktop.xdotool({"search", "--onlyvisible", "--pid", pid});
    if (found && !found->empty()) window = std::stoul(*found);
    if (window == 0) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(window, 0u) << shell.standard_error();
  ASSERT_TRUE(desktop.focus(window));
  // Keys until the recording has filled head's 400 bytes (it is written at least once a second).
  desktop.hold_key("space");
  for (const char* key : {"a", "s", "d", "f", "g", "h", "j", "k", "l", "q", "w", "e", "r", "t", "y", "u", "i", "o"}) {
    if (fs::exists(desktop.path("head.gone"))) break;
    desktop.hold_key(key);
  }
  ASSERT_TRUE(file_appears(desktop.path("head.gone"))) << read_all(desktop.path("head.out"));
  EXPECT_EQ(read_all(desktop.path("head.out")).size(), 400u);
  // The session goes on; the recording's next write finds the pipe closed.
  desktop.hold_key("z");
  ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);
  ASSERT_EQ(shell.wait_for_exit(patience), std::optional<int>(0)) << shell.standard_error();
  EXPECT_EQ(read_all(desktop.path("program.status")), "2\n") << shell.standard_error();  // not death by SIGPIPE
  const std::string err = shell.standard_error();
  const auto broken = err.find("Broken pipe");
  ASSERT_NE(broken, std::string::npos) << err;
  EXPECT_EQ(err.find("Broken pipe", broken + 1), std::string::npos) << "said once: " << err;
  const auto line_start = err.rfind('\n', broken);
  const std::string line = err.substr(line_start == std::string::npos ? 0 : line_start + 1,
                                      err.find('\n', broken) - (line_start == std::string::npos ? 0 : line_start + 1));
  EXPECT_NE(line.find("/dev/stdout"), std::string::npos) << line;
  const std::string trace = read_all(outputs + "/run.jsonl");
  EXPECT_EQ(trace.rfind("{\"call\":", 0), 0u) << trace.substr(0, 40);
  EXPECT_EQ(trace.back(), '\n');
  EXPECT_NE(trace.find("\"call\":\"getch\",\"t\""), std::string::npos);  // with the keys typed
  EXPECT_EQ(names_in(outputs), std::vector<std::string>{"run.jsonl"});
}

// SDL's error texts carry what the environment names (the drivers): they are shown escaped,
// on one line, whatever bytes those hold.
TEST(WindowOutputs, SdlsErrorTextsAreShownPrintable) {
  const std::string driver = "no-such\n\x1B[31m";
  {
    Desktop desktop(Desktop::Screen::None);
    Process& program = desktop.start_program({"--mute"}, {{"SDL_VIDEODRIVER", driver}});
    EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));  // the start failure with no window
    const std::string err = program.standard_error();
    EXPECT_NE(err.find("cannot open a window: "), std::string::npos) << err;
    EXPECT_NE(err.find("no-such\\x0A\\x1B[31m"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1B'), std::string::npos) << err;
  }
  Desktop desktop;
  Process& program = desktop.start_program({"--instant"}, {{"SDL_AUDIODRIVER", driver}});
  ASSERT_NE(desktop.wait_for_window(), 0u) << program.standard_error();
  // The opening's jingle asks for the sound.
  ASSERT_TRUE(file_comes_to_hold(program.error_path(), "running without sound until there is one\n"))
      << program.standard_error();
  const std::string err = program.standard_error();  // before a sanitizer's report at exit
  EXPECT_NE(err.find("no-such\\x0A\\x1B[31m"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1B'), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
}

}  // namespace
}  // namespace window_test

// How the window front-end starts and ends: without a display, on a signal, when its window
// is closed, and when the program itself reports its graphics missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "window/desktop.h"
#include "window/sound_analysis.h"

namespace window_test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A display number with no X server behind it.
std::string dead_display() {
  for (int number = 990; number > 900; --number) {
    struct stat info {};
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (stat(socket.c_str(), &info) == 0 || stat(lock.c_str(), &info) == 0) continue;
    std::string name = ":";
    name += std::to_string(number);
    return name;
  }
  return ":999";
}

struct NoDisplayCase {
  const char* name;
  bool dead_server;  // DISPLAY names a display nobody serves; otherwise DISPLAY is unset
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, IsTheGraphicsStartFailureOnStandardOutput) {
  Desktop desktop(Desktop::Screen::None);
  const std::map<std::string, std::string> environment =
      GetParam().dead_server ? std::map<std::string, std::string>{{"DISPLAY", dead_display()}}
                             : std::map<std::string, std::string>{};
  Process& program = desktop.start_program({"--clock", "10:00:00"}, environment);
  ASSERT_EQ(program.wait_for_exit(patience), std::optional<int>(1)) << program.standard_error();
  EXPECT_EQ(lines_of(program.standard_output()),
            (std::vector<std::string>{"Startgraph:No display to open a window on"}))
      << program.standard_output();
}

INSTANTIATE_TEST_SUITE_P(Window, NoDisplay,
                         ::testing::Values(NoDisplayCase{"DisplayUnset", false}, NoDisplayCase{"NoServer", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WindowStart, MissingGraphicsHardwareIsReportedOnStandardOutputToo) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program = desktop.start_program({"--machine", "none", "--mute", "--clock", "10:00:00"});
  ASSERT_EQ(program.wait_for_exit(patience), std::optional<int>(1)) << program.standard_error();
  EXPECT_EQ(lines_of(program.standard_output()),
            (std::vector<std::string>{"Startgraph:Graphics hardware not detected"}));
}

struct SignalCase {
  const char* name;
  int signal_number;  // 0: the window is closed instead
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndedBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndedBySignal, DuringANoteEndsWithStatusOneAndSilence) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string stream = desktop.path("stream.raw");
  Process& program =
      desktop.start_program({"--instant", "--volume", "100", "--clock", "10:00:00"}, recording_environment(stream));
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();

  // Wait for the opening jingle (800 ms) to start sounding, then interrupt it.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto sounding = [&] {
    std::ifstream in(stream, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return !soundings(read_samples(bytes.str())).empty();
  };
  while (!sounding() && program.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sounding()) << "the jingle never sounded";
  if (GetParam().signal_number != 0) {
    program.send_signal(GetParam().signal_number);
  } else {
    ASSERT_TRUE(desktop.close_window(window));
  }
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1)) << program.standard_error();

  // The sound stopped with the program: the jingle was cut short.
  std::ifstream in(stream, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const auto found = soundings(read_samples(bytes.str()));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_LT(found[0].length_ms(), 800.0);
}

INSTANTIATE_TEST_SUITE_P(Window, EndedBySignal,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Hangup", SIGHUP}, SignalCase{"WindowClosed", 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WindowEnd, ClosingTheWindowEndsTheProgramWithStatusOne) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program = desktop.start_program({"--mute", "--clock", "10:00:00"});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  // Mid-show: the line art is being drawn at its period pace.
  ASSERT_TRUE(desktop.close_window(window));
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1)) << program.standard_error();
}

// The test desktop itself: a virtual display or window manager that cannot start fails the
// test at once, with what the program said on standard error, rather than a long wait later.
struct BrokenDesktopCase {
  const char* name;
  const char* broken_program;  // put first on PATH, failing as the real one can
  Desktop::Screen screen;
  const char* expected;  // in the failure's message
};

void PrintTo(const BrokenDesktopCase& c, std::ostream* out) { *out << c.name; }

class BrokenDesktop : public ::testing::TestWithParam<BrokenDesktopCase> {};

TEST_P(BrokenDesktop, FailsAtOnceWithTheProgramsOwnError) {
  const std::string bin = ::testing::TempDir() + "kp-broken-desktop-" + std::to_string(getpid());
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin + "/" + GetParam().broken_program);
    script << "#!/bin/sh\necho \"" << GetParam().name << ": no font here, says $0\" >&2\nexit 3\n";
  }
  std::filesystem::permissions(bin + "/" + GetParam().broken_program, std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "/usr/bin:/bin";
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved_tmpdir = old_tmpdir != nullptr ? old_tmpdir : "";
  setenv("TMPDIR", bin.c_str(), 1);  // the scratch directory a failed desktop keeps goes with bin
  std::string message;
  try {
    Desktop desktop(GetParam().screen);
  } catch (const std::exception& error) {
    message = error.what();
  }
  setenv("PATH", saved.c_str(), 1);
  if (saved_tmpdir.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  }
  std::filesystem::remove_all(bin);
  EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
  EXPECT_NE(message.find(std::string(GetParam().name) + ": no font here, says " + bin), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Window, BrokenDesktop,
                         ::testing::Values(BrokenDesktopCase{"DisplayServer", "Xvfb", Desktop::Screen::Bare,
                                                             "virtual display did not start: Xvfb exited"},
                                           BrokenDesktopCase{"WindowManager", "evilwm",
                                                             Desktop::Screen::WithWindowManager,
                                                             "window manager (evilwm) exited at once with status 3"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace window_test

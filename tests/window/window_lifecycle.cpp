// How the window front-end starts and ends: without a display, on a signal, when its window
// is closed or destroyed, and when the program itself reports its graphics missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/program_run.h"
#include "support/subprocess.h"
#include "window/desktop.h"
#include "window/screens.h"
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

// Standard error without the list of suppressions that LeakSanitizer prints at exit, after
// whatever else was said (a leak's report comes before it, and stays).
std::string without_suppressions_used(const std::string& err) {
#ifdef KP_SANITIZED
  const std::size_t at = err.find("-----------------------------------------------------\nSuppressions used:\n");
  if (at != std::string::npos) return err.substr(0, at);
#endif
  return err;
}

// Another client destroys the window outright (xdotool windowclose): the window ends as one
// closed by the window manager does, whatever it was doing and in every mode, with its outputs
// written and nothing from Xlib on standard error.
struct DestroyedCase {
  const char* name;
  Desktop::Screen screen;
  std::vector<std::string> options;
  enum class Until { ShowDrawing, Title, LetterShown } until;
  Placement at;
};

void PrintTo(const DestroyedCase& c, std::ostream* out) { *out << c.name; }

class WindowDestroyed : public ::testing::TestWithParam<DestroyedCase> {};

TEST_P(WindowDestroyed, EndsAsAClosedWindowWithItsOutputsWritten) {
  const DestroyedCase& c = GetParam();
  Desktop desktop(c.screen);
  ASSERT_FALSE(desktop.display().empty());
  const std::string trace_path = desktop.path("run.jsonl");
  const std::string session_path = desktop.path("session.txt");
  { std::ofstream(trace_path) << "old"; }
  std::vector<std::string> arguments = {"--mute",   "--clock",  "10:00:00",  "--trace",
                                        trace_path, "--record", session_path};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  Process& program = desktop.start_program(arguments);
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(file_comes_to_hold(session_path, "# options:"));
  switch (c.until) {
    case DestroyedCase::Until::ShowDrawing: break;  // the line art takes seconds at the period pace
    case DestroyedCase::Until::Title:
      ASSERT_TRUE(
          shows_title(desktop.picture_when(window, [&](const Picture& p) { return shows_title(p, c.at); }), c.at));
      break;
    case DestroyedCase::Until::LetterShown: {
      ASSERT_TRUE(go_to_practice(desktop, window, c.at));
      desktop.hold_key("a");
      const std::vector<uint32_t> a_shown = test::run_keys("SPACE A").screen();
      const Picture shot = desktop.picture_when(
          window, [&](const Picture& p) { return mismatches(p, a_shown, 2, c.at.left, c.at.top) == 0; });
      ASSERT_EQ(mismatches(shot, a_shown, 2, c.at.left, c.at.top), 0) << "A never shown";
      break;
    }
  }
  ASSERT_TRUE(desktop.xdotool({"windowclose", std::to_string(window)}).has_value());
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
  // Nothing on standard error but, in the kiosk mode, the child lock's state.
  const bool kiosk = std::find(c.options.begin(), c.options.end(), "--kiosk") != c.options.end();
  EXPECT_EQ(without_suppressions_used(program.standard_error()),
            kiosk ? "keyboard-practice: child lock on: hold ESC for 3 seconds to end\n" : "");

  const std::string trace = test::read_file(trace_path);
  ASSERT_EQ(trace.rfind("{\"call\":", 0), 0u) << trace.substr(0, 40);
  EXPECT_EQ(trace.substr(trace.size() - 2), "}\n");
  if (c.until == DestroyedCase::Until::LetterShown) {
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(\{"call":"getch","t":[0-9.]+,"result":97\})"))) << "no A taken";
  }
  const std::string session = test::read_file(session_path);
  EXPECT_EQ(session.substr(session.rfind("# end:")), "# end: the window was closed\n") << session;
  // The session replays up to where the window went, and its keys run out there.
  const test::CommandResult replay =
      test::run_program_binary({"--headless", "--script", session_path}, desktop.directory());
  EXPECT_EQ(replay.status, 3) << replay.err;
}

constexpr Placement full_screen_twice{2, 2, 0, 112};  // a 1280 x 1024 screen's letterbox

INSTANTIATE_TEST_SUITE_P(
    Window, WindowDestroyed,
    ::testing::Values(
        DestroyedCase{"DuringTheShow", Desktop::Screen::Bare, {}, DestroyedCase::Until::ShowDrawing, twice},
        DestroyedCase{"OnTheTitle", Desktop::Screen::Bare, {"--instant"}, DestroyedCase::Until::Title, twice},
        DestroyedCase{"InPractice", Desktop::Screen::Bare, {"--instant"}, DestroyedCase::Until::LetterShown, twice},
        DestroyedCase{"FullScreenUnderAWindowManager",
                      Desktop::Screen::WithWindowManager,
                      {"--instant", "--fullscreen"},
                      DestroyedCase::Until::LetterShown,
                      full_screen_twice},
        DestroyedCase{"KioskUnderAWindowManager",
                      Desktop::Screen::WithWindowManager,
                      {"--instant", "--kiosk"},
                      DestroyedCase::Until::Title,
                      full_screen_twice}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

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

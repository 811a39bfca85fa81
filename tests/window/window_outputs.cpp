// The window's outputs when something goes wrong: a trace onto a full device, and the display
// dying under the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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
  ASSERT_TRUE(file_comes_to_hold(program.error_path(), "running without sound\n")) << program.standard_error();
  const std::string err = program.standard_error();  // before a sanitizer's report at exit
  EXPECT_NE(err.find("no-such\\x0A\\x1B[31m"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1B'), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
}

}  // namespace
}  // namespace window_test

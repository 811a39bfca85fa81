// The window's conventions for a desktop user: its title, where F12 puts its pictures and
// what the title says about them, and a magnification that the display cannot hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "window/desktop.h"
#include "window/screens.h"

namespace window_test {
namespace {

// The title of a window run without mode options. The screenshot tests wait for it to come back
// after a message, by comparing whole strings, so it has to stay word for word the same as the
// "Plain" case's title further down.
const std::string hint = "Keyboard practice: any key starts, letters and keypad digits play, ESC ends";

// Gives an empty string when xdotool fails, which title_when treats as one more title that may not
// satisfy its test, so it simply asks again. The newline xdotool prints after the name is dropped
// because callers compare for equality.
std::string window_name(Desktop& desktop, unsigned long window) {
  auto name = desktop.xdotool({"getwindowname", std::to_string(window)});
  if (!name) return {};
  if (!name->empty() && name->back() == '\n') name->pop_back();
  return *name;
}

// Waits until the window's title satisfies a test; the last title read.
std::string title_when(Desktop& desktop, unsigned long window, const std::function<bool(const std::string&)>& test,
                       std::chrono::milliseconds timeout = patience) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string title;
  // The title is read and tested before the clock is looked at, so there is at least one read
  // however short the timeout. On a timeout the last title comes back unsatisfying, which is why
  // callers check the result again and can print it.
  while (!test(title = window_name(desktop, window)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  return title;
}

// Creates the folders above the file first, so a case can write home/.config/user-dirs.dirs into
// an otherwise bare home. A file already there is replaced.
void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// The picture's path in a title "Saved FOLDER/keyboard-practice-YYYY-MM-DD-HH-MM-SS[-N].png",
// or "" when the title is not that.
std::string saved_path(const std::string& title, const std::string& folder) {
  const std::string start = "Saved " + folder + "/keyboard-practice-";
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check. The size check keeps size() - 4 from wrapping round on a short title.
  if (title.rfind(start, 0) != 0 || title.size() < 4 || title.substr(title.size() - 4) != ".png") return {};
  // The length cannot go below zero: the start ends in "-", so the four characters of ".png"
  // cannot overlap it in a title that passed the checks above. The shortest such title leaves an
  // empty stamp, which the size check below refuses.
  const std::string stamp = title.substr(start.size(), title.size() - 4 - start.size());
  const std::string shape = "NNNN-NN-NN-NN-NN-NN";
  if (stamp.size() < shape.size()) return {};
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    // The shape covers the 19 characters of date and time. Past it, index 19 has to be the dash
    // and the later ones digits: in "2024-01-02-10-00-00-2" the dash before the last 2 is at index
    // 19 and the 2 at index 20.
    const bool wanted_digit = i >= shape.size() ? i > shape.size() : shape[i] == 'N';
    if (digit != wanted_digit || (!digit && stamp[i] != '-')) return {};
  }
  // Drops "Saved ", six characters, and leaves the full path that is_png can open.
  return title.substr(6);
}

// Compares the eight-byte signature that starts a PNG file; the rest of the picture is not
// decoded. A missing file or one shorter than eight bytes leaves the stream failed, so the result
// is false.
bool is_png(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string head(8, '\0');
  file.read(head.data(), 8);
  return file && head == std::string("\x89PNG\r\n\x1a\n", 8);
}

TEST(WindowTitle, SaysWhatToDoInEveryPhase) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  Process& program = desktop.start_program({"--instant", "--mute", "--clock", "10:00:00"});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  EXPECT_EQ(title_when(desktop, window, [](const std::string& t) { return t == hint; }), hint);
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  // Read once, without waiting: the title should be the same in practice as on the title screen,
  // so there is no change to wait for.
  EXPECT_EQ(window_name(desktop, window), hint);
  program.send_signal(SIGTERM);
  // Status 1 means the program caught the signal and ended by itself. A process killed outright by
  // a signal is reported as 128 plus its number, which would be 143 for SIGTERM.
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
}

// One mode: the options are added to the arguments that the cases share, and the title must match
// as a whole. The name becomes the end of the test's name, so it may hold only characters
// GoogleTest accepts there.
struct TitleCase {
  const char* name;
  std::vector<std::string> options;
  const char* title;
};

// GoogleTest finds this by the argument's type, so it has to stay in the type's namespace. Without
// it a failure would show the parameter as raw bytes.
void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }

class WindowTitleInMode : public ::testing::TestWithParam<TitleCase> {};

// What ends the toy, and which digits play, as the mode has it.
TEST_P(WindowTitleInMode, SaysWhatEndsTheToyAndWhatPlays) {
  Desktop desktop(Desktop::Screen::WithWindowManager);
  ASSERT_FALSE(desktop.display().empty());
  std::vector<std::string> arguments = {"--instant", "--mute", "--clock", "10:00:00"};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  Process& program = desktop.start_program(arguments);
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  const std::string expected = GetParam().title;
  EXPECT_EQ(title_when(desktop, window, [&](const std::string& t) { return t == expected; }), expected);
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
}

// The four combinations of the two options: --kiosk changes only how the toy ends,
// --digits-as-keypad only which digits play, and the last case shows that both changes appear
// together.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowTitleInMode,
    ::testing::Values(
        TitleCase{"Plain", {}, "Keyboard practice: any key starts, letters and keypad digits play, ESC ends"},
        TitleCase{"Kiosk",
                  {"--kiosk"},
                  "Keyboard practice: any key starts, letters and keypad digits play, hold ESC for 3 seconds to end"},
        TitleCase{"DigitsAsKeypad",
                  {"--digits-as-keypad"},
                  "Keyboard practice: any key starts, letters and digits play, ESC ends"},
        TitleCase{"KioskWithDigitsAsKeypad",
                  {"--kiosk", "--digits-as-keypad"},
                  "Keyboard practice: any key starts, letters and digits play, hold ESC for 3 seconds to end"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct PicturesCase {
  const char* name;
  // Sets up the scratch home folder (and XDG_CONFIG_HOME); returns the folder the pictures
  // must go to.
  std::function<std::string(const std::string& home, std::map<std::string, std::string>& environment)> prepare;
};

void PrintTo(const PicturesCase& c, std::ostream* out) { *out << c.name; }

class WindowScreenshot : public ::testing::TestWithParam<PicturesCase> {};

TEST_P(WindowScreenshot, F12SavesInThePicturesFolderAndTheTitleSaysWhereForAWhile) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string home = desktop.path("home");
  std::filesystem::create_directories(home);
  std::map<std::string, std::string> environment{{"HOME", home}, {"XDG_CONFIG_HOME", ""}};
  // Has to run before the program starts: it lays out the folders and may change the environment,
  // which it takes by reference and which is handed over on the next line.
  const std::string folder = GetParam().prepare(home, environment);
  Process& program = desktop.start_program({"--instant", "--mute", "--clock", "10:00:00"}, environment);
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(shows_title(desktop.picture_when(window, [](const Picture& p) { return shows_title(p, twice); }), twice));

  // Twice, most likely within one second: two pictures under two names.
  std::vector<std::string> saved;
  for (int press = 0; press < 2; ++press) {
    desktop.hold_key("F12", 50ms);
    // The first picture's message may still be on the title at the second press. Skipping paths
    // already in the list keeps that old title from being taken for the new picture's.
    const std::string title = title_when(desktop, window, [&](const std::string& t) {
      const std::string path = saved_path(t, folder);
      return !path.empty() && std::find(saved.begin(), saved.end(), path) == saved.end();
    });
    ASSERT_NE(saved_path(title, folder), "") << title << "\n" << program.standard_error();
    saved.push_back(saved_path(title, folder));
    EXPECT_TRUE(is_png(saved.back())) << saved.back();
  }
  EXPECT_NE(saved[0], saved[1]);
  EXPECT_NE(program.standard_error().find("screenshot saved to " + saved[1]), std::string::npos)
      << program.standard_error();
  // The message goes, the usual title comes back, and the program goes on.
  EXPECT_EQ(title_when(desktop, window, [](const std::string& t) { return t == hint; }), hint);
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
}

INSTANTIATE_TEST_SUITE_P(Window, WindowScreenshot,
                         ::testing::Values(
                             PicturesCase{"UserDirsFile",
                                          [](const std::string& home, std::map<std::string, std::string>&) {
                                            // The file names Bilder through $HOME, which the
                                            // program must expand. Pictures exists as well, so a
                                            // program that ignored the file would save there and
                                            // the title would not match.
                                            write_text(home + "/.config/user-dirs.dirs",
                                                       "# a user's folders\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
                                            std::filesystem::create_directories(home + "/Bilder");
                                            std::filesystem::create_directories(home + "/Pictures");  // not this one
                                            return home + "/Bilder";
                                          }},
                             PicturesCase{
                                 "UserDirsFileInXdgConfigHome",
                                 [](const std::string& home, std::map<std::string, std::string>& environment) {
                                   const std::string config = home + "/elsewhere";
                                   // An absolute path this time, not one through $HOME. The file
                                   // in ~/.config names another folder, so reading it in place of
                                   // the one under XDG_CONFIG_HOME makes the case fail.
                                   write_text(config + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + home + "/Photos\"\n");
                                   write_text(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Wrong\"\n");
                                   std::filesystem::create_directories(home + "/Photos");
                                   environment["XDG_CONFIG_HOME"] = config;
                                   return home + "/Photos";
                                 }},
                             PicturesCase{"PicturesInHome",
                                          [](const std::string& home, std::map<std::string, std::string>&) {
                                            // A user-dirs file that is there but has no pictures
                                            // entry: the program should go on to ~/Pictures, not
                                            // stop at the file.
                                            write_text(home + "/.config/user-dirs.dirs",
                                                       "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
                                            std::filesystem::create_directories(home + "/Pictures");
                                            return home + "/Pictures";
                                          }},
                             PicturesCase{"WorkingFolder",
                                          [](const std::string& home, std::map<std::string, std::string>&) {
                                            // No user-dirs file and no ~/Pictures: the working folder, the scratch
                                            // directory.
                                            return std::filesystem::path(home).parent_path().string();
                                          }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WindowScreenshot, UnwritablePicturesFolderIsSaidOnTheTitleAndTheProgramGoesOn) {
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  const std::string home = desktop.path("home");
  // A file where the folder should be: no one, root included, can write into it.
  write_text(home + "/not-a-folder", "");
  write_text(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/not-a-folder\"\n");
  Process& program =
      desktop.start_program({"--instant", "--mute", "--clock", "10:00:00"}, {{"HOME", home}, {"XDG_CONFIG_HOME", ""}});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  ASSERT_TRUE(shows_title(desktop.picture_when(window, [](const Picture& p) { return shows_title(p, twice); }), twice));

  desktop.hold_key("F12", 50ms);
  // The title and standard error carry the same message but for the first letter, a capital on the
  // title only, so the two checks look for different text.
  const std::string title =
      title_when(desktop, window, [](const std::string& t) { return t.rfind("Screenshot not saved: ", 0) == 0; });
  EXPECT_EQ(title.rfind("Screenshot not saved: ", 0), 0u) << title;
  EXPECT_NE(title.find(home + "/not-a-folder/keyboard-practice-"), std::string::npos) << title;
  // The system's text for ENOTDIR, the error for opening a path that goes through a regular file.
  EXPECT_NE(title.find("Not a directory"), std::string::npos) << "the reason: " << title;
  EXPECT_NE(program.standard_error().find("screenshot not saved: "), std::string::npos) << program.standard_error();
  EXPECT_EQ(title_when(desktop, window, [](const std::string& t) { return t == hint; }), hint);
  ASSERT_TRUE(go_to_practice(desktop, window, twice));
  EXPECT_EQ(desktop.hold_escape_until_exit(), std::optional<int>(1)) << program.standard_error();
}

struct ScaleCase {
  const char* name;
  std::vector<std::string> options;
  int width;
  int height;
  Placement at;
  const char* says;  // the line on standard error, or "" for none
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

// For 4:3 the 640 x 400 picture is stretched more down than across: 640 * 2 = 1280 and 400 * 2.4 =
// 960.
constexpr Placement tall_twice{2, 2.4, 0, 0};

class WindowScale : public ::testing::TestWithParam<ScaleCase> {};

// On a 1280 x 1024 desktop (976 pixels tall once a title bar is allowed for).
TEST_P(WindowScale, OpensAtTheLargestWholeScaleThatFits) {
  const ScaleCase& c = GetParam();
  Desktop desktop;
  ASSERT_FALSE(desktop.display().empty());
  std::vector<std::string> options{"--instant", "--mute", "--clock", "10:00:00"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  Process& program = desktop.start_program(options);
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0u) << program.standard_error();
  // The size is compared before the content, so a picture of another size is never matched against
  // the title screen. The separate checks below then tell a wrong size from a wrong picture.
  const Picture shot = desktop.picture_when(
      window, [&](const Picture& p) { return p.width == c.width && p.height == c.height && shows_title(p, c.at); });
  EXPECT_EQ(shot.width, c.width);
  EXPECT_EQ(shot.height, c.height);
  EXPECT_TRUE(shows_title(shot, c.at));
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait_for_exit(patience), std::optional<int>(1));
  // Read only after the program has ended, so that the checks for a missing or repeated line see
  // all it wrote.
  const std::string errors = program.standard_error();
  if (*c.says == '\0') {
    EXPECT_EQ(errors.find("--scale"), std::string::npos) << errors;
  } else {
    // One line of the program's own says so (a sanitizer's report may follow it).
    const std::size_t at = errors.find(c.says);
    ASSERT_NE(at, std::string::npos) << errors;
    const std::size_t line_start = errors.rfind('\n', at);
    const std::size_t line_end = errors.find('\n', at);
    // The line starts after the newline before the match, or at 0 when it is the first line. 19 is
    // the length of "keyboard-practice: ".
    EXPECT_EQ(errors.substr(line_start == std::string::npos ? 0 : line_start + 1, 19), "keyboard-practice: ") << errors;
    EXPECT_NE(line_end, std::string::npos) << errors;
    // With no newline after the match this search would start at npos and find nothing, passing
    // for no reason; the check above rules that out.
    EXPECT_EQ(errors.find("keyboard-practice:", line_end), std::string::npos) << "one line only: " << errors;
  }
}

// Scale 5 needs 3200 x 2000 and scale 3 is already 1920 wide, so both fall back to 2 and say so.
// At 2 the 4:3 window is 960 tall, just within the 976 allowed. The last two cases get the same
// sizes without a message.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowScale,
    ::testing::Values(ScaleCase{"TooLarge",
                                {"--scale", "5"},
                                1280,
                                800,
                                twice,
                                "--scale 5 (3200 x 2000) does not fit the display's 1280 x 1024; using --scale 2"},
                      ScaleCase{
                          "TooLargeFourThree", {"--scale=3", "--aspect=4:3"}, 1280, 960, tall_twice, "using --scale 2"},
                      ScaleCase{"FourThreeWithoutScale", {"--aspect", "4:3"}, 1280, 960, tall_twice, ""},
                      ScaleCase{"FitsAsAsked", {"--scale", "2"}, 1280, 800, twice, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace window_test

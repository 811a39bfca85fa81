// The program as a user runs it from a shell: its options, its errors for bad input, and
// what a headless run leaves behind.
#include "host/command_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support/subprocess.h"

namespace {

using test::file_exists;
using test::run_program_binary;

// Counts line ends, not lines: text without a closing newline gives 0 and "a\nb" gives 1. A test
// that wants exactly one therefore also requires a message to end its line.
int count_lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Googletest builds a new fixture object for each TEST_F and runs SetUp before the body, so dir is
// set by the time path or write is called. The directory has to start empty, since one test below
// compares its whole listing with the expected outputs.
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

// Each row runs the real binary and must fail the same way: status 2, one line on standard error,
// nothing on standard output and no trace file. The last check is what shows that the refusal
// comes before the run.
TEST_F(CommandLine, BadInputGivesOneLineNamingWhereAndStatus2BeforeAnythingIsWritten) {
  // Comments and blank lines count towards the number in the message. Both bad.txt and unknown.txt
  // go wrong on the third line, so a reader that skipped such lines without counting them would
  // report 2.
  write("bad.txt", "tap A\n# a comment\nwait soon\n");
  write("unknown.txt", "tap A\n\ntap A+NOPE\n");
  write("verb.txt", "press A\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  // Bytes that could break the line are expected as \xHH, which keeps the message at one line
  // whatever the argument holds: a clock value of 1, newline, 2 begins '1\x0A2. The row with
  // SPACE, a newline and A shows that a newline parts two keys, as only the second is named.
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
      {{"--keys", "A"}, "option --keys: needs --headless"},
      {{"--headless", "--trace", ""}, "option --trace: needs a file name"},
      {{"--headless", "--script", ""}, "option --script: needs a file name"},
      {{"--headless", "--wav="}, "option --wav: needs a file name"},
      {{"--screenshot", ""}, "option --screenshot: needs a file name"},  // never starts the window
      {{"--headless", "--mute"}, "option --mute: only for the window"},
      {{"--headless", "--clock", "1\n2\r\x1b[31m"}, "option --clock: '1\\x0A2\\x0D\\x1B[31m'"},
      {{"--headless", "--machine", std::string(100000, 'x')}, "option --machine: 'xxx"},
      {{"--headless", std::string("--\n\x7f")}, "option --\\x0A\\x7F: unknown option"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // A usable trace name goes last on each command line. The row with an empty --trace is
    // therefore refused only if the parser judges each value as it comes, not just the last one
    // given.
    arguments.insert(arguments.end(), {"--trace", path("trace.jsonl")});
    const auto result = run_program_binary(arguments);
    EXPECT_EQ(result.status, 2) << c.says;
    EXPECT_EQ(count_lines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << c.says;
    EXPECT_FALSE(file_exists(path("trace.jsonl"))) << c.says;  // nothing half-written
  }
}

// A value of 100000 digits has to be refused in less than 400 bytes. The three bytes searched for
// are the UTF-8 form of the ellipsis, so a message that merely stops short fails too.
TEST_F(CommandLine, LongValuesInMessagesAreCutShort) {
  const auto result = run_program_binary({"--headless", "--volume", std::string(100000, '9')});
  EXPECT_EQ(result.status, 2);
  EXPECT_LT(result.err.size(), 400u) << result.err.substr(0, 400);
  EXPECT_NE(result.err.find("\xE2\x80\xA6"), std::string::npos) << "cut with an ellipsis: " << result.err;
}

// Runs the program with its standard output into `output` (a path such as /dev/full);
// its exit status and standard error.
std::pair<int, std::string> run_with_output_to(const std::vector<std::string>& arguments, const std::string& output,
                                               const std::string& error_file) {
  std::vector<std::string> argv_strings{KP_EXECUTABLE};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers are taken only once argv_strings is complete: adding to the vector can move its
  // strings, and an earlier pointer would then dangle. The list ends with a null pointer, as
  // posix_spawn requires.
  for (std::string& argument : argv_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY, 0);
  // O_TRUNC matters because the caller gives the same error file to several runs; without it, the
  // tail of a longer earlier message could stay behind and upset the line count.
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, "cannot start the program"};
  int status = 0;
  waitpid(pid, &status, 0);
  // A run ended by a signal is reported as 128 plus its number, as shells do: signal 11 gives 139,
  // which cannot pass for the expected 2. The error file is read after waitpid, when the child has
  // finished writing.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), test::read_file(error_file)};
}

TEST_F(CommandLine, TextThatCannotBeWrittenEndsWithAWriteError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--help", "--list-keys", "--version"}) {
    const auto [status, err] = run_with_output_to({option}, "/dev/full", path("err.txt"));
    EXPECT_EQ(status, 2) << option;
    EXPECT_EQ(count_lines(err), 1) << option << ": " << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << option << ": " << err;
  }
  // Into a file that takes it, the same text ends with status 0.
  const auto [status, err] = run_with_output_to({"--help"}, "/dev/null", path("err.txt"));
  EXPECT_EQ(status, 0) << err;
}

TEST(CommandLineVersion, PrintsTheNameAndVersion) {
  const auto result = run_program_binary({"--version"});
  EXPECT_EQ(result.status, 0);
  // "keyboard-practice 1.2.3": three numbers after the name.
  const std::string name = "keyboard-practice ";
  // rfind with position 0 can match only at the start, which makes it a prefix test; other tests
  // here use it the same way. It is an ASSERT because the substr below needs the prefix to be
  // there.
  ASSERT_EQ(result.out.rfind(name, 0), 0u) << result.out;
  ASSERT_EQ(result.out.back(), '\n') << result.out;
  // Drops the name in front and the newline at the end. For "keyboard-practice 1.2.3\n" that
  // leaves 24 - 18 - 1 = 5 characters, "1.2.3".
  const std::string version = result.out.substr(name.size(), result.out.size() - name.size() - 1);
  // Together these checks pin the form: two dots, nothing but digits and dots, and no dot first,
  // last or next to another leave exactly three non-empty numbers. Their values are left open, so
  // a new release does not break the test.
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  EXPECT_TRUE(!version.empty() && version.front() != '.' && version.back() != '.' &&
              version.find("..") == std::string::npos)
      << version;
  EXPECT_EQ(result.err, "");
}

// The parser alone: each case is a command line and either the option its one-line error
// names or what the options hold.
TEST(CommandLineParser, TakesBothValueFormsAndRefusesOptionsOfTheOtherFrontEnd) {
  using host::Options;
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // "" when the line is accepted
    std::function<bool(const Options&)> holds = [](const Options&) { return true; };
  };
  // A value after "=" runs to the end of the argument, so "--trace=t=1.jsonl" keeps its second
  // "=". An option that wants a value takes the next argument even if it looks like an option, so
  // "--keys --mute" sets the keys and leaves mute off. Scale 0 means not given, as accepted values
  // start at 1. Times are seconds since midnight: 10:00:01 is 10 * 3600 + 1 = 36001.
  const Case cases[] = {
      {{}, "", [](const Options& o) { return !o.headless && o.scale == 0 && o.volume == 80; }},
      {{"--scale=3", "--volume=0", "--aspect=4:3"},
       "",
       [](const Options& o) { return o.scale == 3 && o.volume == 0 && o.aspect_4_3; }},
      {{"--scale", "3", "--scale=5"}, "", [](const Options& o) { return o.scale == 5; }},  // the last one counts
      {{"--headless", "--keys=A+B ESC", "--trace=t=1.jsonl", "--clock=10:00:01"},
       "",
       [](const Options& o) {
         return o.keys == "A+B ESC" && o.trace_path == "t=1.jsonl" && o.clock_start_seconds == 36001;
       }},
      {{"--headless", "--keys", "--mute"}, "", [](const Options& o) { return o.keys == "--mute" && !o.mute; }},
      {{"--headless", "--keys="}, "", [](const Options& o) { return o.headless && o.keys.empty(); }},
      {{"--headless", "--script", "s.txt", "--screenshot=s.png", "--wav", "s.wav", "--real-time"},
       "",
       [](const Options& o) {
         return o.script_path == "s.txt" && o.screenshot_path == "s.png" && o.wav_path == "s.wav" && o.real_time;
       }},
      {{"--fullscreen", "--instant", "--mute", "--machine=8", "--trace", "w.jsonl"},
       "",
       [](const Options& o) {
         return o.fullscreen && o.instant && o.mute && o.graphics == machine::GraphicsHardware::Colour8 &&
                o.trace_path == "w.jsonl";
       }},
      {{"--digits-as-keypad"}, "", [](const Options& o) { return o.digits_as_keypad; }},
      {{}, "", [](const Options& o) { return !o.digits_as_keypad && !o.kiosk; }},
      {{"--kiosk", "--digits-as-keypad"}, "", [](const Options& o) { return o.kiosk && o.digits_as_keypad; }},
      {{"--record=s.txt"}, "", [](const Options& o) { return o.record_path == "s.txt"; }},
      {{"--headless", "--paced"}, "", [](const Options& o) { return o.paced; }},
      {{"--version"}, "", [](const Options& o) { return o.version; }},
      // --help and --version answer whatever else is given.
      {{"--keys", "A", "--help"}, "", [](const Options& o) { return o.help; }},
      {{"--headless", "--scale", "2", "--version"}, "", [](const Options& o) { return o.version; }},
      {{"--scale"}, "option --scale: needs a value"},
      {{"--scale=0"}, "option --scale: '0' is not a whole number from 1 to 16"},
      {{"--scale=17"}, "option --scale: '17' is not"},
      {{"--volume=101"}, "option --volume: '101' is not"},
      {{"--volume", "5x"}, "option --volume: '5x' is not"},
      {{"--aspect=16:9"}, "option --aspect: '16:9' is not 4:3 or 1:1"},
      {{"--clock=24:00:00"}, "option --clock: '24:00:00' is not a time HH:MM:SS"},
      {{"--mute=yes"}, "option --mute: takes no value"},
      {{"--headless="}, "option --headless: takes no value"},
      {{"--nope=3"}, "option --nope: unknown option"},
      {{"-x"}, "option -x: unknown option"},
      {{"file.txt"}, "unexpected argument 'file.txt'"},
      {{"--trace="}, "option --trace: needs a file name"},
      {{"--trace", ""}, "option --trace: needs a file name"},
      {{"--headless", "--script="}, "option --script: needs a file name"},
      {{"--headless", "--screenshot", ""}, "option --screenshot: needs a file name"},
      {{"--headless", "--wav", ""}, "option --wav: needs a file name"},
      {{"--keys", "A"}, "option --keys: needs --headless"},
      {{"--real-time"}, "option --real-time: needs --headless"},
      {{"--wav", "x.wav", "--screenshot", "x.png"}, "option --wav: needs --headless"},
      {{"--headless", "--mute"}, "option --mute: only for the window, not with --headless"},
      {{"--volume", "5", "--headless"}, "option --volume: only for the window"},
      {{"--headless", "--scale=2"}, "option --scale: only for the window"},
      {{"--headless", "--fullscreen"}, "option --fullscreen: only for the window"},
      {{"--headless", "--aspect", "1:1"}, "option --aspect: only for the window"},
      {{"--headless", "--instant"}, "option --instant: only for the window"},
      {{"--headless", "--digits-as-keypad"}, "option --digits-as-keypad: only for the window"},
      {{"--digits-as-keypad=1"}, "option --digits-as-keypad: takes no value"},
      {{"--headless", "--kiosk"}, "option --kiosk: only for the window"},
      {{"--headless", "--record", "s.txt"}, "option --record: only for the window"},
      {{"--record="}, "option --record: needs a file name"},
      {{"--paced"}, "option --paced: needs --headless"},
      {{"--headless", "--keys", "A", "--script", "s.txt"}, "option --keys: give either --keys or --script"},
      {{"--headless", "--keys=", "--script", "s.txt"}, "option --keys: give either --keys or --script"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += " [" + argument + "]";
    // Whether an option fits the front end can be judged only after the whole line is read:
    // "--volume 5 --headless" is refused although --headless comes last, and "--keys A --help" is
    // accepted although "--keys A" alone is not.
    const host::ParseResult result = host::parse_command_line(c.arguments);
    if (c.error.empty()) {
      EXPECT_EQ(result.error, "") << line;
      EXPECT_TRUE(c.holds(result.options)) << line;
    } else {
      // Only the beginning has to match, so rows may leave out the rest of a long message. The row
      // with --wav and --screenshot also fixes which option is named when both lack --headless:
      // the first.
      EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << line << " gave: " << result.error;
      EXPECT_EQ(result.error.find('\n'), std::string::npos) << line;
    }
  }
}

// The page's URL, leniently: each case is a query string, what the options hold, and the
// notices, every one of them, in order.
TEST(PageOptionsParser, TakesTheLastValueOfANameAndGivesANoticeAndTheDefaultForABadOne) {
  using host::PageOptions;
  const std::string names = "(clock, machine, instant, mute, volume, aspect, trace, kiosk, digits-as-keypad, record)";
  // The name is put in as it should be shown, so rows pass it already escaped: \x0A for a decoded
  // newline, and two quotes for the empty name in "&=5".
  const auto unknown = [&](const std::string& name) {
    return name + ": not an option " + names + "; using the default";
  };
  const std::string volume_500 = R"(volume: "500" is not a whole number from 0 to 100; using the default)";
  struct Case {
    std::string query;
    std::vector<std::string> notices;
    std::function<bool(const PageOptions&)> holds;
  };
  // Looks at all ten settings the page can give, so a row that ends in defaults also shows that a
  // bad value did not disturb another option.
  const auto defaults = [](const PageOptions& p) {
    const host::Options& o = p.options;
    return !o.clock_start_seconds && o.graphics == machine::GraphicsHardware::Colour16 && !o.instant && !o.mute &&
           o.volume == 80 && !o.aspect_4_3 && !o.kiosk && !o.digits_as_keypad && !p.trace && !p.record;
  };
  // Notices follow the order of the query, as the row with volume, machine and clock shows, and an
  // unknown name that comes three times gives one notice. Percent codes are decoded in names too:
  // %6D is "m", so "%6Dute" sets mute. A "+" becomes a space, so "4:3+" is refused for the space
  // at its end.
  const Case cases[] = {
      {"", {}, defaults},
      {"?", {}, defaults},
      {"?&&", {}, defaults},
      {"?clock=10:00:01&machine=8&instant&mute&volume=30&aspect=4:3&trace&kiosk&digits-as-keypad&record",
       {},
       [](const PageOptions& p) {
         const host::Options& o = p.options;
         return o.clock_start_seconds == 36001 && o.graphics == machine::GraphicsHardware::Colour8 && o.instant &&
                o.mute && o.volume == 30 && o.aspect_4_3 && o.kiosk && o.digits_as_keypad && p.trace && p.record;
       }},
      {"clock=23:59:59&machine=none",
       {},
       [](const PageOptions& p) {
         return p.options.clock_start_seconds == 86399 && p.options.graphics == machine::GraphicsHardware::None;
       }},
      // The last value decides, a bad one too: then the default, never the earlier value.
      {"?volume=50&volume=500", {volume_500}, [](const PageOptions& p) { return p.options.volume == 80; }},
      {"?volume=500&volume=50", {}, [](const PageOptions& p) { return p.options.volume == 50; }},
      {"?mute&mute=0", {}, [](const PageOptions& p) { return !p.options.mute; }},
      {"?mute=off&mute", {}, [](const PageOptions& p) { return p.options.mute; }},
      {"?clock=10:00:00&clock=bad",
       {R"(clock: "bad" is not a time HH:MM:SS; using the default)"},
       [](const PageOptions& p) { return !p.options.clock_start_seconds; }},
      {"?aspect=4:3&aspect=1:1", {}, [](const PageOptions& p) { return !p.options.aspect_4_3; }},
      {"?record&trace&record=no&trace=yes", {}, [](const PageOptions& p) { return p.trace && !p.record; }},
      // Flags: alone, empty, or a word.
      {"?instant=&mute=1&kiosk=TRUE&digits-as-keypad=Yes&trace=on",
       {},
       [](const PageOptions& p) {
         return p.options.instant && p.options.mute && p.options.kiosk && p.options.digits_as_keypad && p.trace;
       }},
      {"?instant=0&mute=false&kiosk=no&digits-as-keypad=OFF&record=0", {}, defaults},
      {"?mute=please",
       {R"(mute: "please" is not on or off (1 0 true false yes no on off); using the default)"},
       defaults},
      {"?trace=out.jsonl",
       {R"(trace: "out.jsonl" is not on or off (1 0 true false yes no on off); using the default)"},
       defaults},
      // Values the command line refuses, each with the command line's reason.
      {"?clock=24:00:00&machine=4&volume=-1&aspect=16:9",
       {R"(clock: "24:00:00" is not a time HH:MM:SS; using the default)",
        R"(machine: "4" is not 16, 8 or none; using the default)",
        R"(volume: "-1" is not a whole number from 0 to 100; using the default)",
        R"(aspect: "16:9" is not 4:3 or 1:1; using the default)"},
       defaults},
      {"?clock", {R"(clock: "" is not a time HH:MM:SS; using the default)"}, defaults},
      // Percent-encoding and '+', in names and values; a stray '%' stays as it is.
      {"?clock=10%3A00%3a02&%6Dute",
       {},
       [](const PageOptions& p) { return p.options.clock_start_seconds == 36002 && p.options.mute; }},
      {"?aspect=4:3+", {R"(aspect: "4:3 " is not 4:3 or 1:1; using the default)"}, defaults},
      {"?volume=5%&machine=%zz&clock=%0A%1b",
       {R"(volume: "5%" is not a whole number from 0 to 100; using the default)",
        R"(machine: "%zz" is not 16, 8 or none; using the default)",
        R"(clock: "\x0A\x1B" is not a time HH:MM:SS; using the default)"},
       defaults},
      // Names the page does not take, the command line's own among them.
      {"?colour=red&x&x=2&x", {unknown("colour"), unknown("x")}, defaults},
      {"?scale=2&headless&--mute&=5",
       {unknown("scale"), unknown("headless"), unknown("--mute"), unknown("\"\"")},
       defaults},
      {"?bad%0Aname", {unknown("bad\\x0Aname")}, defaults},
  };
  for (const Case& c : cases) {
    // Unlike the command line, the page has no failing result: the options can be used whatever
    // the query says, and refused parts show up only as notices. The whole list is compared, so an
    // extra notice fails as well.
    const PageOptions page = host::parse_page_options(c.query);
    EXPECT_EQ(page.notices, c.notices) << c.query;
    EXPECT_TRUE(c.holds(page)) << c.query;
  }
}

TEST(PageOptionsParser, ShowsAtMostFiveNoticesThenACountAndCutsLongValues) {
  std::string query = "?volume=500";
  // Names n0 to n2999 are all unknown, which with the bad volume makes 3001 notices. Five are
  // kept, the volume and n0 to n3, so index 4 is n3 and the closing entry says 3001 - 5 = 2996.
  for (int i = 0; i < 3000; ++i) query += "&n" + std::to_string(i);
  const host::PageOptions many = host::parse_page_options(query);
  ASSERT_EQ(many.notices.size(), host::max_page_notices + 1);
  EXPECT_EQ(many.notices[0].rfind("volume: \"500\"", 0), 0u) << many.notices[0];
  EXPECT_EQ(many.notices[4].rfind("n3: not an option", 0), 0u) << many.notices[4];
  EXPECT_EQ(many.notices.back(), "and 2996 more");

  // A 2 MB value, and a 2 MB name, are quoted cut short, as printable() cuts them.
  const std::string long_value = "?volume=" + std::string(2'000'000, '9');
  const std::string long_name = std::string(2'000'000, 'n');
  for (const std::string* long_one : {&long_value, &long_name}) {
    const host::PageOptions page = host::parse_page_options(*long_one);
    ASSERT_EQ(page.notices.size(), 1u);
    EXPECT_LT(page.notices[0].size(), 400u) << page.notices[0].substr(0, 400);
    EXPECT_NE(page.notices[0].find("\xE2\x80\xA6"), std::string::npos) << page.notices[0].substr(0, 400);
    EXPECT_EQ(page.options.volume, 80);
  }
}

// The page and the command line are one parser: a value either takes gives the same setting,
// and a value either refuses gives the same reason (the page quotes with double quotes).
TEST(PageOptionsParser, TakesAndRefusesTheValuesTheCommandLineDoes) {
  // No expected outcome is listed, only the values. The command line decides whether each is good
  // and the page has to agree; a change that affects both alike passes here and is left to the
  // tables above.
  const std::pair<std::string, std::string> settings[] = {
      {"clock", "00:00:00"}, {"clock", "23:59:59"}, {"clock", "12:60:00"}, {"clock", "1:00:00"}, {"clock", "10:00:00 "},
      {"machine", "16"},     {"machine", "8"},      {"machine", "none"},   {"machine", "NONE"},  {"volume", "0"},
      {"volume", "100"},     {"volume", "101"},     {"volume", "+5"},      {"volume", "5.0"},    {"aspect", "4:3"},
      {"aspect", "1:1"},     {"aspect", "4/3"},
  };
  for (const auto& [name, value] : settings) {
    const std::string line = "--" + name + "=" + value;
    const host::ParseResult command_line = host::parse_command_line({line});
    std::string encoded;
    // The page turns "+" into a space, so a literal plus has to travel as %2B and a space as "+".
    // Without this, "+5" would reach the parser as " 5" and the two sides would judge different
    // values.
    for (const char c : value)
      encoded += c == '+' ? std::string("%2B") : c == ' ' ? std::string("+") : std::string(1, c);
    const host::PageOptions page = host::parse_page_options("?" + name + "=" + encoded);
    if (command_line.error.empty()) {
      EXPECT_EQ(page.notices, std::vector<std::string>{}) << line;
      EXPECT_EQ(page.options.clock_start_seconds, command_line.options.clock_start_seconds) << line;
      EXPECT_EQ(page.options.graphics, command_line.options.graphics) << line;
      EXPECT_EQ(page.options.volume, command_line.options.volume) << line;
      EXPECT_EQ(page.options.aspect_4_3, command_line.options.aspect_4_3) << line;
    } else {
      // Cuts off "option --volume: " and swaps the quotes, turning the command line's '101' into
      // the page's "101". What is left must be the complete reason, since the notice is compared
      // as a whole.
      std::string reason = command_line.error.substr(("option --" + name + ": ").size());
      std::replace(reason.begin(), reason.end(), '\'', '"');
      EXPECT_EQ(page.notices, std::vector<std::string>{name + ": " + reason + "; using the default"}) << line;
    }
  }
}

// The text is compared exactly, so key order and spacing count. A clock not given is null, which
// keeps it apart from midnight at 0 seconds; machine is a number, with none as 0; and aspect is
// true for 4:3.
TEST(PageOptionsParser, WritesTheOptionsAndNoticesAsJsonForThePage) {
  EXPECT_EQ(host::page_options_json(host::parse_page_options("")),
            R"({"options":{"clock":null,"machine":16,"instant":false,"mute":false,"volume":80,"aspect":false,)"
            R"("trace":false,"kiosk":false,"digits-as-keypad":false,"record":false},"notices":[]})");
  EXPECT_EQ(host::page_options_json(host::parse_page_options(
                "clock=10:00:01&machine=none&instant&mute&volume=0&aspect=4:3&trace&kiosk&digits-as-keypad&record")),
            R"({"options":{"clock":36001,"machine":0,"instant":true,"mute":true,"volume":0,"aspect":true,)"
            R"("trace":true,"kiosk":true,"digits-as-keypad":true,"record":true},"notices":[]})");
  // Quotes and backslashes are escaped; the ellipsis of a cut value stays UTF-8.
  const std::string json =
      host::page_options_json(host::parse_page_options("machine=8&volume=%22%5C&clock=" + std::string(300, 'x')));
  // %22%5C decodes to a quote and a backslash, and the notice sets its own quotes round them, so
  // this one string has three quotes and a backslash to escape.
  EXPECT_NE(json.find(R"("machine":8,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"(,"notices":["volume: \"\"\\\" is not a whole number from 0 to 100; using the default",)"
                      R"("clock: \"xxx)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("x\xE2\x80\xA6\\\" is not a time HH:MM:SS; using the default\"]}"), std::string::npos) << json;
}

// The shot comes after a tap, so a check made only when that command is reached would come with
// the run already under way. The absent trace file shows that the path was tried first.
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
  // Each traced call is one JSON object on its own line. Only the start is compared, up to the
  // graphresult of -2 that goes with the failure line; what follows is left open. The t of 0
  // throughout means that none of these calls may take time.
  EXPECT_EQ(trace.rfind(R"({"call":"printf","t":0,"bytes":"1b5b3e3568"})"
                        "\n"
                        R"({"call":"printf","t":0,"bytes":"1b5b3e3168"})"
                        "\n"
                        R"({"call":"registerbgidriver","t":0,"result":1})"
                        "\n"
                        R"({"call":"initgraph","t":0,"driver":0,"path":" "})"
                        "\n"
                        R"({"call":"graphresult","t":0,"result":-2})"
                        "\n",
                        0),
            0u)
      << trace;
}

TEST_F(CommandLine, RunThatUsesUpItsKeysEndsWithStatus3AndWritesItsOutputs) {
  const auto result = run_program_binary({"--headless", "--clock", "12:00:00", "--keys", "SPACE A", "--trace",
                                          path("t.jsonl"), "--screenshot", path("s.png"), "--wav", path("s.wav")});
  // Status 3 tells a run whose keys ended before the program did from one that ended by itself, as
  // with ESC below, which gives 1. The outputs are still written.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(count_lines(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("keys ran out"), std::string::npos) << result.err;
  // A PNG file starts with the byte 0x89 and then these letters, so the comparison skips one byte.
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
  // The reading end is opened first. With O_NONBLOCK that succeeds at once without a writer, and
  // it gives the program a reader, without which its own opening of the pipe for writing could
  // block.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto result = run_program_binary({"--headless", "--machine", "none", "--trace", fifo});
  EXPECT_EQ(result.status, 1);
  char buffer[4096] = {};
  // The pipe is read only after the program has ended, so the trace must fit in the pipe's buffer;
  // stopping at the graphics failure keeps it short. One byte is held back so that the zero-filled
  // buffer stays a terminated string.
  const ssize_t got = read(reader, buffer, sizeof buffer - 1);
  close(reader);
  EXPECT_GT(got, 0);
  EXPECT_EQ(std::string(buffer).rfind(R"({"call":"printf")", 0), 0u) << buffer;
  struct stat info {};
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The keys of the run that uses them up, plus ESC. The program now ends by itself with status 1,
// the number a graphics failure gives too, so the empty standard output is what tells the two
// apart.
TEST_F(CommandLine, EscEndsWithTheProgramsStatus) {
  const auto result = run_program_binary({"--headless", "--keys", "SPACE A ESC"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
}

TEST_F(CommandLine, HelpAndKeyList) {
  const auto help = run_program_binary({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--headless", "--keys",      "--script",           "--clock", "--machine",    "--trace",  "--screenshot",
        "--wav",      "--real-time", "--list-keys",        "--scale", "--fullscreen", "--aspect", "--instant",
        "--mute",     "--volume",    "--digits-as-keypad", "--kiosk", "--record",     "--paced"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const auto keys = run_program_binary({"--list-keys"});
  EXPECT_EQ(keys.status, 0);
  // The space after each name keeps it from matching the start of a longer one, so "ESC " is found
  // only where the name ends there.
  for (const char* name : {"ESC ", "KP+ ", "KP, ", "F10 ", "SPACE ", "RETURN ", "YEN ", "STOP ", "VF5 ", "GRPH "}) {
    EXPECT_NE(keys.out.find(name), std::string::npos) << name;
  }
}

}  // namespace

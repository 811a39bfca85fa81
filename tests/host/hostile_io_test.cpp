// The headless runner's files under hostile paths and inputs, run as a user would: links,
// devices, pipes, permissions, hard links, the same file named twice, long names, endless
// and unreadable scripts, and signals in the middle of a real-time run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::read_file;
using test::run_program_binary;

// Owns one temporary directory for the length of a test: made by the constructor, removed with its
// contents by the destructor. It can't be copied, since two owners would each remove the same
// tree, the first while the other still used it.
class Folder {
 public:
  Folder() : path_(test::make_temporary_directory()) {}
  // A folder under base, on base's file system.
  explicit Folder(const std::string& base) : path_(base + "/kp-hostile-XXXXXX") {
    // mkdtemp overwrites the six X's inside path_ itself, so path_ holds the real name from here
    // on. If it fails, the throw leaves the constructor and the destructor never runs, so nothing
    // is removed under the unfilled name.
    if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base);
  }
  ~Folder() {
    // The error_code overload keeps remove_all from throwing for a failed removal. An exception
    // leaving a destructor would end the whole test program, so a folder that can't be removed is
    // left behind instead.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }
  // Plain joining with one slash and no normalising, so "sub/chain" and "./x" go through as given.
  // In expressions such as "shot " + folder / "ready.png" the slash binds tighter than the plus,
  // so the path is built before the text is joined to it.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Creates the file or empties an existing one. The mode asked for is 0644, less the umask, so
  // tests that depend on exact permissions call chmod afterwards. A failed ASSERT returns from
  // this function alone: the test is marked failed but its body goes on.
  void write(const std::string& name, const std::string& text) const {
    const int fd = ::open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  // Names in the folder, sorted: a stray temporary file shows.
  std::vector<std::string> names() const {
    // Lists the top level only, so what a test expects inside a subfolder has to be checked by its
    // own path. Hidden names are included. Directory order is unspecified, hence the sort, and the
    // lists compared with it must be in byte order too.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(path_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
};

// True when the first newline is also the last character. "a\n" finds it at 1, which is size - 1;
// "a\nb\n" finds it at 1 but needs 3, so it fails. Testing for empty first keeps back() from being
// called on an empty string.
bool one_line(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}
// lstat looks at the name itself, where stat would follow it. A link to nothing therefore still
// counts as a link, and a link that was replaced by a regular file no longer does.
bool is_link(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
// Follows links and returns the type bits together with the permissions, so callers mask with
// 07777 or use the S_IS macros. A path that can't be examined gives 0, which matches no file type.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}
// rfind with position 0 can match at the very start and nowhere else, so a long trace is not
// searched through when it begins with something different.
bool starts_trace(const std::string& text) { return text.rfind("{\"call\":", 0) == 0; }

// A complete run with these keys ends with status 1, as the tests below expect, while 2 means that
// an input or output failed. An expected status of 1 is therefore the good outcome throughout this
// suite.
const std::vector<std::string> short_run = {"--headless", "--keys", "SPACE A ESC"};
// Takes args by value, so appending changes a copy and the shared short_run stays as it is for the
// next test.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// ---- Outputs that are refused: one line, status 2, before the run, nothing touched.

struct RefusedCase {
  const char* name;
  // Runs on the fresh folder before the program starts, to make the links, folders or scripts that
  // the arguments refer to.
  std::function<void(const Folder&)> setup;
  std::vector<std::string> arguments;  // "@/" is replaced by the folder
  // Looked for as a part of standard error, so the case need not spell out the path or prefix
  // printed around it.
  const char* says;
  // Must be sorted, because it is compared directly with Folder::names(). An empty list means that
  // the refused run may leave nothing at all behind.
  std::vector<std::string> names_after;  // the folder's names afterwards
};

// Replaces the marker at the start of an argument only. "@/./x" becomes the folder's path followed
// by "/./x": the dot is kept, which is what gives one new file two different spellings in the case
// that needs them.
std::vector<std::string> in_folder(const Folder& folder, std::vector<std::string> arguments) {
  for (std::string& argument : arguments) {
    if (argument.rfind("@/", 0) == 0) argument = folder / argument.substr(2);
  }
  return arguments;
}

// Each case gets its own folder, which is photographed by name and content before the run and
// compared after it. Together the single line, status 2 and the empty standard output show that
// the refusal came before the program under test did any work.
TEST(HostileOutputs, RefusedWithOneLineAndStatus2LeavingEverythingAsItWas) {
  const RefusedCase cases[] = {
      {"dangling link",
       [](const Folder& f) { fs::create_symlink("missing", f / "out"); },
       {"--trace", "@/out"},
       "a symbolic link to nothing",
       {"out"}},
      {"looping links",
       [](const Folder& f) {
         // Each link names the other, so resolving either one never reaches a file and the system
         // gives up with its "too many levels" error.
         fs::create_symlink("b", f / "a");
         fs::create_symlink("a", f / "b");
       },
       {"--trace", "@/a"},
       "Too many levels of symbolic links",
       {"a", "b"}},
      {"a directory",
       [](const Folder& f) { fs::create_directory(f / "d"); },
       {"--wav", "@/d"},
       "Is a directory",
       {"d"}},
      {"a missing folder", [](const Folder&) {}, {"--screenshot", "@/no/such.png"}, "No such file or directory", {}},
      {"the script as the trace",
       [](const Folder& f) { f.write("self.txt", "tap SPACE\ntap ESC\n"); },
       {"--script", "@/self.txt", "--trace", "@/self.txt"},
       "is the script being read",
       {"self.txt"}},
      {"the script through a hard link",
       [](const Folder& f) {
         // A hard link is a second name for the same file with nothing in its path to show it.
         // Comparing the two paths as text would miss that writing the sound would destroy the
         // script being read.
         f.write("self.txt", "tap SPACE\ntap ESC\n");
         fs::create_hard_link(f / "self.txt", f / "other.txt");
       },
       {"--script", "@/self.txt", "--wav", "@/other.txt"},
       "is the script being read",
       {"other.txt", "self.txt"}},
      {"the script through a symbolic link",
       [](const Folder& f) {
         f.write("self.txt", "tap SPACE\ntap ESC\n");
         fs::create_symlink("self.txt", f / "link.txt");
       },
       {"--script", "@/self.txt", "--screenshot", "@/link.txt"},
       "is the script being read",
       {"link.txt", "self.txt"}},
      {"a script's shot onto the script",
       [](const Folder& f) { f.write("s.txt", "shot " + (f / "s.txt") + "\ntap ESC\n"); },
       {"--script", "@/s.txt"},
       "is the script being read",
       {"s.txt"}},
      {"two outputs on one new path",
       [](const Folder&) {},
       {"--trace", "@/x", "--screenshot", "@/x"},
       "name the same file",
       {}},
      {"two spellings of one new path",
       [](const Folder&) {},
       {"--trace", "@/x", "--wav", "@/./x"},
       "name the same file",
       {}},
      {"an output and a link to it",
       [](const Folder& f) {
         // The file exists here, unlike in the two cases before it, so the clash shows only once
         // the link has been followed to its target.
         f.write("x", "old");
         fs::create_symlink("x", f / "l");
       },
       {"--trace", "@/x", "--wav", "@/l"},
       "name the same file",
       {"l", "x"}},
      {"a shot onto the trace",
       [](const Folder& f) { f.write("s.txt", "tap SPACE\nshot " + (f / "t.out") + "\ntap ESC\n"); },
       {"--script", "@/s.txt", "--trace", "@/t.out"},
       "name the same file",
       {"s.txt"}},
      {"a descriptor that is not open",
       [](const Folder&) {},
       {"--trace", "/proc/self/fd/7"},
       "No such file or directory",
       {}},
      {"a 256-byte name", [](const Folder&) {}, {"--trace", "@/" + std::string(256, 'n')}, "File name too long", {}},
      {"a shot's name cut short by a comment",
       [](const Folder& f) { f.write("s.txt", "tap SPACE\nshot " + (f / "dir#x.png") + "\ntap ESC\n"); },
       {"--script", "@/s.txt"},
       "is cut short by a '#', which starts a comment",
       {"s.txt"}},
      {"a new name in /proc", [](const Folder&) {}, {"--trace", "/proc/self/kp-new"}, "No such file or directory", {}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    c.setup(folder);
    std::vector<std::string> args = {"--headless"};
    const auto extra = in_folder(folder, c.arguments);
    // A case with its own script gets its keys from there and needs just --headless. The others
    // take the keys of short_run, so that a refusal can't be mistaken for a run that lacked input.
    if (std::find(extra.begin(), extra.end(), "--script") == extra.end()) args = short_run;
    args.insert(args.end(), extra.begin(), extra.end());
    // Contents are kept by name, because the list of names alone would not notice a file that was
    // emptied or rewritten in place.
    std::map<std::string, std::string> before;
    for (const std::string& name : folder.names()) before[name] = read_file(folder / name);
    const CommandResult result = run_program_binary(args);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(one_line(result.err)) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");  // the program never ran
    // Catches both an output created too early and a temporary file left beside it, since either
    // would add a name to the list.
    EXPECT_EQ(folder.names(), c.names_after);
    for (const auto& [name, text] : before) EXPECT_EQ(read_file(folder / name), text) << name;
  }
}

// ---- Outputs that are written: links stay links, devices stay devices.

TEST(HostileOutputs, ALinkIsFollowedAndStaysALink) {
  // The path runs from sub/chain to link to real. Both links must survive and the trace must land
  // in real; writing a temporary file and renaming it over the name as given would have replaced
  // sub/chain with a regular file.
  Folder folder;
  folder.write("real", "old");
  fs::create_symlink("real", folder / "link");
  fs::create_directory(folder / "sub");
  fs::create_symlink("../link", folder / "sub/chain");  // a link to a link, relative to its own folder
  const CommandResult result =
      run_program_binary(with(short_run, {"--trace", folder / "sub/chain", "--screenshot", folder / "other.png"}));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(is_link(folder / "link"));
  EXPECT_TRUE(is_link(folder / "sub/chain"));
  EXPECT_TRUE(starts_trace(read_file(folder / "real")));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"link", "other.png", "real", "sub"}));
}

TEST(HostileOutputs, DevicesAndDescriptorsAreWrittenInPlace) {
  Folder folder;
  fs::create_symlink("/dev/null", folder / "to-null");
  // /proc/self means whichever process opens the path. Opened by the program, this link leads to
  // the program's standard output, not to the test's.
  fs::create_symlink("/proc/self/fd/1", folder / "to-stdout");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool trace_on_stdout;
    bool trace_on_stderr;
  };
  const Case cases[] = {
      {"/dev/null for all three",
       {"--trace", "/dev/null", "--wav", "/dev/null", "--screenshot", "/dev/null"},
       false,
       false},
      {"a link to /dev/null", {"--trace", folder / "to-null"}, false, false},
      {"/dev/stdout onto a file", {"--trace", "/dev/stdout"}, true, false},
      {"/proc/self/fd/1 onto a file", {"--trace", "/proc/self/fd/1"}, true, false},
      {"/dev/fd/2 onto a file", {"--trace", "/dev/fd/2"}, false, true},
      {"a user's link to /proc/self/fd/1", {"--trace", folder / "to-stdout"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = run_program_binary(with(short_run, c.arguments));
    EXPECT_EQ(result.status, 1) << result.err;
    // On standard output the trace has to come first, so its start is tested. On standard error
    // the program also prints its own closing line, so there the trace is looked for at any
    // position.
    EXPECT_EQ(starts_trace(result.out), c.trace_on_stdout) << result.out.substr(0, 80);
    EXPECT_EQ(result.err.find("{\"call\":") != std::string::npos, c.trace_on_stderr);
  }
  // Replacing an output by rename would have turned /dev/null into a regular file for the whole
  // machine when run as root. The character-device bit shows that it was written through instead.
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
  EXPECT_TRUE(is_link(folder / "to-null"));
  EXPECT_TRUE(is_link(folder / "to-stdout"));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"to-null", "to-stdout"}));
}

TEST(HostileOutputs, AFullDeviceSaysNoSpaceWithStatus2) {
  // /dev/full can be opened but fails writes with "no space", so this reaches the failure of
  // writing, not that of opening. The message is searched for rather than required to be the sole
  // line, because a run may have reported its own end too.
  const CommandResult result = run_program_binary(with(short_run, {"--trace", "/dev/full"}));
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("/dev/full: No space left on device"), std::string::npos) << result.err;
}

TEST(HostileOutputs, AFifoIsWrittenInPlaceAndStaysAFifo) {
  Folder folder;
  const std::string fifo = folder / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // The reader has to be waiting before the program starts, as opening a FIFO for writing blocks
  // until someone reads. read_file then returns at end of file, when the program has closed its
  // end, so received may be used after join() and not earlier.
  std::thread reader([&] { received = read_file(fifo); });  // blocks until the writer opens
  const CommandResult result = run_program_binary(with(short_run, {"--wav", fifo}));
  reader.join();
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  // 44 bytes is the length of a plain WAV header. This is an ASSERT because the lambda below
  // indexes into the header and would read past the end of a shorter string.
  ASSERT_GE(received.size(), 44u);
  EXPECT_EQ(received.substr(0, 4), "RIFF");
  // The length in the header is the length that came down the pipe.
  const auto u32 = [&](std::size_t at) {
    // Little-endian: bytes 10 27 00 00 in hex give 0x2710, or 10000. Going through unsigned char
    // stops bytes of 0x80 and above from sign-extending, and the top byte is widened to uint32_t
    // first so that the shift by 24 can't run into an int's sign bit.
    return static_cast<uint32_t>(static_cast<unsigned char>(received[at]) |
                                 static_cast<unsigned char>(received[at + 1]) << 8 |
                                 static_cast<unsigned char>(received[at + 2]) << 16 |
                                 static_cast<uint32_t>(static_cast<unsigned char>(received[at + 3])) << 24);
  };
  // Offset 40 holds the size of the sound data. A pipe can't be rewound to fill the size in
  // afterwards, so the program must have known it when it wrote the header.
  EXPECT_EQ(u32(40), received.size() - 44);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"pipe"});
}

TEST(HostileOutputs, AReplacedFileKeepsItsModeOwnerAndGroupAndAHardLinkIsSplit) {
  Folder folder;
  folder.write("out", "old");
  ASSERT_EQ(chmod((folder / "out").c_str(), 0640), 0);
  // Giving a file to another user takes root. Without it the mode, the link count and the contents
  // are still checked, and the owner checks are passed over.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((folder / "out").c_str(), 65534, 65534), 0);
  }
  fs::create_hard_link(folder / "out", folder / "second-name");
  const CommandResult result = run_program_binary(with(short_run, {"--trace", folder / "out"}));
  EXPECT_EQ(result.status, 1) << result.err;
  struct stat info {};
  ASSERT_EQ(stat((folder / "out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  // The file had two names before the run. A count of one shows that out is now a separate file,
  // put in place of the old one, while second-name is left holding the old contents.
  EXPECT_EQ(info.st_nlink, 1u);
  EXPECT_TRUE(starts_trace(read_file(folder / "out")));
  EXPECT_EQ(read_file(folder / "second-name"), "old");  // the other name keeps the old file
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"out", "second-name"}));
}

// With its two-character ending each name is 252 bytes, under the usual limit of 255. Only three
// bytes are left, so a temporary name made by adding a longer suffix to the output's name would
// fail here with a name that is too long.
TEST(HostileOutputs, A250ByteNameIsAValidOutput) {
  Folder folder;
  const std::string name(250, 'w');
  const CommandResult result =
      run_program_binary(with(short_run, {"--trace", folder / (name + ".a"), "--wav", folder / (name + ".b"),
                                          "--screenshot", folder / (name + ".c")}));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{name + ".a", name + ".b", name + ".c"}));
}

// ---- Scripts that cannot be read, or never end.

TEST(HostileInputs, BadScriptsGiveOneLineWithTheReasonAndStatus2) {
  Folder folder;
  fs::create_directory(folder / "dir");
  folder.write("secret", "tap ESC\n");
  struct Case {
    const char* name;
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero", "a line longer than 64 KiB"},
      {"/dev/urandom", "/dev/urandom", "/dev/urandom:1:"},
      {"a directory", folder / "dir", "cannot be read: Is a directory"},
      {"a missing file", folder / "none", "cannot be read: No such file or directory"},
      {"a control byte in the name", folder / "bad\nname", "bad\\x0Aname: cannot be read"},
      {"a refused options line, in a file named with a newline and ESC", folder / "x\n\x1B[31my.txt",
       "x\\x0A\\x1B[31my.txt:2: option --trace: not one a script may give"},
  };
  // The refused option stands on the file's second line, which is why the expected message has
  // ":2:" after the name. The newline and ESC in the name must be printed as \x0A and \x1B,
  // otherwise the one-line check below would fail.
  folder.write("x\n\x1B[31my.txt", "# recorded\n# options: --trace x.jsonl\ntap ESC\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The time is recorded with the results and not judged, so a slow machine can't fail the test.
    // The endless devices show here whether reading stopped early.
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result = run_program_binary({"--headless", "--script", c.path});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(one_line(result.err)) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    RecordProperty(std::string("seconds ") + c.name, std::to_string(seconds));
  }
}

// ---- Signals in the middle of a real-time run.

struct Running {
  // Stays -1 until the program has been started. The tests insist on a positive value before they
  // signal it, because kill() with -1 would address every process the user may signal.
  pid_t pid = -1;
  std::string err_path;
};

// The program, or (with preload) the program with a library loaded into it first.
std::vector<std::string> program_words(const std::string& preload = "") {
  // With a library to load, env sets the variable and then replaces itself with the program. The
  // process number stays the same, so signals and waits aimed at the started command still reach
  // the program itself.
  if (preload.empty()) return {KP_EXECUTABLE};
  return {"/usr/bin/env", "LD_PRELOAD=" + preload, KP_EXECUTABLE};
}

// Where the file system cannot make unnamed temporary files: a library that makes O_TMPFILE
// fail, built for the release pass only (the sanitizers' runtimes must be loaded first).
std::vector<std::string> temporary_file_kinds() {
#ifdef KP_NO_TMPFILE_SHIM
  // The empty entry is the ordinary run and the second one loads the library, so the signal test
  // runs six times with it (two kinds by three signals) and three times without.
  return {"", KP_NO_TMPFILE_SHIM};
#else
  return {""};
#endif
}

// Returns as soon as the process is started; the caller has to wait for it. Standard error goes to
// a file in scratch, a separate folder, so that it never appears among the names the test checks
// in the output folder.
Running start(const std::vector<std::string>& arguments, const std::string& scratch, const std::string& preload = "") {
  std::vector<std::string> words = program_words(preload);
  words.insert(words.end(), arguments.begin(), arguments.end());
  Running running;
  running.err_path = scratch + "/stderr";
  running.pid = test::start_command(words, "", running.err_path);
  return running;
}

// Waits for the started program to end, for as long as a loaded machine may need; its exit
// status, or none (and the program killed) if it is still running then.
std::optional<int> wait_for_end(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(60)) {
  // A steady clock, so that setting the system time during the wait neither cuts the patience
  // short nor stretches it.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int wait_status = 0;
    const pid_t ended = waitpid(pid, &wait_status, WNOHANG);
    if (ended == pid) {
      // Death by a signal is reported as a shell does it, as 128 plus the number: SIGTERM is 15
      // and gives 143. It can't be confused with the program's own statuses, so a test expecting 1
      // fails if the signal simply killed the program.
      return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    }
    // waitpid gives 0 while the program runs, and then the loop goes on until the deadline. A
    // negative result means that there is no such child to wait for, so more polling would be of
    // no use.
    if (ended < 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // SIGKILL can't be caught or ignored, so the wait that follows comes to an end. That wait also
  // collects the child, which would otherwise stay in the process table as a zombie.
  kill(pid, SIGKILL);
  test::wait_for_status(pid);
  return std::nullopt;
}

// Sends the signal and waits for the program to end (see wait_for_end); the time it took is
// kept with the test's results.
std::optional<int> end_with(pid_t pid, int signal_number) {
  // A child that has ended but was not yet waited for can still be sent a signal, so a failure
  // here means the process number is no longer ours to use, and there is no status to collect.
  if (kill(pid, signal_number) != 0) return std::nullopt;
  const auto signalled = std::chrono::steady_clock::now();
  const std::optional<int> status = wait_for_end(pid);
  ::testing::Test::RecordProperty(
      "seconds from the signal to the end",
      std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count()));
  return status;
}

// Waits until a file exists, while the program runs; false if it ended first.
bool comes_while_running(const std::string& path, pid_t pid) {
  // The file is looked for before the process, so a program that is still busy after creating it
  // is caught running. When this returns false, waitpid may already have collected the child, so
  // the caller must not signal or wait for that number again.
  while (!test::file_exists(path)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(HostileInputs, ASignalInARealTimeRunWritesWhatItHasAndLeavesNoTemporaryFile) {
  for (const std::string& preload : temporary_file_kinds()) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(sigabbrev_np(signal_number));
      SCOPED_TRACE(preload.empty() ? "unnamed temporary files" : "named temporary files only");
      Folder folder;
      Folder scratch;
      // The wait of 600000 ms is ten minutes of real time. The signal sent after the shot
      // therefore lands inside it, and the final ESC that would end the run normally is not
      // reached.
      folder.write("script", "tap SPACE\nshot " + (folder / "ready.png") + "\nwait 600000\ntap ESC\n");
      // An earlier trace is already there, so the interrupted run has to replace a file and not
      // merely create one.
      folder.write("run.jsonl", "old trace");
      const Running running =
          start({"--headless", "--real-time", "--script", folder / "script", "--trace", folder / "run.jsonl", "--wav",
                 folder / "run.wav", "--screenshot", folder / "end.png"},
                scratch.path(), preload);
      ASSERT_GT(running.pid, 0);
      // The shot is taken once the title screen has its key: the run is under way.
      while (!test::file_exists(folder / "ready.png")) {
        int status = 0;
        // Any result but 0 means that the program ended or was lost before the shot. The test then
        // stops with what the program printed, instead of polling for a file that will never come.
        ASSERT_EQ(waitpid(running.pid, &status, WNOHANG), 0) << read_file(running.err_path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_EQ(kill(running.pid, signal_number), 0);
      const int status = test::wait_for_status(running.pid);
      const std::string err = read_file(running.err_path);
      EXPECT_EQ(status, 1) << err;
      EXPECT_NE(err.find(std::string("interrupted by SIG") + sigabbrev_np(signal_number)), std::string::npos) << err;
      const std::string trace = read_file(folder / "run.jsonl");
      EXPECT_TRUE(starts_trace(trace));
      EXPECT_EQ(trace.back(), '\n');  // whole lines only
      const std::string wav = read_file(folder / "run.wav");
      ASSERT_GE(wav.size(), 44u);
      EXPECT_EQ(wav.substr(0, 4), "RIFF");
      // A PNG file starts with one non-text byte followed by the letters PNG, so the three letters
      // are read from position 1.
      EXPECT_EQ(read_file(folder / "end.png").substr(1, 3), "PNG");
      // Temporary files would show up here under names of their own. The program's standard error
      // is not in the list because it went to the scratch folder.
      EXPECT_EQ(folder.names(), (std::vector<std::string>{"end.png", "ready.png", "run.jsonl", "run.wav", "script"}));
    }
  }
}

// ---- Long work ends within a second of the first signal, writing what is complete.

TEST(HostileInputs, ASignalEndsAScriptOfMinutesOfWorkThatNeverWaits) {
  Folder folder;
  Folder scratch;
  // 3,000,000,000 repeats of a key: minutes of work in which the program never waits.
  std::string script = "tap SPACE\nshot " + (folder / "ready.png") + "\n";
  for (int i = 0; i < 3000; ++i) script += "repeat A 1000000\n";
  folder.write("script", script);
  const Running running = start({"--headless", "--script", folder / "script", "--trace", folder / "run.jsonl", "--wav",
                                 folder / "run.wav", "--screenshot", folder / "end.png"},
                                scratch.path());
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(comes_while_running(folder / "ready.png", running.pid)) << read_file(running.err_path);
  // Ending by itself within a minute is what passes. A program that looked at signals only while
  // waiting would get through its repeats first, be killed at the deadline and give no status.
  const std::optional<int> status = end_with(running.pid, SIGTERM);
  const std::string err = read_file(running.err_path);
  EXPECT_EQ(status, std::optional<int>(1)) << err;
  EXPECT_NE(err.find("interrupted by SIGTERM at "), std::string::npos) << err;
  const std::string trace = read_file(folder / "run.jsonl");
  EXPECT_TRUE(starts_trace(trace));
  EXPECT_EQ(trace.back(), '\n');
  EXPECT_EQ(read_file(folder / "run.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(read_file(folder / "end.png").substr(1, 3), "PNG");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"end.png", "ready.png", "run.jsonl", "run.wav", "script"}));
}

// Reads eight bytes as a little-endian number, from the highest down: with 10 27 in hex and then
// zeros, the value stays 0 until the 27, then becomes 0x2710, or 10000. The string must reach at
// least to at + 8, as indexing is not checked.
uint64_t u64_at(const std::string& bytes, std::size_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The bytes the process has written so far (its I/O accounting).
uint64_t bytes_written_by(pid_t pid) {
  // wchar counts the bytes handed to write calls, whether or not they have reached a disk, so it
  // grows as soon as writing starts. Its label is seven characters long, hence at + 7. When the
  // line can't be found the answer is 0, which the caller takes as not yet under way.
  const std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
  const auto at = io.find("wchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

TEST(HostileInputs, ASignalDuringALongWavCutsItShortAsAValidWavOfTheSoundSoFar) {
  Folder folder;
  Folder scratch;
  // A day of sound: 8.3 GB of WAV (RF64) after a run that takes no time.
  folder.write("script", "tap SPACE\nwait 86400000\ntap ESC\n");
  // Should the signal not end the writing, the file stops growing at 2 GiB.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  // Lowers the soft limit alone and never raises it, so a stricter limit already in force stays.
  // rlim_t{2} << 30 is 2,147,483,648 bytes, about a quarter of what the full day of sound would
  // take.
  limited.rlim_cur = std::min<rlim_t>(before.rlim_cur, rlim_t{2} << 30);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // A child inherits the limits in force when it is started, so the limit is set just before this
  // call and put back right after it. The program stays bounded while the test's own files are
  // not.
  const Running running = start({"--headless", "--script", folder / "script", "--trace", folder / "run.jsonl",
                                 "--screenshot", folder / "end.png", "--wav", folder / "day.wav"},
                                scratch.path());
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_GT(running.pid, 0);
  // Under way once the process has written more than the trace and the screen together.
  for (int status = 0; bytes_written_by(running.pid) < (std::uint64_t{16} << 20);) {
    ASSERT_EQ(waitpid(running.pid, &status, WNOHANG), 0) << read_file(running.err_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::optional<int> status = end_with(running.pid, SIGTERM);
  const std::string err = read_file(running.err_path);
  EXPECT_EQ(status, std::optional<int>(1)) << err;
  // The wait accounts for 86,400,000 ms and the rest of the run for 1,600 ms more. The status and
  // time are those of a run that had already finished: the signal cut short the writing of the
  // sound, not the run.
  EXPECT_NE(err.find("the program ended with status 1 (at 86401600 ms)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("--wav " + (folder / "day.wav") + " was cut short by SIGTERM: it holds the first "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" ms of the run's 86401600 ms\n"), std::string::npos) << err;
  // A whole RF64 file of the samples written: its sizes are the file's.
  const std::string wav = read_file(folder / "day.wav");
  // The header takes 80 bytes: 12 for RF64 and WAVE, 36 for the ds64 chunk, 24 for the format and
  // 8 for the data chunk's own header. ASSERT guards the reads at fixed places below.
  ASSERT_GT(wav.size(), 80u);
  // Staying under the limit shows that the signal ended the file and not the limit set on its
  // size.
  EXPECT_LT(wav.size(), std::size_t{2} << 30);
  EXPECT_EQ(wav.substr(0, 4), "RF64");
  EXPECT_EQ(wav.substr(8, 8), "WAVEds64");
  // The 64-bit sizes must fit the shortened file, not the planned one. For a file of 1,000,080
  // bytes they would be 1,000,072 for all after the first eight bytes, 1,000,000 for the data, and
  // 500,000 samples of two bytes each.
  EXPECT_EQ(u64_at(wav, 20), wav.size() - 8);
  EXPECT_EQ(u64_at(wav, 28), wav.size() - 80);
  EXPECT_EQ(u64_at(wav, 36), (wav.size() - 80) / 2);
  EXPECT_EQ(wav.substr(72, 4), "data");
  const std::string trace = read_file(folder / "run.jsonl");
  EXPECT_TRUE(starts_trace(trace));
  // The exit call closes the trace, so finding it shows that the trace covers the whole run
  // although the sound does not.
  EXPECT_NE(trace.find("\"call\":\"exit\""), std::string::npos);  // the whole run's
  EXPECT_EQ(read_file(folder / "end.png").substr(1, 3), "PNG");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"day.wav", "end.png", "run.jsonl", "script"}));
}

// ---- Standard output into a pipe that closes (`| head -c 400`): an output error.

TEST(HostileOutputs, AClosedPipeOnStandardOutputIsThatOutputsErrorAndTheOthersAreWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // "@/" is replaced by the folder
    std::vector<std::string> written;    // the folder's outputs, whole
  };
  const Case cases[] = {
      {"the trace",
       {"--trace", "/dev/stdout", "--wav", "@/run.wav", "--screenshot", "@/end.png"},
       {"end.png", "run.wav"}},
      {"the sound", {"--wav", "/dev/stdout", "--trace", "@/run.jsonl"}, {"run.jsonl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    // The word after the script becomes $0, the output path becomes $1, and after the shift "$@"
    // is the program with its arguments. Passing them as separate words means no path needs
    // quoting. head's output goes to a file, so the echoed PIPESTATUS, the program's own status,
    // is all that bash prints.
    std::vector<std::string> words = {"/bin/bash",
                                      "-c",
                                      "out=$1; shift; \"$@\" | head -c 400 >\"$out\"; echo \"${PIPESTATUS[0]}\"",
                                      "bash",
                                      folder / "head.out",
                                      KP_EXECUTABLE,
                                      "--headless",
                                      "--keys",
                                      "SPACE A B ESC"};
    for (const std::string& argument : in_folder(folder, c.arguments)) words.push_back(argument);
    const CommandResult result = test::run_command(words);
    EXPECT_EQ(result.out, "2\n") << result.err;  // the program's status, not death by SIGPIPE (141)
    EXPECT_EQ(read_file(folder / "head.out").size(), 400u);
    const std::string broken = "keyboard-practice: /dev/stdout: Broken pipe\n";
    // The second search starts one character after the first match, so it finds only a repeated
    // message. A broken pipe must be reported once, however many writes would have failed after
    // it.
    const auto at = result.err.find(broken);
    EXPECT_NE(at, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(broken, at + 1), std::string::npos) << "said once: " << result.err;
    EXPECT_NE(result.err.find("the program ended with status 1"), std::string::npos) << result.err;
    for (const std::string& name : c.written) {
      const std::string content = read_file(folder / name);
      // Each kind of output is recognised in its own way: a trace by its first line and closing
      // newline, a sound by RIFF, and a picture by the letters in its signature.
      const bool whole = name == "run.jsonl" ? starts_trace(content) && content.back() == '\n'
                         : name == "run.wav" ? content.substr(0, 4) == "RIFF"
                                             : content.substr(1, 3) == "PNG";
      EXPECT_TRUE(whole) << name;
    }
  }
}

// ---- As an unprivileged user, where permissions matter.

// Runs the program as user and group 65534 with no other groups; the folder and the copy
// of the program are theirs to reach.
std::optional<CommandResult> run_unprivileged(const Folder& folder, const std::vector<std::string>& arguments) {
  // No result means that the program could not be started as another user. That differs from a run
  // that failed, which has a status, and callers check for it before looking at one.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
  const std::string program = folder / "keyboard-practice";
  // The copy is made on the first call for a folder and used again by later ones. It lies beside
  // the outputs, so the lists of names expected by the calling tests include keyboard-practice.
  if (!test::file_exists(program)) {
    fs::copy_file(KP_EXECUTABLE, program);
    chmod(program.c_str(), 0755);
  }
  // Dropping the extra groups matters as much as changing the user: groups inherited from root
  // could open files that user 65534 may not reach, and the refusals would not be put to the test.
  std::vector<std::string> words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // run_program_binary runs KP_EXECUTABLE: setpriv runs the copy here.
  return test::run_command(words, folder.path());
}

TEST(HostileOutputs, AsAnUnprivilegedUserAFileThatMayNotBeWrittenIsRefusedAndLeftUntouched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user through setpriv";
  Folder folder;
  // The folder belongs to the unprivileged user, who can therefore create and rename files in it.
  // Refusals at this level come from the files' own permissions.
  ASSERT_EQ(chown(folder.path().c_str(), 65534, 65534), 0);
  folder.write("readonly.jsonl", "keep me");
  ASSERT_EQ(chown((folder / "readonly.jsonl").c_str(), 65534, 65534), 0);
  // The user owns this file but has no write permission on it. Renaming a new file over it would
  // succeed, as that needs rights on the folder alone, so the refusal has to come from looking at
  // the file itself.
  ASSERT_EQ(chmod((folder / "readonly.jsonl").c_str(), 0444), 0);
  fs::create_directory(folder / "locked");
  folder.write("locked/mine.wav", "old sound");
  ASSERT_EQ(chown((folder / "locked/mine.wav").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((folder / "locked").c_str(), 0755), 0);  // root's folder: no temporary file beside it
  folder.write("writable.jsonl", "old");
  ASSERT_EQ(chown((folder / "writable.jsonl").c_str(), 65534, 65534), 0);
  // 0604 is unlike any usual default, so finding it again after the run shows that the mode was
  // carried over and did not come from the umask.
  ASSERT_EQ(chmod((folder / "writable.jsonl").c_str(), 0604), 0);

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"a read-only file", {"--trace", "readonly.jsonl"}, 2, "readonly.jsonl: Permission denied"},
      // Its own file in root's folder cannot be replaced, but a shell's '>' would write it: so is it.
      {"its file in a folder it may not write", {"--wav", "locked/mine.wav"}, 1, "the program ended with status 1"},
      {"a new file in a folder it may not write", {"--screenshot", "locked/new.png"}, 2, "Permission denied"},
      {"a script it may not read",
       {"--trace", "x", "--script", "/etc/shadow"},
       2,
       "/etc/shadow: cannot be read: Permission denied"},
      {"its own writable file", {"--trace", "writable.jsonl"}, 1, "the program ended with status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--headless"};
    if (std::find(c.arguments.begin(), c.arguments.end(), "--script") == c.arguments.end()) {
      args = short_run;
    }
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    const auto result = run_unprivileged(folder, args);
    ASSERT_TRUE(result.has_value()) << "setpriv could not start the program";
    EXPECT_EQ(result->status, c.status) << result->err;
    EXPECT_NE(result->err.find(c.says), std::string::npos) << result->err;
    // A run that goes ahead may print more than one line. The single-line rule is held against
    // refusals alone.
    if (c.status == 2) {
      EXPECT_TRUE(one_line(result->err)) << result->err;
    }
  }
  EXPECT_EQ(read_file(folder / "readonly.jsonl"), "keep me");
  EXPECT_EQ(mode_of(folder / "readonly.jsonl") & 07777, 0444u);
  // The sound is there although no file could be created or renamed in this folder: the old file
  // was opened and written in place.
  EXPECT_EQ(read_file(folder / "locked/mine.wav").substr(0, 4), "RIFF");
  EXPECT_FALSE(test::file_exists(folder / "locked/new.png"));
  EXPECT_TRUE(starts_trace(read_file(folder / "writable.jsonl")));
  EXPECT_EQ(mode_of(folder / "writable.jsonl") & 07777, 0604u);
  // The trace x of the case with the unreadable script is absent: the refusal left no empty output
  // behind. Files in locked don't show in this list, so they were checked by path above.
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"keyboard-practice", "locked", "readonly.jsonl", "writable.jsonl"}));
}

// ---- /dev/stdout itself, in a private mount namespace with a /dev of its own.

TEST(HostileOutputs, DevStdoutStaysALinkWhateverStandardOutputIs) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "needs root and unshare for a private /dev";
  }
  // Being root is not always enough, for instance inside a container. Trying a namespace with a
  // command that does nothing tells a machine without them apart from a real failure below.
  if (test::run_command({"/usr/bin/unshare", "-m", "/bin/true"}).status != 0) {
    GTEST_SKIP() << "no private mount namespace can be made here";
  }
  Folder folder;
  // In the namespace: a tmpfs on /dev holding only the standard links, then the program with
  // standard output sent to a file, a pipe or closed; afterwards the links must still be links.
  const std::string program = KP_EXECUTABLE;
  // Covers /dev with an empty file system inside the namespace and makes just the names needed.
  // touch creates /dev/null as an ordinary file there, which is enough to redirect to. The parts
  // are joined by &&, so the program doesn't run if any of them failed.
  const std::string prelude =
      "mount -t tmpfs none /dev && ln -s /proc/self/fd/1 /dev/stdout && ln -s /proc/self/fd/2 /dev/stderr && "
      "ln -s /proc/self/fd /dev/fd && touch /dev/null && ";
  // The status is saved first, since the tests that follow would overwrite $?. The words are
  // written only if all three names are still links, and to a file in the folder, because standard
  // output may be redirected or closed.
  const std::string check =
      "; s=$?; test -L /dev/stdout && test -L /dev/stderr && test -L /dev/fd && echo links-kept "
      "$s >" +
      folder / "result";
  struct Case {
    const char* name;
    std::string command;
    // The whole line expected in the result file, not a number alone. If a link was lost the file
    // stays empty and matches none of the cases.
    const char* status;
  };
  const std::string run = "'" + program + "' --headless --keys 'SPACE A ESC' --trace /dev/stdout";
  const Case cases[] = {
      {"into a file", run + " >" + folder / "out", "links-kept 1"},
      {"into a pipe", run + " | cat >" + folder / "out", "links-kept 0"},  // the status is cat's
      {"closed", run + " >&-", "links-kept 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away what the last case left, so that an earlier result can't pass for this one's.
    // Removing a file that isn't there is no error.
    fs::remove(folder / "out");
    fs::remove(folder / "result");
    // A shell wires the namespace's /dev and the redirections; the paths are the test's own.
    std::string script = prelude + c.command + check;
    // Private propagation keeps the mount on /dev inside the new namespace. If it were shared, the
    // machine's own /dev would be covered as well.
    const CommandResult shell =
        test::run_command({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script});
    SCOPED_TRACE(shell.err);
    EXPECT_EQ(read_file(folder / "result"), std::string(c.status) + "\n");
    // With standard output closed nothing is redirected into out, so there is no trace to look at
    // in that case.
    if (std::string(c.name) != "closed") {
      EXPECT_TRUE(starts_trace(read_file(folder / "out")));
    }
  }
  EXPECT_TRUE(is_link("/dev/stdout"));  // the machine's own, never touched
}

// ---- Regular files are regular files wherever they are.

ino_t inode_of(const std::string& path) {
  // An inode number tells a file written in place, which keeps it, from one that was replaced. It
  // follows links, gives 0 when the file can't be examined, and means something only when both
  // files are on the same file system.
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(HostileOutputs, FilesUnderDevShmAreMadeAndReplacedAsAnywhereElse) {
  if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm to write in";
  // The process number keeps two runs of the suite at the same time from using each other's files
  // in this shared folder.
  const std::string base = "/dev/shm/kp-hostile-" + std::to_string(getpid());
  // Removes the three files when the test ends, also when an ASSERT leaves it early. It stands
  // before the first file is made for that reason, and unlinking a name that was never created
  // does no harm.
  struct Remove {
    std::string base;
    ~Remove() {
      for (const char* end : {"-new.jsonl", "-old.jsonl", "-other"}) unlink((base + end).c_str());
    }
  } remove{base};
  {
    const int fd = ::open((base + "-old.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ::close(fd);
  }
  // The second name keeps the old file alive after it has been replaced. That also keeps its inode
  // number in use, so the new file can't happen to be given the same number and look like the old
  // one.
  ASSERT_EQ(link((base + "-old.jsonl").c_str(), (base + "-other").c_str()), 0);
  const ino_t old_inode = inode_of(base + "-old.jsonl");
  const CommandResult made = run_program_binary(with(short_run, {"--trace", base + "-new.jsonl"}));
  EXPECT_EQ(made.status, 1) << made.err;
  EXPECT_TRUE(starts_trace(read_file(base + "-new.jsonl")));
  const CommandResult replaced = run_program_binary(with(short_run, {"--trace", base + "-old.jsonl"}));
  EXPECT_EQ(replaced.status, 1) << replaced.err;
  EXPECT_TRUE(starts_trace(read_file(base + "-old.jsonl")));
  EXPECT_NE(inode_of(base + "-old.jsonl"), old_inode);  // a new file, put in place whole
  EXPECT_EQ(mode_of(base + "-old.jsonl") & 07777, 0640u);
  EXPECT_EQ(read_file(base + "-other"), "old");  // the hard link is split
}

TEST(HostileOutputs, AReplacedFileKeepsItsAclAndExtendedAttributes) {
  // tmpfs may have neither: the build folder's own file system is used.
  Folder folder(".");
  folder.write("out.jsonl", "old");
  ASSERT_EQ(chmod((folder / "out.jsonl").c_str(), 0640), 0);
  fs::create_hard_link(folder / "out.jsonl", folder / "second-name");
  const auto run = [](const std::vector<std::string>& words) { return test::run_command(words).status == 0; };
  if (access("/usr/bin/setfacl", X_OK) != 0 || access("/usr/bin/setfattr", X_OK) != 0) {
    GTEST_SKIP() << "needs setfacl and setfattr (the acl and attr packages)";
  }
  // The named user's entry widens the ACL's mask to rw, and the mask is what stat shows as the
  // group's bits: 0640 turns into 0660, although the owning group itself may still only read. A
  // copy of the mode without the ACL would give that group the right to write.
  if (!run({"/usr/bin/setfacl", "-m", "u:65534:rw,g::r", folder / "out.jsonl"}) ||
      !run({"/usr/bin/setfattr", "-n", "user.origin", "-v", "kept", folder / "out.jsonl"})) {
    GTEST_SKIP() << "the build folder's file system has no POSIX ACLs or user extended attributes";
  }
  // -c leaves out the header and -n prints numbers instead of names, so the text before and after
  // can be compared directly and does not depend on the machine's user list.
  const auto acl = [&] { return test::run_command({"/usr/bin/getfacl", "-cn", folder / "out.jsonl"}).out; };
  const auto attribute = [&] {
    return test::run_command({"/usr/bin/getfattr", "--only-values", "-n", "user.origin", folder / "out.jsonl"}).out;
  };
  // Taken after setfacl, since setting the ACL changes the mode bits as well. The values to be
  // kept are those the program finds.
  const std::string acl_before = acl();
  const mode_t mode_before = mode_of(folder / "out.jsonl") & 07777;
  const ino_t inode_before = inode_of(folder / "out.jsonl");
  ASSERT_NE(acl_before.find("user:65534:rw-"), std::string::npos) << acl_before;

  const CommandResult result = run_program_binary(with(short_run, {"--trace", folder / "out.jsonl"}));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(starts_trace(read_file(folder / "out.jsonl")));
  EXPECT_NE(inode_of(folder / "out.jsonl"), inode_before);  // replaced, not written in place
  EXPECT_EQ(acl(), acl_before);
  EXPECT_EQ(attribute(), "kept");
  EXPECT_EQ(mode_of(folder / "out.jsonl") & 07777, mode_before);  // the group gains nothing
  EXPECT_EQ(read_file(folder / "second-name"), "old");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"out.jsonl", "second-name"}));
}

// Removes a folder tree by descriptors, however deep.
void remove_tree(int parent, const char* name) {
  // Opening each folder relative to its parent's descriptor means that no path longer than a
  // single name is needed at any depth. O_NOFOLLOW keeps a link from leading the removal out of
  // the tree.
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // From here the listing owns the descriptor and closedir() closes it. Only when fdopendir
    // fails does it have to be closed by itself.
    if (DIR* listing = fdopendir(fd)) {
      // The names are gathered before anything is removed, because what readdir returns is not
      // settled once the directory changes while being read.
      std::vector<std::string> names;
      while (const dirent* entry = readdir(listing)) {
        const std::string entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") names.push_back(entry_name);
      }
      for (const std::string& entry_name : names) {
        // A plain unlink works for files and links and fails for a folder, which is then emptied
        // and removed by the recursive call. Each level keeps its descriptor open until its
        // contents are gone, so the depth is bounded by the number of open files allowed.
        if (unlinkat(dirfd(listing), entry_name.c_str(), 0) != 0) remove_tree(dirfd(listing), entry_name.c_str());
      }
      closedir(listing);
    } else {
      ::close(fd);
    }
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

TEST(HostileOutputs, ARelativePathIsTakenFromAWorkingFolderDeeperThanPathMax) {
  Folder folder;
  const std::string step(200, 'd');
  int deep = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(deep, 0);
  for (int level = 0; level < 25; ++level) {  // 5,000 bytes of path, past PATH_MAX
    // Each level adds 201 bytes, the name and its slash, so 25 levels come to 5,025, past Linux's
    // limit of 4,096. Only the deepest descriptor is kept, and it is the test's way back to that
    // folder.
    ASSERT_EQ(mkdirat(deep, step.c_str(), 0755), 0);
    const int next = openat(deep, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(deep);
    deep = next;
    ASSERT_GE(deep, 0);
  }
  const std::string err_path = folder / "stderr";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Between fork and exec the child makes plain system calls and leaves by _exit, so the
    // parent's buffered output and test clean-up are not run a second time. 126 and 127 stand
    // apart from the program's own 0, 1 and 2.
    if (err < 0 || dup2(err, 2) < 0 || fchdir(deep) != 0) _exit(126);
    // The program is looked up after the change of folder, so KP_EXECUTABLE has to be an absolute
    // path. The working directory outlives the exec although the descriptor deep is closed by it.
    execl(KP_EXECUTABLE, KP_EXECUTABLE, "--headless", "--keys", "SPACE A ESC", "--trace", "rel.jsonl", "--screenshot",
          "./rel.png", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(test::wait_for_status(child), 1) << read_file(err_path);
  // Reads through the folder's descriptor, as the full path is too long to open. A file that is
  // missing gives an empty string, which then fails the checks below.
  const auto content = [&](const char* name) {
    std::string text;
    const int fd = openat(deep, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
  };
  EXPECT_TRUE(starts_trace(content("rel.jsonl")));
  EXPECT_EQ(content("rel.png").substr(1, 3), "PNG");
  ::close(deep);
  // The tree is taken down here, level by level, before the folder's own destructor comes to work
  // with paths. The starting path is short: the temporary folder and one step.
  remove_tree(AT_FDCWD, (folder / step).c_str());
}

TEST(HostileOutputs, ARunningProgramIsRefusedAsAnOutputAndLeftWhole) {
  Folder folder;
  const std::string copy = folder / "kpcopy";
  // The program is given its own file as the output. A copy is used so that, should the refusal
  // fail, the built program that the other tests run is not overwritten.
  fs::copy_file(KP_EXECUTABLE, copy);
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  const CommandResult result = test::run_command({copy, "--headless", "--keys", "SPACE ESC", "--trace", copy});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_TRUE(one_line(result.err)) << result.err;
  // The system refuses to open a running executable for writing. Renaming over it would have been
  // allowed, so the message shows that the program tried the file itself before replacing it.
  EXPECT_NE(result.err.find("kpcopy: Text file busy"), std::string::npos) << result.err;
  EXPECT_EQ(read_file(copy), read_file(KP_EXECUTABLE));
  EXPECT_EQ(mode_of(copy) & 07777, 0755u);
}

TEST(HostileOutputs, AnImmutableOrAppendOnlyFileIsRefusedFirst) {
  // Root is needed to set these attributes. They also bind root, unlike permission bits, so the
  // refusal can be seen without changing user.
  if (geteuid() != 0 || access("/usr/bin/chattr", X_OK) != 0) GTEST_SKIP() << "needs root and chattr";
  Folder folder(".");  // tmpfs may not take the attributes
  struct Case {
    const char* name;
    const char* flag;
    const char* says;
  };
  const Case cases[] = {
      {"immutable", "+i", "Operation not permitted (the file is immutable)"},
      {"append-only", "+a", "Operation not permitted (the file is append-only)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / (std::string(c.name) + ".jsonl");
    folder.write(std::string(c.name) + ".jsonl", "keep me");
    if (test::run_command({"/usr/bin/chattr", c.flag, path}).status != 0) {
      GTEST_SKIP() << "the build folder's file system takes no " << c.flag << " attribute";
    }
    const CommandResult result = run_program_binary(with(short_run, {"--trace", path}));
    const std::string content = read_file(path);
    // c.flag + 1 skips the plus sign, so "+i" is undone with "-i". This comes after the content
    // was read and before the checks, as even root can't delete the file, and so the folder, while
    // the attribute is set.
    test::run_command({"/usr/bin/chattr", std::string("-") + (c.flag + 1), path});  // so that it can be removed
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(one_line(result.err)) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(content, "keep me");
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"append-only.jsonl", "immutable.jsonl"}));
}

TEST(HostileOutputs, AsAnUnprivilegedUserInAStickyFolderAFileIsWrittenAsAShellWould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user through setpriv";
  Folder folder;
  // The leading 1 is the sticky bit: anyone may create files here, but only a file's owner, the
  // folder's owner or root may rename or remove it. A file of root's can thus be writable for the
  // user and still not replaceable.
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);  // root's, as /tmp is
  folder.write("roots-shared.jsonl", "old");
  ASSERT_EQ(chmod((folder / "roots-shared.jsonl").c_str(), 0666), 0);
  folder.write("roots.jsonl", "keep me");
  ASSERT_EQ(chmod((folder / "roots.jsonl").c_str(), 0644), 0);
  folder.write("mine.jsonl", "old");
  ASSERT_EQ(chown((folder / "mine.jsonl").c_str(), 65534, 65534), 0);
  // With fs.protected_regular a shell's '>' may not open another user's file in such a folder.
  const bool protected_regular = read_file("/proc/sys/fs/protected_regular").rfind('0', 0) != 0;
  // Kept to compare after the runs: the shared file must have the same number, having been written
  // in place, and the user's own must have a new one.
  const ino_t shared_inode = inode_of(folder / "roots-shared.jsonl");
  const ino_t mine_inode = inode_of(folder / "mine.jsonl");
  struct Case {
    const char* name;
    const char* file;
    int status;
    const char* says;
  };
  const Case cases[] = {
      // The folder would refuse the rename; the file may be written: it is written in place.
      {"root's writable file", "roots-shared.jsonl", protected_regular ? 2 : 1,
       protected_regular ? "roots-shared.jsonl: Permission denied" : "the program ended with status 1"},
      {"root's read-only file", "roots.jsonl", 2, "roots.jsonl: Permission denied"},
      {"its own file", "mine.jsonl", 1, "the program ended with status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run_unprivileged(folder, with(short_run, {"--trace", c.file}));
    ASSERT_TRUE(result.has_value()) << "setpriv could not start the program";
    EXPECT_EQ(result->status, c.status) << result->err;
    EXPECT_NE(result->err.find(c.says), std::string::npos) << result->err;
    if (c.status == 2) {
      EXPECT_TRUE(one_line(result->err)) << result->err;
    }
  }
  // Checked only where the system setting is 0. With any other value the write to root's file was
  // refused, the case expected status 2, and there is no trace to find.
  if (!protected_regular) {
    EXPECT_TRUE(starts_trace(read_file(folder / "roots-shared.jsonl")));
    EXPECT_EQ(inode_of(folder / "roots-shared.jsonl"), shared_inode);
  }
  EXPECT_EQ(read_file(folder / "roots.jsonl"), "keep me");
  EXPECT_TRUE(starts_trace(read_file(folder / "mine.jsonl")));
  EXPECT_NE(inode_of(folder / "mine.jsonl"), mine_inode);  // its own: replaced whole
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"keyboard-practice", "mine.jsonl", "roots-shared.jsonl", "roots.jsonl"}));
}

// ---- The script is read once, its "# options:" line with it, whatever it is.

TEST(HostileInputs, TheScriptIsReadOnceWhateverItIs) {
  Folder folder;
  // The machine is named in the script's first line and nowhere on the command line, so the
  // expected message about graphics hardware can appear only if that line was read and obeyed.
  const std::string header = "# options: --machine none\ntap SPACE\n";
  folder.write("h.txt", header);
  // The three bytes of the mark come before the '#'. They have to be passed over, or the first
  // line would not start as a comment and its options would be missed.
  folder.write("bom.txt", "\xEF\xBB\xBF" + header);
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  const std::string program = std::string("'") + KP_EXECUTABLE + "' --headless --script ";
  struct Case {
    const char* name;
    std::string shell;  // a bash command line, run in the folder
  };
  // The pipe cases can be read through once and not again. In the FIFO case cat runs in the
  // background, because its opening blocks until the program opens the other end.
  const Case cases[] = {
      {"a file", program + "h.txt"},
      {"a file saved with a byte-order mark", program + "bom.txt"},
      {"a FIFO", "cat h.txt >fifo & " + program + "fifo"},
      {"/dev/stdin from a pipe", "cat h.txt | " + program + "/dev/stdin"},
      {"a process substitution", program + "<(cat h.txt)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second opening of a FIFO or a pipe would wait for ever: the time limit ends it.
    const CommandResult result =
        test::run_command({"/usr/bin/timeout", "60", "/bin/bash", "-c", c.shell}, folder.path());
    // timeout gives 124 when it has to stop a command, so a program stuck on a second opening
    // fails here and doesn't hang the suite.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "Startgraph:Graphics hardware not detected\n");  // the header's machine
    // The run ended at its very start, before the script's tap of SPACE took any time.
    EXPECT_NE(result.err.find("(at 0 ms)"), std::string::npos) << result.err;
  }
}

// ---- What the program prints, and cannot print.

TEST(HostileOutputs, AStartFailureLineThatCannotBeWrittenGivesStatus2) {
  const std::string program = std::string("'") + KP_EXECUTABLE + "'";
  struct Case {
    const char* name;
    std::string shell;
    const char* says;
  };
  // Two ways for standard output to fail: a device that takes no bytes, and a descriptor that
  // isn't open. Redirection is a shell's work, so these run through sh. In the window case the
  // display variables are removed, so the start fails even on a desktop machine.
  const Case cases[] = {
      {"--help onto a full device", program + " --help >/dev/full", "No space left on device"},
      {"onto a full device", program + " --headless --machine none --keys A >/dev/full", "No space left on device"},
      {"with standard output closed", program + " --headless --machine none --keys A >&-", "Bad file descriptor"},
      {"the window with no display, onto a full device",
       "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + program + " --mute >/dev/full",
       "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = test::run_command({"/bin/sh", "-c", c.shell});
    // The same start failure gives status 1 when its line can be written, as in the script test
    // above. Here 2 takes its place, so a caller learns that the message was lost.
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(std::string("cannot write to standard output: ") + c.says), std::string::npos)
        << result.err;
  }
}

}  // namespace

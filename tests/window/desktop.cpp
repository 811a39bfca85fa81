/*
 * Starts programs as child processes on a private X server, sends them keys through xdotool and
 * turns xwd dumps of their windows into pixels. Every child goes through spawn_process with an
 * explicit environment; Process adds output files, polling for the end and a kill on destruction,
 * while VirtualDisplay looks after its server itself. Desktop ties them together around one
 * scratch directory: the display comes up first, then the window manager if asked for, then the
 * program. wait_for_window searches by the program's process id, so the program must be started
 * before it, and the window id it returns is what the picture and focus calls take.
 */
#include "window/desktop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "support/subprocess.h"
#include "window/x_client.h"

extern char** environ;

namespace window_test {

namespace {

// The end of a file a program wrote, for a message: at most the last few lines.
std::string tail_of_file(const std::string& path) {
  std::string text = test::read_file(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // test::read_file also gives "" for a file it cannot read, so that case gets the same words.
  if (text.empty()) return "(it wrote nothing on standard error)";
  constexpr std::size_t most = 2000;
  // Cuts by bytes, not lines, so the first line shown may begin in its middle: of 2500 bytes the
  // first 500 give way to "...".
  if (text.size() > most) text = "..." + text.substr(text.size() - most);
  return text;
}

std::string make_scratch_directory() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the name it chose over the six X's in place,
  // so afterwards the pattern is the path of the new directory.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kp-window-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

std::string program_path() { return KP_EXECUTABLE; }

pid_t spawn_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                    posix_spawn_file_actions_t* actions) {
  // posix_spawnp takes pointers to writable characters, so the words are copied. The pointers lead
  // into these strings, which must neither move nor change until the call is done.
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (auto& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  std::vector<std::string> settings;
  for (const auto& [name, value] : environment) settings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once settings is complete: a push_back that made the vector grow would
  // move its strings and leave earlier pointers dangling.
  for (auto& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this a test run under nohup would hand
  // its ignored SIGHUP on to the child.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  // The signal mask is inherited too; an empty one lets the child receive what the test's own
  // thread may have blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The two sets above take effect only with these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // Returns the error number instead of setting errno. A name without a slash is looked up on this
  // process's PATH, not on one in the environment passed in.
  const int error = posix_spawnp(&pid, args[0], actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

std::vector<std::string> untimed(const std::string& trace) {
  // Matches the field only with a comma before it: {"k":1,"t":12.5} becomes {"k":1}. It is static
  // so that the expression is compiled once.
  static const std::regex time_field(R"(,"t":[0-9.]+)");
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(std::regex_replace(line, time_field, ""));
  return lines;
}

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  // Moves on by one character, not by the length of the match, so overlapping matches count: "aa"
  // occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

bool file_comes_to_hold(const std::string& path, const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Reads the whole file anew each time, so a text written in two pieces is still found. The
    // read comes before the look at the clock, so even a timeout of zero checks once.
    if (test::read_file(path).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::map<std::string, std::string> inherited_environment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    // Splits at the first equals sign, so "A=b=c" gives A the value "b=c". An entry without one is
    // left out.
    const auto equals = setting.find('=');
    if (equals != std::string::npos) environment[setting.substr(0, equals)] = setting.substr(equals + 1);
  }
  return environment;
}

// ---- Process

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                 const std::string& working_directory, const std::string& output_directory, bool keep_output)
    : keep_output_(keep_output) {
  static int serial = 0;
  // The serial number keeps apart the children of one test process, and the process id keeps apart
  // test processes that share an output directory.
  const std::string stem = output_directory + "/" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  out_path_ = stem + ".out";
  err_path_ = stem + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added. The change of directory comes last, so a
  // relative output path is opened from the test's own directory, where the paths are read back
  // later.
  posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  try {
    pid_ = spawn_process(argv, environment, &actions);
  } catch (...) {
    // The actions object is a C structure with no destructor, so it must be released on the
    // throwing path as well.
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
}

// Waiting after the kill collects the child, so that it does not stay behind as a zombie. The
// output files go only after that.
Process::~Process() {
  if (running()) {
    kill(pid_, SIGKILL);
    wait_for_exit(5s);
  }
  if (!keep_output_) {
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
  }
}

std::optional<int> Process::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // waitpid hands out a child's status only once, so it is kept in status_ and later calls answer
  // from there without waiting.
  while (!status_) {
    int wait_status = 0;
    const pid_t done = waitpid(pid_, &wait_status, WNOHANG);
    if (done == pid_) {
      // A child ended by SIGKILL (9) gives 137, the number a shell would report.
      status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
      break;
    }
    // The clock is read after waitpid, so a timeout of 0 ms still notices and collects a child
    // that has ended; running() relies on this.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

bool Process::running() { return pid_ > 0 && !wait_for_exit(0ms); }

void Process::send_signal(int signal_number) {
  // While running() is true the child has not been collected, so its process id cannot have passed
  // to another process before the kill.
  if (running()) kill(pid_, signal_number);
}

std::string Process::standard_output() const { return test::read_file(out_path_); }
std::string Process::standard_error() const { return test::read_file(err_path_); }

// ---- Pictures

Picture read_xwd(const std::string& bytes) {
  // Header fields are four bytes, most significant first, whatever the byte order of the pixels. A
  // field beyond the end reads as 0, so a dump too short to hold the version fails the check
  // below.
  auto card32 = [&](std::size_t offset) -> uint32_t {
    if (offset + 4 > bytes.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  };
  constexpr uint32_t z_pixmap = 2;
  const uint32_t header_size = card32(0);
  const uint32_t version = card32(4);
  const uint32_t format = card32(8);
  const int width = static_cast<int>(card32(16));
  const int height = static_cast<int>(card32(20));
  const uint32_t byte_order = card32(28);  // 0: least significant byte first
  const uint32_t bits_per_pixel = card32(44);
  const uint32_t bytes_per_line = card32(48);
  const uint32_t masks[3] = {card32(56), card32(60), card32(64)};
  const uint32_t colours = card32(76);
  // A size too large for int turns negative in the casts above and is refused here too.
  if (version != 7 || format != z_pixmap || (bits_per_pixel != 32 && bits_per_pixel != 24) || width <= 0 ||
      height <= 0) {
    return {};
  }
  // The pixels follow the header and a colour table of 12 bytes an entry: a header of 108 bytes
  // and 256 colours put them at 108 + 3072 = 3180.
  const std::size_t data = header_size + std::size_t{colours} * 12;
  // Rows may be padded, so their distance is bytes_per_line rather than width times the bytes of a
  // pixel, both here and in the loop.
  if (data + std::size_t{bytes_per_line} * height > bytes.size()) return {};

  Picture picture{width, height, std::vector<uint32_t>(static_cast<std::size_t>(width) * height)};
  const std::size_t pixel_bytes = bits_per_pixel / 8;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + data + std::size_t{bytes_per_line} * y +
                                                             pixel_bytes * x);
      uint32_t value = 0;
      for (std::size_t i = 0; i < pixel_bytes; ++i) {
        // Puts the bytes together in the dump's own order. With four bytes, byte 0 is shifted by 0
        // if the least significant comes first, and by 24 otherwise.
        const std::size_t shift = 8 * (byte_order == 0 ? i : pixel_bytes - 1 - i);
        value |= uint32_t{p[i]} << shift;
      }
      uint32_t rgb = 0;
      for (int channel = 0; channel < 3; ++channel) {
        const uint32_t mask = masks[channel];
        // __builtin_ctz is undefined for 0, so a channel without a mask stays 0.
        if (mask == 0) continue;
        const int low = __builtin_ctz(mask);
        const uint32_t level = (value & mask) >> low;
        const uint32_t top = mask >> low;
        // Stretches the channel to 0..255 whatever its width. For the mask 0xF800, low is 11 and
        // top is 31, so level 31 gives 255 and level 16 gives 131. The masks come as red, green,
        // blue, hence the shifts 16, 8 and 0.
        rgb |= (level * 255 / top) << (16 - 8 * channel);
      }
      picture.pixels[static_cast<std::size_t>(y) * width + x] = rgb;
    }
  }
  return picture;
}

// ---- VirtualDisplay

VirtualDisplay::VirtualDisplay(int width, int height, const std::string& error_path) {
  int ready[2] = {-1, -1};
  // With O_CLOEXEC the server does not keep the pipe's original ends; it gets only the copy made
  // on descriptor 3, which stays open across exec.
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);  // the server writes its display number here
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string cannot_start;
  try {
    // With -noreset the server does not reset when its last client leaves, which matters because
    // xdotool and xwd connect only for a moment.
    pid_ = spawn_process({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                         inherited_environment(), &actions);
  } catch (const std::exception& error) {
    // The error is kept rather than thrown on, so that the actions and both pipe ends are released
    // first. The -1 makes the read loop and stop() do nothing.
    pid_ = -1;
    cannot_start = error.what();
  }
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the writing end open, the read below would never see the end of the
  // pipe if the server died.
  close(ready[1]);
  std::string number;
  pollfd readable{ready[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  bool closed = false;  // the server closed its end: it is ending (or gave its number)
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    // Waits in slices of 100 ms, so the deadline is looked at even when the server writes nothing.
    if (poll(&readable, 1, 100) <= 0) continue;
    char c = 0;
    if (read(ready[0], &c, 1) != 1) {
      closed = true;
      break;
    }
    // The newline completes the number: "99\n" makes the name ":99".
    if (c == '\n') break;
    number.push_back(c);
  }
  close(ready[0]);
  if (!number.empty()) {
    name_ = ":" + number;
    return;
  }
  // A server that did not start fails the test now, with what it said.
  std::string reason = cannot_start;
  if (reason.empty()) {
    reason = closed ? "Xvfb closed the pipe of its display number without one" : "Xvfb gave no display number in time";
    // A server that closed the pipe is ending; it becomes waitable a moment later.
    for (int i = 0; i < (closed ? 500 : 1); ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        reason = "Xvfb exited at once";
        break;
      }
      if (closed) std::this_thread::sleep_for(10ms);
    }
    reason += "; its standard error:\n" + tail_of_file(error_path);
  }
  // The destructor does not run for an object whose constructor throws, so the server must be
  // ended here.
  stop();
  throw std::runtime_error("the virtual display did not start: " + reason);
}

VirtualDisplay::~VirtualDisplay() { stop(); }

void VirtualDisplay::stop() {
  if (pid_ <= 0) return;
  // SIGTERM lets the server remove its lock file and socket. Only after about five seconds (500
  // times 10 ms) is it killed outright.
  kill(pid_, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Marks the server as collected, so a second call returns at once instead of signalling a number
  // that may belong to another process by then.
  pid_ = -1;
}

// ---- Desktop

Desktop::Desktop(Screen screen) : directory_(make_scratch_directory()) {
  if (screen == Screen::None) return;
  try {
    display_.emplace(1280, 1024, path("Xvfb.err"));
  } catch (const std::exception& error) {
    // ~Desktop does not run when this constructor throws, so the directory stays and its path goes
    // into the message.
    throw std::runtime_error(std::string(error.what()) + "\nwindow test: files kept in " + directory_);
  }
  if (screen != Screen::WithWindowManager) return;
  // evilwm's default font ("variable") comes from a font package; "fixed" is built into every
  // X server, so the window manager needs nothing the server lacks.
  window_manager_ = std::make_unique<Process>(std::vector<std::string>{"evilwm", "-fn", "fixed"}, environment(),
                                              directory_, directory_, true);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // Ends when the window manager dies, when it announces itself or when the time is up; the check
  // after the loop tells success from the other two.
  while (window_manager_->running() && !window_manager_running(display()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  if (window_manager_running(display())) return;
  // A window manager that did not start fails the test now, with what it said.
  const auto status = window_manager_->wait_for_exit(0ms);
  const std::string reason =
      status ? "exited at once with status " + std::to_string(*status) : std::string("did not announce itself in time");
  // The message is put together before the reset below, since it needs the Process for the path of
  // its error file.
  const std::string message =
      "the window manager (evilwm) " + reason + "; its standard error:\n" + tail_of_file(window_manager_->error_path());
  window_manager_.reset();
  display_.reset();
  throw std::runtime_error(message + "\nwindow test: files kept in " + directory_);
}

Desktop::~Desktop() {
  // Clients end before their server: the program, then the window manager. The display is a member
  // and ends only after this body.
  program_.reset();
  window_manager_.reset();
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "window test: files kept in %s\n", directory_.c_str());
    return;
  }
  std::error_code ignored;
  // The overload with an error code is used because an exception leaving a destructor would end
  // the test run.
  std::filesystem::remove_all(directory_, ignored);
}

std::map<std::string, std::string> Desktop::environment(const std::map<std::string, std::string>& extra) const {
  auto environment = inherited_environment();
  // Settings from the tester's own session would otherwise steer the program to Wayland or to
  // another SDL driver.
  for (const char* name : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_RENDER_DRIVER"}) {
    environment.erase(name);
  }
  // Erased even when there is no display, so that with Screen::None the program cannot open its
  // window on the tester's own screen.
  environment.erase("DISPLAY");
  if (display_) environment["DISPLAY"] = display();
  // The extra settings come last and so win over those made above, DISPLAY included.
  for (const auto& [name, value] : extra) {
    if (value.empty()) {
      environment.erase(name);
    } else {
      environment[name] = value;
    }
  }
  return environment;
}

Process& Desktop::start_program(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& extra_environment) {
  return start_program_through({}, arguments, extra_environment);
}

Process& Desktop::start_program_through(const std::vector<std::string>& command,
                                        const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& extra_environment) {
  std::vector<std::string> argv = command;
  argv.push_back(program_path());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The new process starts before the assignment destroys a former one, which is killed if it
  // still runs. References returned by an earlier start are dangling from then on.
  program_ = std::make_unique<Process>(argv, environment(extra_environment), directory_, directory_, true);
  return *program_;
}

std::optional<std::string> Desktop::xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Process tool(argv, environment(), directory_, directory_);
  const auto status = tool.wait_for_exit(patience);
  // An empty status, when xdotool did not end in time, also differs from 0 and counts as a
  // failure. The output is read before tool goes out of scope, as its files are removed with it.
  if (status != 0) return std::nullopt;
  return tool.standard_output();
}

unsigned long Desktop::wait_for_window(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (program_ && program_->running()) {
    const auto found = xdotool({"search", "--onlyvisible", "--pid", std::to_string(program_->pid())});
    if (found && !found->empty()) {
      // xdotool prints one id a line and stoul stops at the first newline, so the first window
      // found is taken.
      const unsigned long window = std::stoul(*found);
      // On a bare display no window manager hands out the keyboard, so without this the keys would
      // not reach the program.
      focus(window);
      return window;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// The X server keeps the key down after xdotool has ended, until a key_up for the same key.
void Desktop::key_down(const std::string& key) { xdotool({"keydown", key}); }
void Desktop::key_up(const std::string& key) { xdotool({"keyup", key}); }

// xdotool's sleep takes seconds, so 150 ms is passed as "0.150000".
void Desktop::hold_key(const std::string& key, std::chrono::milliseconds held) {
  // One run: the hold is not lengthened by starting a second xdotool on a busy machine.
  xdotool({"keydown", key, "sleep", std::to_string(static_cast<double>(held.count()) / 1000.0), "keyup", key});
}

std::optional<int> Desktop::hold_escape_until_exit(std::chrono::milliseconds timeout) {
  if (!program_) return std::nullopt;
  key_down("Escape");
  const std::optional<int> status = program_->wait_for_exit(timeout);
  // Let go even when the time ran out, or the key would stay down for whatever the test does next.
  key_up("Escape");
  return status;
}

Picture Desktop::picture(unsigned long window) {
  const std::string file = path("window.xwd");
  Process dump({"xwd", "-silent", "-id", std::to_string(window), "-out", file}, environment(), directory_, directory_);
  // A failed or unfinished dump gives an empty picture, and the file left by an earlier call is
  // not read in its place.
  if (dump.wait_for_exit(patience) != 0) return {};
  return read_xwd(test::read_file(file));
}

Picture Desktop::settled_picture(unsigned long window, std::chrono::milliseconds timeout) {
  // Starts empty, and picture_when does not pass empty pictures to the test, so the first picture
  // cannot match and at least two are taken. When the time runs out the caller still gets the last
  // picture, settled or not.
  Picture last;
  return picture_when(
      window,
      [&](const Picture& p) {
        const bool same = p.pixels == last.pixels;
        last = p;
        return same;
      },
      timeout);
}

bool Desktop::close_window(unsigned long window) { return send_close_request(display(), window); }

bool Desktop::focus_nothing() { return focus_root_window(display()); }

bool Desktop::focus(unsigned long window) {
  // With --sync xdotool returns only once the focus has moved, so keys sent after this call go to
  // the window.
  return xdotool({"windowfocus", "--sync", std::to_string(window)}).has_value();
}

}  // namespace window_test

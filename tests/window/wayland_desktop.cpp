/*
 * Runs a private headless sway session for window tests, starts the tested program in it, types
 * through a helper process and reads back windows, outputs and pixels. The constructor builds a
 * scratch directory, starts sway, waits until it answers, and only then starts the keyboard, which
 * needs the session's socket. Queries and screenshots run swaymsg or grim as short-lived processes
 * whose output is parsed here. All these processes run as one unprivileged user and share the
 * scratch directory and the session's environment. Teardown goes the other way: clients first,
 * then sway, then the files.
 */
#include "window/wayland_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "support/subprocess.h"
#include "window/json.h"

extern char** environ;

namespace window_test {

namespace {

// An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX inside the string's own buffer, so
// the pattern becomes the path that is returned.
std::string make_scratch_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kp-wayland-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// An existing directory is accepted, because the scratch directory has already been made by
// mkdtemp when it comes through here. The explicit chmod is needed as well as the mode given to
// mkdir: the umask can take bits from the latter, and an existing directory keeps its old mode.
void make_owned_directory(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
  }
  if (chown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot give " + path + " to the desktop's user: " + std::strerror(errno));
  }
}

// A copy of an executable that any user can run, in the scratch directory: the build's own
// folders need not be open to the desktop's user.
std::string copy_executable(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error || chmod(to.c_str(), 0755) != 0) throw std::runtime_error("cannot copy " + from + " to " + to);
  return to;
}

// Keeps the end of the text, where the last messages before a failure stand: 3500 bytes become
// "..." and the last 3000.
std::string tail(const std::string& text) {
  constexpr std::size_t most = 3000;
  if (text.empty()) return "(nothing)";
  return text.size() > most ? "..." + text.substr(text.size() - most) : text;
}

// The names in a directory.
std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, so a caller that polls simply looks
  // again. The entries "." and ".." are included.
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// A binary PPM (P6) with 8-bit channels, as grim writes it; empty on failure.
Picture read_ppm(const std::string& bytes) {
  std::size_t at = 0;
  std::vector<int> numbers;
  if (bytes.rfind("P6", 0) != 0) return {};
  at = 2;
  // Collects width, height and greatest channel value, passing over white space and comment lines:
  // "P6", "# note", "1280 1024", "255" gives 1280, 1024, 255. Anything else where a number should
  // stand ends the parse with an empty picture.
  while (numbers.size() < 3 && at < bytes.size()) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at < bytes.size() && bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
      continue;
    }
    int value = 0;
    bool any = false;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
      value = value * 10 + (bytes[at++] - '0');
      any = true;
    }
    if (!any) return {};
    numbers.push_back(value);
  }
  ++at;  // the one white-space character before the pixels
  if (numbers.size() != 3 || numbers[2] != 255) return {};
  const int width = numbers[0];
  const int height = numbers[1];
  // The product is computed in size_t because of the leading size_t factor. A 1280 by 1024 picture
  // needs 3932160 bytes after the header; a file cut short is refused before any pixel is read.
  if (width <= 0 || height <= 0 || at + std::size_t{3} * width * height > bytes.size()) return {};
  Picture picture{width, height, std::vector<uint32_t>(static_cast<std::size_t>(width) * height)};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i, p += 3) {
    // Packs a pixel as 0xRRGGBB with the top byte zero: the bytes 32, 64, 128 become 0x204080, the
    // background colour set in sway's configuration.
    picture.pixels[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[2]};
  }
  return picture;
}

// JSON numbers are held as floating point; the cast drops any fraction.
int integer(const Json& value) { return static_cast<int>(value.number); }

}  // namespace

std::string virtual_keyboard_path() { return KP_VIRTUAL_KEYBOARD; }

// ---- VirtualKeyboard

class VirtualKeyboard {
 public:
  // Starts the helper with pipes on its standard input and output and a file for its errors, then
  // blocks until it says "ready", so a constructed keyboard is one the desktop has accepted.
  VirtualKeyboard(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                  const std::string& error_path)
      : error_path_(error_path) {
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of every spawned process; the dup2 copies on 0 and
    // 1 do not carry the flag. A stray copy of the input's write end in another child would keep
    // the helper from ever seeing its input end.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The message is held back so that the file actions and the child's pipe ends are released
    // whether or not the spawn worked.
    std::string cannot_start;
    try {
      pid_ = spawn_process(argv, environment, &actions);
    } catch (const std::exception& error) {
      cannot_start = error.what();
    }
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    // With the parent's copy of the write end closed, read_line sees end of file as soon as the
    // helper exits, instead of waiting out its deadline.
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    if (!cannot_start.empty()) throw std::runtime_error("the virtual keyboard: " + cannot_start);
    const std::string first = read_line();
    if (first != "ready") {
      throw std::runtime_error("the virtual keyboard did not start (it said \"" + first + "\"); its standard error:\n" +
                               tail(test::read_file(error_path_)));
    }
  }
  ~VirtualKeyboard() {
    if (input_ >= 0) close(input_);  // the keyboard goes away when its input ends
    // Polls for the exit up to 500 times, 10 ms apart, so about five seconds. The last round kills
    // the helper and reaps it with a blocking wait, so no zombie is left.
    for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++i) {
      if (i == 499) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      std::this_thread::sleep_for(10ms);
    }
    if (output_ >= 0) close(output_);
  }
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  // Sends one line; false (and a test failure) unless sway took it in time.
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ADD_FAILURE() << "the virtual keyboard is gone";
      return false;
    }
    // One answer is read for each line sent, which keeps requests and answers in step and means
    // the key has reached the desktop when this returns.
    const std::string answer = read_line();
    if (answer != "ok") {
      ADD_FAILURE() << "the virtual keyboard answered \"" << answer << "\" to " << line << "; its standard error:\n"
                    << tail(test::read_file(error_path_));
      return false;
    }
    return true;
  }

 private:
  std::string read_line() {
    std::string line;
    // The deadline covers the whole line, not each byte. The 100 ms poll only bounds how late the
    // deadline is noticed.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable{output_, POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char c = 0;
      // Reading single bytes leaves whatever follows the newline in the pipe for the next call, so
      // no buffer has to be kept.
      if (read(output_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    // On timeout or end of file the partial line is returned, or "(nothing)", so the caller's
    // error message shows how far the helper got.
    return line.empty() ? "(nothing)" : line;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string error_path_;
};

// ---- WaylandDesktop

WaylandDesktop::WaylandDesktop(const std::string& extra_configuration) : directory_(make_scratch_directory()) {
  try {
    // Run by root, the tests drop to nobody for the whole session; otherwise sway and its clients
    // run as the current user and no setpriv is needed.
    switch_user_ = geteuid() == 0;
    uid_ = geteuid();
    gid_ = getegid();
    if (switch_user_) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr) throw std::runtime_error("no user nobody to run sway as (sway refuses root)");
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
    }
    // mkdtemp makes the directory with mode 0700; 0755 lets the desktop's user reach the copies
    // and the configuration inside it.
    make_owned_directory(directory_, uid_, gid_, 0755);
    home_ = path("home");
    runtime_directory_ = path("runtime");
    make_owned_directory(home_, uid_, gid_, 0700);
    make_owned_directory(runtime_directory_, uid_, gid_, 0700);
    program_copy_ = copy_executable(program_path(), path("keyboard-practice"));
    const std::string keyboard_copy = copy_executable(virtual_keyboard_path(), path("virtual-keyboard"));

    const std::string configuration_path = path("sway.conf");
    {
      // The caller's lines come last, after the defaults. Floating lets the program's window keep
      // the size it asks for, where a tiled one would be stretched to fill the output.
      std::ofstream configuration(configuration_path);
      configuration << "xwayland disable\n"
                       "output HEADLESS-1 resolution 1280x1024 position 0 0 bg #204080 solid_color\n"
                       "default_border none\n"
                       "default_floating_border none\n"
                       "focus_follows_mouse no\n"
                       "for_window [app_id=\"keyboard-practice\"] floating enable\n"
                    << extra_configuration << "\n";
    }
    chmod(configuration_path.c_str(), 0644);

    // A fixed environment rather than the inherited one: a headless backend, no input devices
    // required, and software rendering, so neither a screen nor a GPU is needed.
    std::map<std::string, std::string> sway_environment{
        {"HOME", home_},
        {"XDG_RUNTIME_DIR", runtime_directory_},
        {"WLR_BACKENDS", "headless"},
        {"WLR_LIBINPUT_NO_DEVICES", "1"},
        {"WLR_RENDERER", "pixman"},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
    };
    sway_ = start_as_user({"sway", "-c", configuration_path}, sway_environment, true);
    // Up once its Wayland socket and its IPC socket are there and it answers.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (sway_->running() && std::chrono::steady_clock::now() < deadline) {
      for (const std::string& name : entries(runtime_directory_)) {
        // The dot test leaves out the lock file beside the socket: "wayland-1" is taken,
        // "wayland-1.lock" is not.
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) wayland_display_ = name;
        if (name.rfind("sway-ipc.", 0) == 0) sway_socket_ = runtime_directory_ + "/" + name;
      }
      if (!wayland_display_.empty() && !sway_socket_.empty() && swaymsg({"-t", "get_version"})) break;
      std::this_thread::sleep_for(20ms);
    }
    // The loop also ends when sway exits or time runs out, so the conditions are tested again
    // here.
    if (wayland_display_.empty() || sway_socket_.empty() || !swaymsg({"-t", "get_version"})) {
      throw std::runtime_error("sway did not start; its standard error:\n" + tail(sway_->standard_error()));
    }
    keyboard_ = std::make_unique<VirtualKeyboard>(
        switch_user_ ? std::vector<std::string>{"setpriv", "--reuid=" + std::to_string(uid_),
                                                "--regid=" + std::to_string(gid_), "--clear-groups", keyboard_copy}
                     : std::vector<std::string>{keyboard_copy},
        session_environment(), path("virtual-keyboard.err"));
  } catch (const std::exception& error) {
    // The destructor does not run for an object whose constructor throws, so the processes already
    // started are stopped here.
    stop();
    throw std::runtime_error(std::string(error.what()) + "\nwayland test: files kept in " + directory_);
  }
}

WaylandDesktop::~WaylandDesktop() {
  // The processes must be gone before the directory they use is removed.
  stop();
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "wayland test: files kept in %s\n", directory_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

// The program and the keyboard are clients of sway, so they go while it still runs. Null pointers
// are passed over, which lets the constructor call this from any stage of a failed start.
void WaylandDesktop::stop() {
  program_.reset();
  keyboard_.reset();
  if (sway_ && sway_->running()) {
    sway_->send_signal(SIGTERM);
    sway_->wait_for_exit(patience);
  }
  sway_.reset();
}

std::unique_ptr<Process> WaylandDesktop::start_as_user(const std::vector<std::string>& argv,
                                                       const std::map<std::string, std::string>& environment,
                                                       bool keep_output) {
  std::vector<std::string> command;
  // setpriv replaces itself with the command, so the process id, and any signal sent to it,
  // belongs to the command itself.
  if (switch_user_) {
    command = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_), "--clear-groups"};
  }
  command.insert(command.end(), argv.begin(), argv.end());
  return std::make_unique<Process>(command, environment, directory_, directory_, keep_output);
}

std::map<std::string, std::string> WaylandDesktop::session_environment() const {
  auto environment = inherited_environment();
  // Settings of the session the tests were launched from are removed first, so the program cannot
  // pick up its display or SDL drivers.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_RENDER_DRIVER",
                           "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_SESSION_TYPE", "SWAYSOCK"}) {
    environment.erase(name);
  }
  environment["HOME"] = home_;
  environment["XDG_RUNTIME_DIR"] = runtime_directory_;
  environment["WAYLAND_DISPLAY"] = wayland_display_;
  environment["SWAYSOCK"] = sway_socket_;
  return environment;
}

Process& WaylandDesktop::start_program(const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& extra_environment) {
  std::vector<std::string> argv = {program_copy_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto environment = session_environment();
  for (const auto& [name, value] : extra_environment) {
    // An empty value removes the variable instead of setting it to nothing, so a test can take
    // away even WAYLAND_DISPLAY.
    if (value.empty()) {
      environment.erase(name);
    } else {
      environment[name] = value;
    }
  }
  // The new process is started before the previous one is released. The returned reference holds
  // until the next start or stop().
  program_ = start_as_user(argv, environment, true);
  return *program_;
}

std::optional<std::string> WaylandDesktop::swaymsg(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"swaymsg", "-s", sway_socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto tool = start_as_user(argv, session_environment(), false);
  if (tool->wait_for_exit(patience) != 0) return std::nullopt;
  return tool->standard_output();
}

std::vector<View> WaylandDesktop::views() {
  std::vector<View> found;
  const auto tree_text = swaymsg({"-r", "-t", "get_tree"});
  if (!tree_text) return found;
  const auto tree = parse_json(*tree_text);
  if (!tree) return found;
  const std::function<void(const Json&, const std::string&)> walk = [&](const Json& node, const std::string& output) {
    // Each node inherits the name of the output above it, so a window nested several containers
    // deep under HEADLESS-1 still reports that output.
    const std::string here = node["type"].text == "output" ? node["name"].text : output;
    // Only nodes with both a process id and an app_id count as windows; outputs, workspaces and
    // plain containers are just walked through.
    if (!node["pid"].is_null() && !node["app_id"].is_null()) {
      const Json& rect = node["rect"];
      found.push_back(View{node["name"].text, node["app_id"].text, integer(node["pid"]), here, integer(rect["x"]),
                           integer(rect["y"]), integer(rect["width"]), integer(rect["height"]),
                           integer(node["fullscreen_mode"]) != 0, node["focused"].boolean});
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
      for (const Json& child : node[children].items) walk(child, here);
    }
  };
  walk(*tree, "");
  return found;
}

std::vector<Output> WaylandDesktop::outputs() {
  std::vector<Output> found;
  const auto text = swaymsg({"-r", "-t", "get_outputs"});
  // A failed query gives an empty list, as an empty answer would.
  if (!text) return found;
  const auto list = parse_json(*text);
  if (!list) return found;
  for (const Json& output : list->items) {
    const Json& rect = output["rect"];
    found.push_back(Output{output["name"].text, integer(rect["x"]), integer(rect["y"]), integer(rect["width"]),
                           integer(rect["height"])});
  }
  return found;
}

std::optional<View> WaylandDesktop::wait_for_window(std::chrono::milliseconds timeout) {
  // Windows with "cover" anywhere in the title are passed over.
  return view_when([](const View& view) { return view.title.find("cover") == std::string::npos; }, timeout);
}

Picture WaylandDesktop::picture(int x, int y, int width, int height) {
  const std::string file = path("shot.ppm");
  // Removing the earlier shot ensures that the file read below was written by this run of grim.
  unlink(file.c_str());
  const std::string geometry =
      std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
  const auto grim = start_as_user({"grim", "-t", "ppm", "-g", geometry, file}, session_environment(), false);
  if (grim->wait_for_exit(patience) != 0) return {};
  return read_ppm(test::read_file(file));
}

Picture WaylandDesktop::output_picture(const std::string& output) {
  const std::string file = path("output.ppm");
  unlink(file.c_str());
  const auto grim = start_as_user({"grim", "-t", "ppm", "-o", output, file}, session_environment(), false);
  if (grim->wait_for_exit(patience) != 0) return {};
  return read_ppm(test::read_file(file));
}

// A failed send is recorded as a test failure inside send(), so nothing is returned.
void WaylandDesktop::key_down(int code) { keyboard_->send("down " + std::to_string(code)); }
void WaylandDesktop::key_up(int code) { keyboard_->send("up " + std::to_string(code)); }

void WaylandDesktop::tap(int code) {
  // Each call waits for the helper's answer, so the press is taken before the release is sent.
  key_down(code);
  key_up(code);
}

std::optional<int> WaylandDesktop::hold_escape_until_exit(std::chrono::milliseconds timeout) {
  if (!program_) return std::nullopt;
  key_down(evdev::escape);
  const std::optional<int> status = program_->wait_for_exit(timeout);
  // Released whether or not the program exited in time, so Escape does not stay down for whatever
  // the test does next.
  key_up(evdev::escape);
  return status;
}

}  // namespace window_test

// Measures the window front-end from outside, as a desktop sees it: how long from launch to
// the first frame, from a key press (XTest, as xdotool sends it) to changed pixels, how much
// processor time it takes while it waits for a key, and its peak memory.
//
//   window_probe launch PROGRAM [ARGS...]      launch to first frame, one run
//   window_probe session PROGRAM [ARGS...]     key latency, idle CPU and peak memory
//
// DISPLAY must name an X server (Xvfb). Prints "name value unit" lines.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// XTest, loaded at run time so that no development package is needed to build this probe.
using FakeKeyEvent = int (*)(Display*, unsigned int, int, unsigned long);
FakeKeyEvent load_xtest() {
  void* library = dlopen("libXtst.so.6", RTLD_NOW);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<FakeKeyEvent>(dlsym(library, "XTestFakeKeyEvent"));
}

pid_t launch(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", 1);
    dup2(null, 1);
    execv(argv[0], argv);
    _exit(127);
  }
  return pid;
}

// The top-level window whose _NET_WM_PID is pid, or 0.
Window window_of(Display* x, pid_t pid) {
  const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", True);
  if (pid_atom == None) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr) {
      if (items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable) {
          found = children[i];
        }
      }
      XFree(data);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The pixels of a rectangle of the window (0x00RRGGBB), or none if it cannot be read.
std::optional<std::vector<uint32_t>> grab(Display* x, Window w, int left, int top, int width, int height) {
  XImage* image =
      XGetImage(x, w, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int xx = 0; xx < width; ++xx) {
      pixels[y * width + xx] = static_cast<uint32_t>(XGetPixel(image, xx, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return pixels;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct CpuTime {
  double stat_ms = 0;       // utime + stime of /proc/PID/stat, in clock ticks' resolution
  double schedstat_ms = 0;  // the live threads' time on a processor, in nanoseconds' resolution
  std::vector<std::string> threads;
};

CpuTime cpu_time(pid_t pid) {
  CpuTime time;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    time.stat_ms = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (auto* dir = opendir(tasks.c_str())) {
    while (auto* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
      double on_cpu_ns = 0;
      if (schedstat >> on_cpu_ns) time.schedstat_ms += on_cpu_ns / 1e6;
      time.threads.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(time.threads.begin(), time.threads.end());
  return time;
}

// Processor time over a stretch, as a percentage of one core: from /proc/PID/stat, and
// finer from the threads' schedstat when the same threads lived throughout.
struct Usage {
  double stat_percent = 0;
  std::optional<double> schedstat_percent;
  double seconds = 0;
};

Usage measure_usage(pid_t pid, std::chrono::milliseconds length) {
  const CpuTime start = cpu_time(pid);
  const auto from = Clock::now();
  std::this_thread::sleep_for(length);
  const CpuTime end = cpu_time(pid);
  const double wall_ms = ms_between(from, Clock::now());
  Usage usage{100.0 * (end.stat_ms - start.stat_ms) / wall_ms, std::nullopt, wall_ms / 1000};
  if (start.threads == end.threads) usage.schedstat_percent = 100.0 * (end.schedstat_ms - start.schedstat_ms) / wall_ms;
  return usage;
}

void print_usage(const char* name, const Usage& usage, const char* what) {
  std::printf("%s %.3f %% of one core (/proc/PID/stat, %.0f s; %s)\n", name, usage.stat_percent, usage.seconds, what);
  if (usage.schedstat_percent) std::printf("%s_schedstat %.4f %% of one core\n", name, *usage.schedstat_percent);
}

long status_kb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  }
  return -1;
}

Window wait_for_window(Display* x, pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (const Window w = window_of(x, pid)) return w;
    std::this_thread::sleep_for(1ms);  // polling gently: the server is single-threaded
  }
  return 0;
}

int run_launch(Display* x, char** argv) {
  const auto start = Clock::now();
  const pid_t pid = launch(argv);
  const Window w = wait_for_window(x, pid, 10s);
  if (w == 0) {
    std::fprintf(stderr, "window_probe: no window\n");
    kill(pid, SIGKILL);
    return 1;
  }
  const auto mapped = Clock::now();
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, w, &attributes);
  // The first line of the show is the screen's centre pixel: the first frame that shows the
  // machine's picture has something other than black in the middle of the window.
  const int box = 16;
  const int left = attributes.width / 2 - box / 2, top = attributes.height / 2 - box / 2;
  std::optional<Clock::time_point> first_frame;
  while (!first_frame && ms_between(start, Clock::now()) < 10000) {
    if (auto pixels = grab(x, w, left, top, box, box)) {
      if (std::any_of(pixels->begin(), pixels->end(), [](uint32_t p) { return p != 0; })) first_frame = Clock::now();
    }
    std::this_thread::sleep_for(200us);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("window_mapped %.1f ms\n", ms_between(start, mapped));
  if (first_frame) std::printf("first_frame %.1f ms\n", ms_between(start, *first_frame));
  return first_frame ? 0 : 1;
}

int run_session(Display* x, char** argv) {
  const FakeKeyEvent fake_key = load_xtest();
  if (fake_key == nullptr) {
    std::fprintf(stderr, "window_probe: libXtst.so.6 not found\n");
    return 1;
  }
  const pid_t pid = launch(argv);
  const Window w = wait_for_window(x, pid, 10s);
  if (w == 0) {
    std::fprintf(stderr, "window_probe: no window\n");
    kill(pid, SIGKILL);
    return 1;
  }
  XSetInputFocus(x, w, RevertToParent, CurrentTime);
  XSync(x, False);
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, w, &attributes);
  const int scale = std::max(1, attributes.width / 640);
  auto tap = [&](KeySym key, std::chrono::milliseconds held) {
    const unsigned int code = XKeysymToKeycode(x, key);
    fake_key(x, code, True, CurrentTime);
    XFlush(x);
    std::this_thread::sleep_for(held);
    fake_key(x, code, False, CurrentTime);
    XFlush(x);
  };
  // The label cell of a key (1-based column and row, two cells wide), in window pixels.
  auto label = [&](int column, int row) {
    return grab(x, w, (column - 1) * 8 * scale, (row - 1) * 16 * scale, 16 * scale, 16 * scale);
  };

  // The show and its jingle (about 4 s), then the title, whose lines blink; the sound
  // device closes 5 s after the jingle.
  std::this_thread::sleep_for(11s);
  const Usage title = measure_usage(pid, 10s);
  tap(XK_space, 100ms);
  std::this_thread::sleep_for(1s);

  // Key press to changed pixels: A and S in turn, each lighting its label (column 9 / 13, row 22).
  struct Key {
    KeySym sym;
    int column;
  };
  const Key keys[2] = {{XK_a, 9}, {XK_s, 13}};
  std::vector<double> latencies_ms;
  for (int i = 0; i < 40; ++i) {
    const Key& key = keys[i % 2];
    const auto before = label(key.column, 22);
    if (!before) break;
    const unsigned int code = XKeysymToKeycode(x, key.sym);
    const auto pressed = Clock::now();
    fake_key(x, code, True, CurrentTime);
    XFlush(x);
    std::optional<double> latency;
    while (!latency && ms_between(pressed, Clock::now()) < 1000) {
      const auto now = label(key.column, 22);
      if (now && *now != *before) {
        latency = ms_between(pressed, Clock::now());
      } else {
        std::this_thread::sleep_for(100us);
      }
    }
    std::this_thread::sleep_for(30ms);
    fake_key(x, code, False, CurrentTime);
    XFlush(x);
    if (latency) latencies_ms.push_back(*latency);
    std::this_thread::sleep_for(250ms);  // the note ends and the program waits for a key again
  }

  // Idle: the program waits for a key with nothing blinking; first while the sound device
  // is still open (its thread asks for a buffer every 5.3 ms), then after it has closed.
  std::this_thread::sleep_for(500ms);
  const Usage open_sound = measure_usage(pid, 4s);
  std::this_thread::sleep_for(2s);
  const Usage idle = measure_usage(pid, 20s);

  const long hwm_kb = status_kb(pid, "VmHWM:");
  const long rss_kb = status_kb(pid, "VmRSS:");
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);

  std::sort(latencies_ms.begin(), latencies_ms.end());
  if (!latencies_ms.empty()) {
    std::printf("key_to_pixels_median %.2f ms\n", latencies_ms[latencies_ms.size() / 2]);
    std::printf("key_to_pixels_p90 %.2f ms\n", latencies_ms[latencies_ms.size() * 9 / 10]);
    std::printf("key_to_pixels_max %.2f ms\n", latencies_ms.back());
    std::printf("key_presses_measured %zu\n", latencies_ms.size());
  }
  print_usage("idle_cpu", idle, "waiting for a key");
  print_usage("idle_cpu_sound_open", open_sound, "waiting for a key, in the seconds before the sound device closes");
  print_usage("title_cpu", title, "waiting for a key at the title, whose lines blink");
  std::printf("peak_memory_vmhwm %.1f MB\n", static_cast<double>(hwm_kb) / 1024.0);
  std::printf("memory_vmrss %.1f MB\n", static_cast<double>(rss_kb) / 1024.0);
  std::printf("exit_status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return latencies_ms.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_probe launch|session PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "window_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);
  const std::string mode = argv[1];
  const int result = mode == "launch" ? run_launch(x, argv + 2) : run_session(x, argv + 2);
  XCloseDisplay(x);
  return result;
}

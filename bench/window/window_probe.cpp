// Measures the window front-end from outside, as a desktop sees it: how long from launch to
// the first frame, from a key press (XTest, as xdotool sends it) to changed pixels anywhere on
// the screen (the key held while XShm grabs of the whole root window are polled), with the
// machine idle and with every other core busy, the processor time it takes at ten keys a
// second (in all and by thread) and while it waits for a key, and its peak memory.
//
//   window_probe launch PROGRAM [ARGS...]      launch to first frame, one run
//   window_probe session PROGRAM [ARGS...]     key latency, idle CPU and peak memory
//
// DISPLAY must name an X server (Xvfb). Prints "name value unit" lines.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "probe_common.h"

namespace {

using namespace probe;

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

// The whole root window, read through shared memory: what a screen recorder or a camera on
// the monitor would see.
class RootGrab {
 public:
  explicit RootGrab(Display* x) : x_(x) {
    const int screen = DefaultScreen(x);
    if (!XShmQueryExtension(x)) return;
    image_ = XShmCreateImage(x, DefaultVisual(x, screen), static_cast<unsigned>(DefaultDepth(x, screen)), ZPixmap,
                             nullptr, &info_, static_cast<unsigned>(DisplayWidth(x, screen)),
                             static_cast<unsigned>(DisplayHeight(x, screen)));
    if (image_ == nullptr) return;
    bytes_ = static_cast<std::size_t>(image_->bytes_per_line) * image_->height;
    info_.shmid = shmget(IPC_PRIVATE, bytes_, IPC_CREAT | 0600);
    if (info_.shmid < 0) return;
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    attached_ = XShmAttach(x, &info_) != 0;
    XSync(x, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
  }
  ~RootGrab() {
    if (attached_) XShmDetach(x_, &info_);
    if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
  }
  RootGrab(const RootGrab&) = delete;
  RootGrab& operator=(const RootGrab&) = delete;

  bool usable() const { return attached_; }
  // Reads the screen now; false if it could not be read.
  bool take() { return XShmGetImage(x_, DefaultRootWindow(x_), image_, 0, 0, AllPlanes) != 0; }
  const char* data() const { return image_->data; }
  std::size_t bytes() const { return bytes_; }

 private:
  Display* x_;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
  std::size_t bytes_ = 0;
  bool attached_ = false;
};

// Threads that keep every other core busy at normal priority while they live.
class BusyCores {
 public:
  BusyCores() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 1; i < cores; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  std::size_t count() const { return threads_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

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

int run_launch(Display* x, char** argv) {
  const auto start = Clock::now();
  const pid_t pid = launch(argv, false);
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
  const pid_t pid = launch(argv, false);
  const Window w = wait_for_window(x, pid, 10s);
  if (w == 0) {
    std::fprintf(stderr, "window_probe: no window\n");
    kill(pid, SIGKILL);
    return 1;
  }
  XSetInputFocus(x, w, RevertToParent, CurrentTime);
  XSync(x, False);
  auto tap = [&](KeySym key, std::chrono::milliseconds held) {
    send_key(x, fake_key, key, true);
    std::this_thread::sleep_for(held);
    send_key(x, fake_key, key, false);
  };
  // The show and its jingle (about 4 s), then the title, whose lines blink; the sound
  // device closes 5 s after the jingle.
  std::this_thread::sleep_for(11s);
  const Usage title = measure_usage(pid, 10s);
  tap(XK_space, 100ms);
  std::this_thread::sleep_for(1s);

  // Key press to changed pixels anywhere on the screen: A and S in turn (each lights its
  // label), the key held until the whole root window, grabbed again and again, differs from
  // its grab before the press; 30 presses with the machine otherwise idle, 30 with a busy
  // thread on every other core.
  RootGrab root(x);
  if (!root.usable()) {
    std::fprintf(stderr, "window_probe: no XShm on this display\n");
    kill(pid, SIGKILL);
    return 1;
  }
  std::vector<char> before(root.bytes());
  const KeySym keys[2] = {XK_a, XK_s};
  auto key_to_pixels = [&](Figures& figures) {
    for (int i = 0; i < 30; ++i) {
      if (!root.take()) break;
      std::memcpy(before.data(), root.data(), before.size());
      const unsigned int code = XKeysymToKeycode(x, keys[i % 2]);
      const auto pressed = Clock::now();
      fake_key(x, code, True, CurrentTime);
      XFlush(x);
      std::optional<double> latency;
      while (!latency && ms_between(pressed, Clock::now()) < 1000) {
        if (root.take() && std::memcmp(root.data(), before.data(), before.size()) != 0) {
          latency = ms_between(pressed, Clock::now());
        }
      }
      fake_key(x, code, False, CurrentTime);
      XFlush(x);
      if (latency) figures.ms.push_back(*latency);
      std::this_thread::sleep_for(300ms);  // the note ends and the program waits for a key again
    }
  };
  Figures idle_latency, loaded_latency;
  key_to_pixels(idle_latency);
  std::size_t busy_threads = 0;
  {
    BusyCores busy;
    busy_threads = busy.count();
    key_to_pixels(loaded_latency);
  }

  // Ten keys a second for 10 s, each held 30 ms, A and S in turn.
  std::this_thread::sleep_for(500ms);
  double ten_keys_percent = 0;
  std::vector<std::pair<std::string, double>> ten_keys_by_thread;
  {
    CpuMeter meter(pid);
    const auto from = Clock::now();
    for (int i = 0; i < 100; ++i) {
      const auto next = from + i * 100ms;
      std::this_thread::sleep_until(next);
      tap(keys[i % 2], 30ms);
    }
    std::this_thread::sleep_until(from + 10s);
    const double used_ms = meter.ms();
    const double wall_ms = ms_between(from, Clock::now());
    ten_keys_percent = 100.0 * used_ms / wall_ms;
    for (const auto& [name, ms] : meter.ms_by_thread()) ten_keys_by_thread.emplace_back(name, 100.0 * ms / wall_ms);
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

  idle_latency.print("key_to_pixels_idle", true);
  loaded_latency.print("key_to_pixels_loaded", true);
  std::printf("busy_threads %zu (one on every other core, while key_to_pixels_loaded)\n", busy_threads);
  std::printf("cpu_ten_keys_a_second %.3f %% of one core (10 s, schedstat)\n", ten_keys_percent);
  for (const auto& [name, percent] : ten_keys_by_thread) {
    std::printf("cpu_ten_keys_a_second_thread %s %.3f %% of one core\n", name.c_str(), percent);
  }
  print_usage("idle_cpu", idle, "waiting for a key");
  print_usage("idle_cpu_sound_open", open_sound, "waiting for a key, in the seconds before the sound device closes");
  print_usage("title_cpu", title, "waiting for a key at the title, whose lines blink");
  std::printf("peak_memory_vmhwm %.1f MB\n", static_cast<double>(hwm_kb) / 1024.0);
  std::printf("memory_vmrss %.1f MB\n", static_cast<double>(rss_kb) / 1024.0);
  std::printf("exit_status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return idle_latency.ms.empty() ? 1 : 0;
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

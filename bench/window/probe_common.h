// What the window's probes share: the clock, XTest key presses, launching the program and
// finding its window, and its processor time by thread.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace probe {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// XTest, loaded at run time so that no development package is needed to build a probe.
using FakeKeyEvent = int (*)(Display*, unsigned int, int, unsigned long);
inline FakeKeyEvent load_xtest() {
  void* library = dlopen("libXtst.so.6", RTLD_NOW);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<FakeKeyEvent>(dlsym(library, "XTestFakeKeyEvent"));
}

// Presses (down) or releases a key and sends it at once.
inline void send_key(Display* x, FakeKeyEvent fake_key, KeySym key, bool down) {
  fake_key(x, XKeysymToKeycode(x, key), down ? True : False, CurrentTime);
  XFlush(x);
}

// Starts argv[0] with argv, its standard output (and, when quiet, its standard error) sent
// to /dev/null.
inline pid_t launch(char** argv, bool quiet) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (quiet) dup2(null, 2);
    execv(argv[0], argv);
    _exit(127);
  }
  return pid;
}

// The mapped top-level window whose _NET_WM_PID is pid, or 0.
inline Window window_of(Display* x, pid_t pid) {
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

// Waits for pid's window, polling gently (the server is single-threaded); 0 if none came.
inline Window wait_for_window(Display* x, pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (const Window w = window_of(x, pid)) return w;
    std::this_thread::sleep_for(1ms);
  }
  return 0;
}

inline int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The process's time on a processor over a stretch, in ms, from its threads' schedstat
// (nanoseconds), read every 10 ms so that a thread that ends meanwhile (the sound device's)
// is counted up to its last reading.
class CpuMeter {
 public:
  explicit CpuMeter(pid_t pid) : pid_(pid), thread_([this] { run(); }) {}
  ~CpuMeter() { finish(); }
  CpuMeter(const CpuMeter&) = delete;
  CpuMeter& operator=(const CpuMeter&) = delete;

  double ms() {
    finish();
    double total = 0;
    for (const auto& [tid, times] : seen_) total += times.second - times.first;
    return total / 1e6;
  }
  // The same by thread name (the process's first thread is "window"), in ms.
  std::map<std::string, double> ms_by_thread() {
    finish();
    std::map<std::string, double> by_name;
    for (const auto& [tid, times] : seen_) {
      const std::string name = tid == std::to_string(pid_) ? "window" : names_[tid];
      by_name[name] += (times.second - times.first) / 1e6;
    }
    return by_name;
  }

 private:
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void sample(bool first) {
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      if (!(in >> ns)) continue;
      auto [at, added] = seen_.try_emplace(entry->d_name, first ? ns : 0.0, ns);
      at->second.second = ns;
      if (added) std::getline(std::ifstream(tasks + "/" + entry->d_name + "/comm"), names_[entry->d_name]);
    }
    closedir(dir);
  }
  void run() {
    sample(true);
    while (!stop_) {
      std::this_thread::sleep_for(10ms);
      sample(false);
    }
    sample(false);
  }

  pid_t pid_;
  std::map<std::string, std::pair<double, double>> seen_;  // thread: first and last reading
  std::map<std::string, std::string> names_;               // thread: its name
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Latencies in ms, printed as "NAME_median", ("NAME_p90",) "NAME_max" and "NAME_measured" lines.
struct Figures {
  std::vector<double> ms;
  void print(const char* name, bool with_p90) {
    if (ms.empty()) {
      std::printf("%s none measured\n", name);
      return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s_median %.2f ms\n", name, ms[ms.size() / 2]);
    if (with_p90) std::printf("%s_p90 %.2f ms\n", name, ms[ms.size() * 9 / 10]);
    std::printf("%s_max %.2f ms\n%s_measured %zu\n", name, ms.back(), name, ms.size());
  }
};

}  // namespace probe

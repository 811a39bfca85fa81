// Measures the window's sound from outside: key press (XTest) to the first sample of its note,
// with the device running and after a silence; and the processor time that the sound costs,
// in the seconds after a note and at ten keys a second, the program's and (given its process
// ids) the sound server's.
//
//   sound_probe STREAM_FILE PROGRAM [ARGS...]
//   sound_probe --recorded SAMPLES_FILE TIMES_FILE PROGRAM [ARGS...]
//
// DISPLAY must name an X server (Xvfb). In the first form the program runs with SDL's disk
// audio driver writing STREAM_FILE (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE=STREAM_FILE), and
// a note counts as heard when its first sample is written, right after the callback. In the
// second the program plays through a sound server whose sink a recorder (sink_recorder) writes
// to SAMPLES_FILE, with the arrival time of each fragment in TIMES_FILE: a sample counts as
// heard when the recorder had it: the arrival of its fragment, less the samples after it in
// the fragment (the null sink renders a little ahead of its clock, a sound card would play it
// its own latency later). SERVER_PIDS (space-separated) names the server's processes, whose
// processor time is measured beside the program's. PROBE_KEYS_ONLY=1 skips the figures after a
// silence. The caller's environment is passed on. Prints "name value unit" lines.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "probe_common.h"

namespace {

using namespace probe;

// The stream file: its samples from a byte offset on (the disk driver starts the file afresh
// when the device opens again; a recorder's file only grows).
struct Stream {
  std::string path;
  std::string times_path;  // a recorder's arrival times; empty for the disk driver
  off_t offset = 0;
  // From the times file: how many samples had arrived, and when (ns).
  std::vector<std::pair<long long, long long>> arrivals;
  std::ifstream times;

  off_t size() const {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
  }
  void read_times() {
    if (!times.is_open()) times.open(times_path);
    long long end_sample = 0;
    long long arrived_ns = 0;
    while (times >> end_sample >> arrived_ns) arrivals.emplace_back(end_sample, arrived_ns);
    times.clear();
  }
  // When the recorder had sample n: the arrival of its fragment, less the samples after it.
  std::optional<Clock::time_point> arrival_of(long long sample) {
    read_times();
    const auto fragment = std::upper_bound(arrivals.begin(), arrivals.end(), std::pair{sample, LLONG_MAX});
    if (fragment == arrivals.end()) return std::nullopt;
    const double ns =
        static_cast<double>(fragment->second) - static_cast<double>(fragment->first - sample) * 1e9 / 48000.0;
    return Clock::time_point(Clock::duration(static_cast<Clock::rep>(ns)));
  }
  // When a sample other than 0 written since offset was heard, if there is one.
  std::optional<Clock::time_point> sounded() {
    const off_t now = size();
    if (now < offset) offset = 0;
    if (now <= offset) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<char> bytes(static_cast<std::size_t>(now - offset));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()) & ~std::size_t{1});
    const off_t from = offset;
    offset += static_cast<off_t>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      if (bytes[i] == 0 && bytes[i + 1] == 0) continue;
      if (times_path.empty()) return Clock::now();
      const auto sample = static_cast<long long>(from + static_cast<off_t>(i)) / 2;
      for (int tries = 0; tries < 100; ++tries) {  // the times file is written just after the samples
        if (const auto arrived = arrival_of(sample)) return arrived;
        std::this_thread::sleep_for(1ms);
      }
      return std::nullopt;
    }
    return std::nullopt;
  }
};

// The processor time of the sound server's processes (SERVER_PIDS), if given.
std::vector<pid_t> server_pids() {
  std::vector<pid_t> pids;
  if (const char* list = std::getenv("SERVER_PIDS")) {
    std::istringstream in(list);
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  }
  return pids;
}

}  // namespace

int main(int argc, char** argv) {
  Stream stream;
  int next = 1;
  if (argc > 1 && std::string(argv[1]) == "--recorded") {
    if (argc < 5) next = argc;
    stream.path = argc > 2 ? argv[2] : "";
    stream.times_path = argc > 3 ? argv[3] : "";
    next = 4;
  } else {
    stream.path = argc > 1 ? argv[1] : "";
    next = 2;
  }
  if (argc <= next) {
    std::fprintf(stderr,
                 "usage: sound_probe STREAM_FILE PROGRAM [ARGS...]\n"
                 "       sound_probe --recorded SAMPLES_FILE TIMES_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* x = XOpenDisplay(nullptr);
  const FakeKeyEvent fake_key = x != nullptr ? load_xtest() : nullptr;
  if (x == nullptr || fake_key == nullptr) {
    std::fprintf(stderr, "sound_probe: no display, or no libXtst.so.6\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);
  if (stream.times_path.empty()) unlink(stream.path.c_str());
  stream.offset = stream.size();
  const pid_t pid = launch(argv + next, true);
  const Window w = wait_for_window(x, pid, 10s);
  if (w == 0) {
    std::fprintf(stderr, "sound_probe: no window\n");
    kill(pid, SIGKILL);
    return 1;
  }
  XSetInputFocus(x, w, RevertToParent, CurrentTime);
  XSync(x, False);
  auto press = [&](KeySym key, bool down) { send_key(x, fake_key, key, down); };
  const std::vector<pid_t> servers = server_pids();
  // Processor time over a stretch, as % of a core: the program's, and the server's.
  struct Usage {
    double program = 0;
    double server = 0;
    std::map<std::string, double> program_threads;
  };
  auto usage_percent = [&](std::chrono::milliseconds length, auto&& during) {
    CpuMeter meter(pid);
    std::vector<std::unique_ptr<CpuMeter>> server_meters;
    for (const pid_t server : servers) server_meters.push_back(std::make_unique<CpuMeter>(server));
    const auto from = Clock::now();
    during(from + length);
    std::this_thread::sleep_until(from + length);
    const double elapsed_ms = ms_between(from, Clock::now());
    Usage usage;
    for (const auto& [name, ms] : meter.ms_by_thread()) {
      usage.program_threads[name] = 100.0 * ms / elapsed_ms;
      usage.program += 100.0 * ms / elapsed_ms;
    }
    for (auto& server : server_meters) usage.server += 100.0 * server->ms() / elapsed_ms;
    return usage;
  };
  auto print_usage = [&](const char* name, const Usage& usage, const char* what) {
    std::printf("%s %.3f %% of one core (%s)\n", name, usage.program, what);
    if (!servers.empty()) std::printf("%s_server %.3f %% of one core\n", name, usage.server);
    for (const auto& [thread, percent] : usage.program_threads) {
      std::printf("%s_thread[%s] %.3f %%\n", name, thread.c_str(), percent);
    }
  };
  // One key press: how long until its note's first sample is heard.
  auto key_to_sound = [&](KeySym key) -> std::optional<double> {
    stream.offset = stream.size();  // skips what is written already
    const auto pressed = Clock::now();
    press(key, true);
    std::optional<double> latency;
    while (!latency && ms_between(pressed, Clock::now()) < 500) {
      if (const auto heard = stream.sounded()) {
        latency = ms_between(pressed, *heard);
      } else {
        std::this_thread::sleep_for(100us);
      }
    }
    std::this_thread::sleep_for(30ms);
    press(key, false);
    return latency;
  };

  // The opening show and its jingle, then the title.
  const auto start = Clock::now();
  while (!stream.sounded() && ms_between(start, Clock::now()) < 10000) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(1500ms);  // the jingle ends
  const Usage after_jingle = usage_percent(4500ms, [](auto) {});
  std::this_thread::sleep_for(2s);
  press(XK_space, true);
  std::this_thread::sleep_for(50ms);
  press(XK_space, false);
  std::this_thread::sleep_for(1s);

  // Keys about three a second: the device runs through the short silences between them.
  Figures running;
  const KeySym keys[2] = {XK_a, XK_s};
  for (int i = 0; i < 30; ++i) {
    if (auto ms = key_to_sound(keys[i % 2])) running.ms.push_back(*ms);
    std::this_thread::sleep_for(300ms);
  }
  // Ten keys a second for 5 s.
  const Usage ten_a_second = usage_percent(5000ms, [&](Clock::time_point end) {
    for (int i = 0; Clock::now() + 100ms < end; ++i) {
      const auto next_key = Clock::now() + 100ms;
      press(keys[i % 2], true);
      std::this_thread::sleep_for(30ms);
      press(keys[i % 2], false);
      std::this_thread::sleep_until(next_key);
    }
  });
  // Each key after a silence of 6.5 s: the device has rested (or closed) meanwhile. The CPU of
  // the 5 s after the first of these notes.
  Figures after_silence;
  Usage after_note;
  const bool keys_only = std::getenv("PROBE_KEYS_ONLY") != nullptr;
  for (int i = 0; i < (keys_only ? 0 : 8); ++i) {
    if (i == 1) {
      std::this_thread::sleep_for(300ms);
      after_note = usage_percent(5000ms, [](auto) {});
      std::this_thread::sleep_for(1200ms);
    } else {
      std::this_thread::sleep_for(6500ms);
    }
    if (auto ms = key_to_sound(keys[i % 2])) after_silence.ms.push_back(*ms);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);

  running.print("key_to_sound_running", false);
  if (!keys_only) after_silence.print("key_to_sound_after_silence", false);
  print_usage("cpu_after_jingle", after_jingle, "4.5 s, from 1.5 s after the jingle began");
  if (!keys_only) print_usage("cpu_after_note", after_note, "5 s, from 0.3 s after a note");
  print_usage("cpu_ten_keys_a_second", ten_a_second, "5 s");
  XCloseDisplay(x);
  return 0;
}

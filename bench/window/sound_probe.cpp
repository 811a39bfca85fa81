// Measures the window's sound from outside: key press (XTest) to the first sample of its note
// in the stream that SDL's disk audio driver writes right after each callback, with the
// device running and after a silence; and the processor time that the sound costs, in the
// seconds after a note and at ten keys a second.
//
//   sound_probe STREAM_FILE PROGRAM [ARGS...]
//
// DISPLAY must name an X server (Xvfb); the program must be started with SDL_AUDIODRIVER=disk
// and SDL_DISKAUDIOFILE=STREAM_FILE (the caller's environment is passed on). Prints
// "name value unit" lines.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "probe_common.h"

namespace {

using namespace probe;

// The stream file: its samples from a byte offset on (the driver starts the file afresh
// when the device opens again).
struct Stream {
  std::string path;
  off_t offset = 0;

  off_t size() const {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
  }
  // Whether a sample other than 0 has been written since offset.
  bool sounded() {
    const off_t now = size();
    if (now < offset) offset = 0;
    if (now <= offset) return false;
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<char> bytes(static_cast<std::size_t>(now - offset));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()) & ~std::size_t{1});
    offset += static_cast<off_t>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      if (bytes[i] != 0 || bytes[i + 1] != 0) return true;
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sound_probe STREAM_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* x = XOpenDisplay(nullptr);
  const FakeKeyEvent fake_key = x != nullptr ? load_xtest() : nullptr;
  if (x == nullptr || fake_key == nullptr) {
    std::fprintf(stderr, "sound_probe: no display, or no libXtst.so.6\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);
  Stream stream{argv[1]};
  unlink(stream.path.c_str());
  const pid_t pid = launch(argv + 2, true);
  const Window w = wait_for_window(x, pid, 10s);
  if (w == 0) {
    std::fprintf(stderr, "sound_probe: no window\n");
    kill(pid, SIGKILL);
    return 1;
  }
  XSetInputFocus(x, w, RevertToParent, CurrentTime);
  XSync(x, False);
  auto press = [&](KeySym key, bool down) { send_key(x, fake_key, key, down); };
  auto usage_percent = [&](std::chrono::milliseconds length, auto&& during) {
    CpuMeter meter(pid);
    const auto from = Clock::now();
    during(from + length);
    std::this_thread::sleep_until(from + length);
    const double used_ms = meter.ms();
    return 100.0 * used_ms / ms_between(from, Clock::now());
  };
  // One key press: how long until its note's first sample is in the stream.
  auto key_to_sound = [&](KeySym key) -> std::optional<double> {
    stream.offset = stream.size();  // skips what is written already
    const auto pressed = Clock::now();
    press(key, true);
    std::optional<double> latency;
    while (!latency && ms_between(pressed, Clock::now()) < 500) {
      if (stream.sounded()) {
        latency = ms_between(pressed, Clock::now());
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
  const double after_jingle = usage_percent(4500ms, [](auto) {});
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
  const double ten_a_second = usage_percent(5000ms, [&](Clock::time_point end) {
    for (int i = 0; Clock::now() + 100ms < end; ++i) {
      const auto next = Clock::now() + 100ms;
      press(keys[i % 2], true);
      std::this_thread::sleep_for(30ms);
      press(keys[i % 2], false);
      std::this_thread::sleep_until(next);
    }
  });
  // Each key after a silence of 6.5 s: the device has rested (or closed) meanwhile. The CPU of
  // the 5 s after the first of these notes.
  Figures after_silence;
  double after_note = 0;
  for (int i = 0; i < 8; ++i) {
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
  after_silence.print("key_to_sound_after_silence", false);
  std::printf("cpu_after_jingle %.3f %% of one core (4.5 s, from 1.5 s after the jingle began)\n", after_jingle);
  std::printf("cpu_after_note %.3f %% of one core (5 s, from 0.3 s after a note)\n", after_note);
  std::printf("cpu_ten_keys_a_second %.3f %% of one core (5 s)\n", ten_a_second);
  XCloseDisplay(x);
  return 0;
}

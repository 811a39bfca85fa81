#include "host/signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

#include "host/output_file.h"

namespace host {

SignalWatcher::SignalWatcher(Handler on_first, Handler on_later)
    : on_first_(std::move(on_first)), on_later_(std::move(on_later)) {
  sigemptyset(&signals_);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // One ignored from the start stays ignored: nohup's SIGHUP, a background job's SIGINT.
    // (Blocked, it would be kept for the watcher instead of dropped.)
    struct sigaction action {};
    if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&signals_, signal_number);
  }
  // Blocked first, so that none comes between the descriptor and the mask.
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  signal_fd_ = signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK);
  end_fd_ = eventfd(0, EFD_CLOEXEC);
  if (signal_fd_ < 0 || end_fd_ < 0) {
    // No descriptor left to make: the signals keep their usual effect, which ends the process.
    if (signal_fd_ >= 0) close(signal_fd_);
    if (end_fd_ >= 0) close(end_fd_);
    signal_fd_ = end_fd_ = -1;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    return;
  }
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "signals");
    for (;;) {
      const int got = next_signal();
      if (got == 0) return;
      if (got < 0) continue;
      int none = 0;
      if (first_signal_.compare_exchange_strong(none, got)) {
        if (on_first_) on_first_(got);
      } else if (on_later_) {
        on_later_(got);
      }
    }
  });
}

int SignalWatcher::next_signal() {
  pollfd waits[2] = {{signal_fd_, POLLIN, 0}, {end_fd_, POLLIN, 0}};
  if (poll(waits, 2, -1) < 0) return -1;
  if (waits[1].revents != 0) return 0;
  signalfd_siginfo info{};
  if (read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return -1;
  return static_cast<int>(info.ssi_signo);
}

SignalWatcher::~SignalWatcher() {
  if (!thread_.joinable()) return;  // never watched
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(end_fd_, &one, sizeof one);
  thread_.join();
  close(signal_fd_);
  close(end_fd_);
  // A signal that came as the watch ended is taken here, before the mask lets it act.
  const timespec none{};
  while (sigtimedwait(&signals_, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void end_at_once(int signal_number) {
  remove_pending_temporary_files();
  _exit(128 + signal_number);
}

void ignore_broken_pipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace host

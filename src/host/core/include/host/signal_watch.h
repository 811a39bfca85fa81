#pragma once
// The signals that ask a native front-end to end: SIGINT (Ctrl+C), SIGTERM (kill) and SIGHUP
// (the terminal closed), taken on a thread of their own so that the front-end can stop the
// program and still write its outputs. Not in the web build: the page has no signals.
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace host {

class SignalWatcher {
 public:
  using Handler = std::function<void(int signal_number)>;

  // Blocks the three signals in the calling thread, and so in every thread it starts from
  // now on: make the watcher before any other thread starts. Its thread sleeps on a
  // signalfd until a signal comes (no timer wakes it) and runs on_first at the first one and
  // on_later at each one after it, on that thread. A signal ignored when the watcher is made
  // (nohup's SIGHUP) stays ignored; where no descriptor can be made, the signals keep their
  // usual effect.
  SignalWatcher(Handler on_first, Handler on_later);
  // Ends the watch. A signal that comes meanwhile is dropped; then the calling thread's
  // mask is as it was before.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // The first signal's number (set before on_first runs), or 0.
  int first_signal() const { return first_signal_.load(); }

 private:
  // The next signal's number; 0 once the watch is ending, -1 for a wait that was broken off.
  int next_signal();

  sigset_t signals_{};  // the ones watched
  sigset_t previous_{};
  Handler on_first_;
  Handler on_later_;
  std::atomic<int> first_signal_{0};
  int signal_fd_ = -1;  // reads the signals
  int end_fd_ = -1;     // written when the watch ends
  std::thread thread_;
};

// What a second signal does in either front-end: the named temporary files of unfinished
// outputs are removed, and the process ends at once with 128 + the signal's number. The
// outputs' old files stay as they were.
[[noreturn]] void end_at_once(int signal_number);

// From now on, for the rest of the process, a write into a closed pipe (standard output into
// `head`, say) fails with EPIPE instead of ending the process with SIGPIPE: each output then
// reports it as its write error, and the others are still written.
void ignore_broken_pipes();

}  // namespace host

// The native front-ends' signal watcher, in this process: which signals it takes, in which
// threads they are blocked, that its thread sleeps, and what it does without descriptors.
#include "host/signal_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Enough for a loaded 2-core machine under a sanitizer; a wait ends when its condition holds.
constexpr auto patience = 60s;

// The signals a handler was called with, waited for from the test's thread.
class Calls {
 public:
  void add(int signal_number) {
    {
      std::lock_guard lock(mutex_);
      signals_.push_back(signal_number);
    }
    changed_.notify_all();
  }
  // The signals once there are `count` of them (fewer if the time runs out).
  std::vector<int> when(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, patience, [&] { return signals_.size() >= count; });
    return signals_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> signals_;
};

bool blocked_here(int signal_number) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

TEST(SignalWatcher, TakesTheFirstSignalAndEachLaterOneOnItsOwnThread) {
  for (const int first : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(first));
    Calls firsts;
    Calls laters;
    {
      host::SignalWatcher watcher([&](int s) { firsts.add(s); }, [&](int s) { laters.add(s); });
      EXPECT_EQ(watcher.first_signal(), 0);
      ASSERT_EQ(kill(getpid(), first), 0);
      EXPECT_EQ(firsts.when(1), std::vector<int>{first});
      EXPECT_EQ(watcher.first_signal(), first);
      ASSERT_EQ(kill(getpid(), SIGHUP), 0);
      EXPECT_EQ(laters.when(1), std::vector<int>{SIGHUP});
      ASSERT_EQ(kill(getpid(), first), 0);
      EXPECT_EQ(laters.when(2), (std::vector<int>{SIGHUP, first}));
      EXPECT_EQ(firsts.when(1), std::vector<int>{first});  // the first handler ran once
    }
    // Afterwards the signals act as they did before: none is blocked.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_FALSE(blocked_here(s)) << sigabbrev_np(s);
  }
}

TEST(SignalWatcher, BlocksTheSignalsInEveryThreadStartedAfterIt) {
  host::SignalWatcher watcher([](int) {}, [](int) {});
  bool all_blocked = false;
  std::thread([&] { all_blocked = blocked_here(SIGINT) && blocked_here(SIGTERM) && blocked_here(SIGHUP); }).join();
  EXPECT_TRUE(all_blocked);
  EXPECT_TRUE(blocked_here(SIGINT) && blocked_here(SIGTERM) && blocked_here(SIGHUP));
  EXPECT_FALSE(blocked_here(SIGPIPE));
}

TEST(SignalWatcher, LeavesASignalIgnoredFromTheStartIgnored) {
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
  {
    Calls firsts;
    host::SignalWatcher watcher([&](int s) { firsts.add(s); }, [&](int s) { firsts.add(s); });
    EXPECT_FALSE(blocked_here(SIGHUP));
    // Were SIGHUP watched, it would be the first: pending signals are read lowest first.
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_EQ(firsts.when(1), std::vector<int>{SIGTERM});
  }
  sigaction(SIGHUP, &before, nullptr);
}

// The watcher's thread, found by its name.
std::string watcher_task() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "signals") return task.path().string();
  }
  return {};
}

// A line of the thread's status ("State", "voluntary_ctxt_switches"), after its name.
std::string status_field(const std::string& task, const std::string& name) {
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  }
  return {};
}

long context_switches(const std::string& task) {
  return std::stol(status_field(task, "voluntary_ctxt_switches")) +
         std::stol(status_field(task, "nonvoluntary_ctxt_switches"));
}

TEST(SignalWatcher, ItsThreadSleepsUntilASignalComes) {
  host::SignalWatcher watcher([](int) {}, [](int) {});
  std::string task;
  for (auto deadline = std::chrono::steady_clock::now() + patience;
       task.empty() && std::chrono::steady_clock::now() < deadline;) {
    task = watcher_task();
    if (task.empty()) std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(task.empty()) << "no thread named signals";
  for (auto deadline = std::chrono::steady_clock::now() + patience;
       status_field(task, "State").find('S') == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(1ms);
  }
  // Asleep in its wait: a timer (a 50 ms poll) would wake it several times meanwhile.
  const long before = context_switches(task);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(context_switches(task), before);
}

TEST(SignalWatcher, WithoutDescriptorsTheSignalsKeepTheirUsualEffect) {
  // The lowest free descriptor is the number in use: a limit there leaves none to make.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit none_left = before;
  none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
  bool blocked_meanwhile = true;
  int first = -1;
  {
    host::SignalWatcher watcher([](int) {}, [](int) {});
    blocked_meanwhile = blocked_here(SIGINT) || blocked_here(SIGTERM) || blocked_here(SIGHUP);
    first = watcher.first_signal();
  }
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_FALSE(blocked_meanwhile);
  EXPECT_EQ(first, 0);
}

}  // namespace

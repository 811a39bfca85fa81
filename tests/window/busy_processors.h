#pragma once
// A load for tests that must hold on a busy machine: every processor that the test may use,
// kept busy at normal priority while it lives.
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace window_test {

class BusyProcessors {
 public:
  BusyProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int count = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 2;
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        uint64_t spins = 0;
        while (!stopping_.load(std::memory_order_relaxed)) spins = spins * 3 + 1;
        sink_.fetch_add(spins, std::memory_order_relaxed);
      });
    }
  }
  ~BusyProcessors() {
    stopping_ = true;
    for (auto& thread : threads_) thread.join();
  }
  BusyProcessors(const BusyProcessors&) = delete;
  BusyProcessors& operator=(const BusyProcessors&) = delete;

 private:
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

}  // namespace window_test

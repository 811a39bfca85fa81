#include "program_thread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace host::sdl {

ProgramThread::ProgramThread(machine::Machine& machine, platform::ServiceObserver* observer, ProgramSignals signals,
                             LiveSound* sound)
    : machine_(machine), observer_(observer), signals_(std::move(signals)), sound_(sound) {
  machine_.set_input_driver(this);
}

ProgramThread::~ProgramThread() {
  if (thread_.joinable()) stop();
  machine_.set_input_driver(nullptr);
}

void ProgramThread::start() {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "program");  // as tools that list threads show it
    outcome_ = run_program(machine_, observer_);
    finished_.store(true, std::memory_order_release);
    signals_.finished();
  });
}

void ProgramThread::keys_arrived() {
  { std::lock_guard lock(key_mutex_); }
  key_arrived_.notify_all();
}

void ProgramThread::stop() {
  machine_.request_stop();
  keys_arrived();
  join();
}

void ProgramThread::join() {
  if (thread_.joinable()) thread_.join();
}

void ProgramThread::on_key_wait(machine::Machine& machine) {
  run_due(machine);
  const auto key_or_stop = [&] { return machine.stop_requested() || !machine.key_buffer_empty(); };
  std::unique_lock lock(key_mutex_);
  while (!key_or_stop()) {
    const auto decision = sound_ != nullptr ? sound_->next_decision_ms() : std::nullopt;
    if (!decision) {
      key_arrived_.wait(lock, key_or_stop);
      break;
    }
    const auto delay = std::chrono::duration<double, std::milli>(std::max(0.0, *decision - machine.now_ms()));
    if (key_arrived_.wait_for(lock, delay, key_or_stop)) break;
    lock.unlock();
    sound_->decide();
    lock.lock();
  }
}

std::optional<double> ProgramThread::next_due_ms() const {
  // A changed screen is due at once, whatever the sound's next decision: the sound is not
  // asked before the window is told.
  if (machine_.screen_generation() != announced_generation_) return machine_.now_ms();
  return sound_ != nullptr ? sound_->next_decision_ms() : std::nullopt;
}

void ProgramThread::run_due(machine::Machine&) {
  announce_screen();
  if (sound_ != nullptr) sound_->decide();
}

void ProgramThread::announce_screen() {
  const uint64_t generation = machine_.screen_generation();
  if (generation == announced_generation_) return;
  announced_generation_ = generation;
  // The exchange orders this thread's screen changes before the window's next read of the
  // generation, whether or not a wake is still pending.
  if (!wake_pending_.exchange(true, std::memory_order_acq_rel)) signals_.screen_changed();
}

}  // namespace host::sdl

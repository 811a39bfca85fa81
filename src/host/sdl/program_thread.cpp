#include "program_thread.h"

#include <utility>

namespace host::sdl {

ProgramThread::ProgramThread(machine::Machine& machine, platform::ServiceObserver* observer, ProgramSignals signals)
    : machine_(machine), observer_(observer), signals_(std::move(signals)) {
  machine_.set_input_driver(this);
}

ProgramThread::~ProgramThread() {
  if (thread_.joinable()) stop();
  machine_.set_input_driver(nullptr);
}

void ProgramThread::start() {
  thread_ = std::thread([this] {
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
  before_wait();
  std::unique_lock lock(key_mutex_);
  key_arrived_.wait(lock, [&] { return machine.stop_requested() || !machine.key_buffer_empty(); });
}

std::optional<double> ProgramThread::next_due_ms() const {
  before_wait();
  return std::nullopt;
}

void ProgramThread::before_wait() const {
  if (signals_.about_to_wait) signals_.about_to_wait();
  const uint64_t generation = machine_.screen_generation();
  if (generation == announced_generation_) return;
  announced_generation_ = generation;
  // The exchange orders this thread's screen changes before the window's next read of the
  // generation, whether or not a wake is still pending.
  if (!wake_pending_.exchange(true, std::memory_order_acq_rel)) signals_.screen_changed();
}

}  // namespace host::sdl

#pragma once
// The system on a thread of its own, beside the window's thread. It tells the window when
// the screen may have changed (each time before the program waits), lends its waits to the
// sound's decisions, and waits for keys without using the processor.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "audio.h"
#include "host/run_program.h"
#include "machine/machine.h"
#include "platform/session.h"

namespace host::sdl {

// What the program's thread tells the window; each is called on the program's thread.
struct ProgramSignals {
  std::function<void()> screen_changed;  // at most once until wake_received()
  std::function<void()> finished;        // once, when the program has ended
};

class ProgramThread : private machine::InputDriver {
 public:
  // Becomes the machine's input driver; the program does not start until start(). sound
  // (if any) has its decisions made on this thread, before the program's waits.
  ProgramThread(machine::Machine& machine, platform::ServiceObserver* observer, ProgramSignals signals,
                LiveSound* sound);
  ~ProgramThread() override;
  ProgramThread(const ProgramThread&) = delete;
  ProgramThread& operator=(const ProgramThread&) = delete;

  // Runs the program (host::run_program) on a new thread.
  void start();
  // The window has taken the last screen_changed: the next change calls it again.
  void wake_received() { wake_pending_.exchange(false, std::memory_order_acq_rel); }
  // Keys have entered the key buffer: a key wait returns.
  void keys_arrived();
  // Ends the program wherever it is waiting (it unwinds with MachineStopped) and joins it.
  void stop();
  // Waits for the program's thread to end.
  void join();
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // How the program ended; valid after join().
  const ProgramOutcome& outcome() const { return outcome_; }

 private:
  void on_key_wait(machine::Machine& machine) override;
  // Before each timed wait the machine asks what is due: telling the window of a changed
  // screen (at once), or a decision of the sound's. Changes nothing.
  std::optional<double> next_due_ms() const override;
  void run_due(machine::Machine&) override;
  // Tells the window if the screen changed since it was last told.
  void announce_screen();

  machine::Machine& machine_;
  platform::ServiceObserver* observer_;
  ProgramSignals signals_;
  LiveSound* sound_;
  std::thread thread_;
  ProgramOutcome outcome_{};
  std::atomic<bool> finished_{false};
  std::atomic<bool> wake_pending_{false};
  uint64_t announced_generation_ = ~uint64_t{0};  // program's thread only
  std::mutex key_mutex_;
  std::condition_variable key_arrived_;
};

}  // namespace host::sdl

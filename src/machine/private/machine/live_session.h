#pragma once
// What only a live session needs (MachineConfig::keys_at_waits): keys from the front-end take
// effect only while the program waits, those that come while it runs between two waits are
// held back until its next one, and the replay clock follows the program's own waits. The key
// log sees every key event stamped on that clock, so that a virtual-time replay of the log
// reaches each wait with the same keys. Not thread-safe: used under the machine's lock.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/keys.h"
#include "machine/machine.h"

namespace machine {

// A key event from a front-end: a key goes down, comes up, repeats, or all come up.
struct KeyEvent {
  enum class Kind { Press, Release, Repeat, ReleaseAll } kind;
  KeyCode code;
};

class LiveSession {
 public:
  explicit LiveSession(bool keys_at_waits) : keys_at_waits_(keys_at_waits) {}

  bool keys_at_waits() const { return keys_at_waits_; }
  void set_key_log(KeyLog* log) { key_log_ = log; }

  // Whether the program waits now (for time or for a key).
  bool in_wait() const { return in_wait_; }
  // Whether a front-end key must wait for the program's next wait: with keys_at_waits, while
  // the program runs a pass between two waits.
  bool holds_keys_back() const { return keys_at_waits_ && !in_wait_; }
  void hold_back(KeyEvent event) { held_back_.push_back(event); }

  // The program starts a wait on the replay clock's [now, now + duration] (infinite: a key
  // wait), at machine time now_ms. The keys held back meanwhile take effect in order through
  // apply(event), until one of them gives a key wait its byte: the rest wait for the next wait.
  template <typename Apply>
  void begin_wait(double duration_ms, double now_ms, Apply&& apply) {
    in_wait_ = true;
    in_key_wait_ = std::isinf(duration_ms);
    wait_end_ms_ = replay_now_ms_ + duration_ms;
    wait_began_at_ms_ = now_ms;
    std::vector<KeyEvent> keys;
    keys.swap(held_back_);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!in_wait_) {
        held_back_.assign(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.end());
        break;
      }
      apply(keys[i]);
    }
  }
  // The program's timed wait is over: the replay clock moves to its end.
  void end_timed_wait();
  // The key buffer holds a byte: a key wait ends with it (the program reads it before any
  // later key), on the replay clock where that key came.
  void byte_came();
  // The program read a byte: the key wait, if there was one, ended with this byte's key.
  void byte_read() {
    in_wait_ = false;
    in_key_wait_ = false;
  }

  // Tells the key log of a key event at a machine time (with keys_at_waits only).
  void log_key(KeyAction action, KeyCode code, double machine_time_ms);
  // The replay clock where the program is (or where its wait began): the DOS clock follows it.
  double replay_now_ms() const { return replay_now_ms_; }

 private:
  // The replay clock time for a key event now: inside the wait under way, after the last one.
  int64_t replay_stamp(double machine_time_ms);

  bool keys_at_waits_ = false;
  KeyLog* key_log_ = nullptr;
  bool in_wait_ = false;
  bool in_key_wait_ = false;
  double replay_now_ms_ = 0;     // the replay clock where the program is (or its wait began)
  double wait_end_ms_ = 0;       // replay clock; a key wait's is infinite
  double wait_began_at_ms_ = 0;  // machine time
  int64_t last_stamp_ms_ = 0;
  std::vector<KeyEvent> held_back_;
};

}  // namespace machine

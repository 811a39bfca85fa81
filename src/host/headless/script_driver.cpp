/*
 * Steps through the script one entry at a time, with entry_ as the current entry and playing_
 * telling whether there is one. The machine enters through on_key_wait() or run_due(), and both
 * hand over to run_until_blocked(), which returns at a tap it may not make yet or a wait that is
 * not over. Since the position is kept in members, the next call resumes there.
 */
#include "host/headless/script_driver.h"

namespace host::headless {

ScriptDriver::ScriptDriver(Script script, std::function<void(const std::string&)> take_shot)
    : script_(std::move(script)), take_shot_(std::move(take_shot)) {
  playing_ = script_.next(next_, entry_);
}

void ScriptDriver::press(machine::Machine& machine, std::span<const machine::KeyCode> keys) {
  for (machine::KeyCode key : keys) {
    if (!machine.press_key(key) && !machine::key_bytes(key, {}).view().empty()) lost_keystrokes_.add();
  }
}

void ScriptDriver::on_key_wait(machine::Machine& machine) {
  started_ = true;
  // The last tap's keys stay down until the program waits again, and are released before the
  // script goes on.
  for (machine::KeyCode key : tapped_) machine.release_key(key);
  tapped_.clear();
  run_until_blocked(machine, true);
  if (!machine.key_buffer_empty()) return;  // the program has its key
  if (wait_until_ms_) {
    // The program idles at its key wait while the script's time passes.
    machine.advance_time_to(*wait_until_ms_);
    return;
  }
  // If the last tap left the key buffer empty, tapped_ is still filled, and the end comes at the
  // next key wait instead.
  if (finished() && tapped_.empty()) throw ScriptEnded{machine.now_ms()};
}

void ScriptDriver::run_due(machine::Machine& machine) {
  started_ = true;
  run_until_blocked(machine, false);
}

void ScriptDriver::run_until_blocked(machine::Machine& machine, bool at_key_wait) {
  while (playing_) {
    // A script may hold minutes of work that never waits (a line repeated millions of times):
    // a stop ends it between two steps.
    if (machine.stop_requested()) throw machine::MachineStopped{};
    const Script::Entry& entry = entry_;
    switch (entry.kind) {
      case Script::Kind::Wait:
        // The end is fixed on first arrival: a 500 ms wait reached at 1200 ends at 1700, and a
        // call at 1500 just returns.
        if (!wait_until_ms_) wait_until_ms_ = machine.now_ms() + Script::wait_ms(entry);
        if (machine.now_ms() < *wait_until_ms_) return;
        wait_until_ms_.reset();
        break;
      case Script::Kind::Tap: {
        if (!at_key_wait) return;
        // One key wait lets one tap through. Entries after it still run, up to the next tap or
        // unfinished wait.
        at_key_wait = false;
        const auto keys = script_.keys(entry);
        press(machine, keys);
        tapped_.assign(keys.begin(), keys.end());
        break;
      }
      case Script::Kind::Down: press(machine, script_.keys(entry)); break;
      case Script::Kind::Up:
        for (machine::KeyCode key : script_.keys(entry)) machine.release_key(key);
        break;
      case Script::Kind::Repeat:
        for (uint32_t i = 0; i < entry.count; ++i) {
          if (machine.stop_requested()) throw machine::MachineStopped{};
          // A refused repeat counts as lost only if the key is down and is one that repeats.
          if (!machine.repeat_key(entry.key) && machine.key_down(entry.key) && machine::key_repeats(entry.key)) {
            lost_keystrokes_.add();
          }
        }
        break;
      case Script::Kind::Shot: take_shot_(std::string(script_.shot_path(entry))); break;
    }
    // An entry with times 3 runs at counts 0, 1 and 2, then the next one is loaded.
    if (++done_in_entry_ >= entry.times) {
      done_in_entry_ = 0;
      playing_ = script_.next(next_, entry_);
    }
  }
}

}  // namespace host::headless

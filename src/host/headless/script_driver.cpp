#include "host/headless/script_driver.h"

namespace host::headless {

ScriptDriver::ScriptDriver(std::vector<ScriptCommand> commands, std::function<void(const std::string&)> take_shot)
    : commands_(std::move(commands)), take_shot_(std::move(take_shot)) {}

void ScriptDriver::press(machine::Machine& machine, const std::vector<machine::KeyCode>& keys) {
  for (machine::KeyCode key : keys) {
    if (!machine.press_key(key) && !machine::key_bytes(key, {}).view().empty()) ++lost_keystrokes_;
  }
}

void ScriptDriver::on_key_wait(machine::Machine& machine) {
  started_ = true;
  for (machine::KeyCode key : tapped_) machine.release_key(key);
  tapped_.clear();
  run_until_blocked(machine, true);
  if (!machine.key_buffer_empty()) return;  // the program has its key
  if (wait_until_ms_) {
    // The program idles at its key wait while the script's time passes.
    machine.advance_time_to(*wait_until_ms_);
    return;
  }
  if (next_ >= commands_.size() && tapped_.empty()) throw ScriptEnded{machine.now_ms()};
}

void ScriptDriver::run_due(machine::Machine& machine) {
  started_ = true;
  run_until_blocked(machine, false);
}

void ScriptDriver::run_until_blocked(machine::Machine& machine, bool at_key_wait) {
  while (next_ < commands_.size()) {
    ScriptCommand& command = commands_[next_];
    if (auto* wait = std::get_if<WaitCommand>(&command)) {
      if (!wait_until_ms_) wait_until_ms_ = machine.now_ms() + wait->duration_ms;
      if (machine.now_ms() < *wait_until_ms_) return;
      wait_until_ms_.reset();
    } else if (auto* tap = std::get_if<TapCommand>(&command)) {
      if (!at_key_wait) return;
      at_key_wait = false;
      press(machine, tap->keys);
      tapped_ = tap->keys;
    } else if (auto* down = std::get_if<DownCommand>(&command)) {
      press(machine, down->keys);
    } else if (auto* up = std::get_if<UpCommand>(&command)) {
      for (machine::KeyCode key : up->keys) machine.release_key(key);
    } else if (auto* repeat = std::get_if<RepeatCommand>(&command)) {
      for (int i = 0; i < repeat->count; ++i) {
        if (!machine.repeat_key(repeat->key) && machine.key_down(repeat->key) && machine::key_repeats(repeat->key)) {
          ++lost_keystrokes_;
        }
      }
    } else if (auto* shot = std::get_if<ShotCommand>(&command)) {
      take_shot_(shot->path);
    }
    ++next_;
  }
}

}  // namespace host::headless

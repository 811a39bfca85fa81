#pragma once
// The host's keyboard, and pointers on on-screen keys, as the PC-98's keys: one model that
// every front-end feeds with its key events, named by place as KeyboardEvent.code names them
// (see host_key_map.h), and with the time on a clock of its own. It keeps each held key's
// PC-98 key down, delivers presses and repeats, keeps a PC-98 key held by several sources
// (both Shift keys, a key and a finger) down until the last lets go, holds every key down
// for at least min_hold_ms, follows the host's Caps Lock, and in the kiosk mode lets ESC
// (the host's key, or the page's end control) through only when it is held alone for
// escape_hold_ms.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "machine/keys.h"
#include "machine/machine.h"

namespace host {

// Where the model's keys go: the machine, as the front-end feeds it.
class KeyTarget {
 public:
  virtual ~KeyTarget() = default;
  // A key goes down: its matrix bit and its bytes. False when the key buffer was full.
  virtual bool press(machine::KeyCode code) = 0;
  virtual void release(machine::KeyCode code) = 0;
  // A typematic repeat of a held key: its bytes again.
  virtual void repeat(machine::KeyCode code) = 0;
  virtual void release_all() = 0;
};

// Keys straight into a machine.
class MachineKeys final : public KeyTarget {
 public:
  explicit MachineKeys(machine::Machine& machine) : machine_(machine) {}
  bool press(machine::KeyCode code) override { return machine_.press_key(code); }
  void release(machine::KeyCode code) override { machine_.release_key(code); }
  void repeat(machine::KeyCode code) override { machine_.repeat_key(code); }
  void release_all() override { machine_.release_all_keys(); }

 private:
  machine::Machine& machine_;
};

// What a front-end's key strings are.
enum class KeyText {
  // The key's legend whatever modifiers are held (the window: SDL's keycode).
  Legend,
  // What the held modifiers made of the key (the page: KeyboardEvent.key, "_" for Shift and
  // "-"). While Shift or AltGraph is held, a string that is not a Latin letter is not taken
  // as the legend: the model uses the legend it last saw for that place without them (or
  // was told of with learn_legend), else the place. So Shift+"-" is MINUS on both front-ends.
  Typed,
};

struct KeyboardSettings {
  KeyText text = KeyText::Legend;
  bool digits_as_keypad = false;  // the main row's digits press the keypad's
  bool kiosk = false;             // ESC reaches the machine only when held alone for escape_hold_ms
};

// A host key goes down, or repeats while held.
struct HostKeyDown {
  std::string_view code{};  // its place: "KeyA", "Numpad7"...
  std::string_view key{};   // what the layout gives for it (see KeyText)
  bool repeat = false;
  // The host's Caps Lock as this event reports it, if it does: the machine's CAPS lock is
  // brought in line before the key goes in.
  std::optional<bool> caps_lock{};
  // The front-end takes the key for itself (the window's Alt+Enter): it is held, as far as
  // the kiosk's ESC is concerned, but no PC-98 key goes down.
  bool kept_by_front_end = false;
};

struct KeyOutcome {
  bool machine_key = false;      // the key stands for a PC-98 key (the page keeps it from the browser)
  bool reached_machine = false;  // a PC-98 key was pressed or repeated: a key wait looks at the buffer
};

class Keyboard {
 public:
  // A release that comes sooner after its key's press takes effect only then, so that a tap
  // whose press and release arrive together is still seen by the matrix read that follows
  // its character, as a finger on the real keyboard would be.
  static constexpr double min_hold_ms = 30;
  static constexpr double escape_hold_ms = 3000;

  explicit Keyboard(KeyboardSettings settings) : settings_(settings) {}

  // The machine that keys go to from now on (none: they go nowhere). Keys held now never
  // reached it: they stay held, but neither their repeats nor their release reach it; its
  // CAPS lock counts as off, and an ESC hold under way starts again.
  void attach(KeyTarget* target);
  KeyTarget* target() const { return target_; }
  // --digits-as-keypad from the next key on (a switch the page's parent may turn); a key held
  // now keeps the PC-98 key it pressed.
  void set_digits_as_keypad(bool on) { settings_.digits_as_keypad = on; }

  KeyOutcome key_down(const HostKeyDown& down, double now_ms);
  // A host key went up: its PC-98 key is released once no other source holds it.
  KeyOutcome key_up(std::string_view code, std::string_view key, double now_ms);
  // A pointer (by the front-end's id for it) presses a PC-98 key, or slides onto another one.
  // Returns whether a key was pressed. In the kiosk mode it is a key held beside ESC.
  bool pointer_down(int pointer, machine::KeyCode key, double now_ms);
  void pointer_up(int pointer, double now_ms);
  // The page's end control, for a user with no keyboard: ESC, as a source of its own that the
  // kiosk mode holds back as it does the host's ESC key.
  KeyOutcome end_control_down(double now_ms);
  KeyOutcome end_control_up(double now_ms);
  // The front-end lost the keyboard: every source lets go of every key at once.
  void release_all();
  // Brings the machine's CAPS lock in line with the host's Caps Lock.
  void match_caps_lock(bool host_caps_on, double now_ms);
  // The legend of a place in the host's layout, known before its key is pressed (a
  // browser's layout map): see KeyText::Typed.
  void learn_legend(std::string_view code, std::string_view legend);

  // When run_due has something to do (a release held back, the kiosk's ESC), if ever. With
  // no machine, never: an ESC held alone starts no hold.
  std::optional<double> next_due_ms() const;
  // Does what is due by now_ms; returns whether a PC-98 key was pressed.
  bool run_due(double now_ms);
  // While an ESC hold of the kiosk mode is under way: how far it has come, 0 to 1 (1 once it
  // is due), for the front-end to show how long is left.
  std::optional<double> escape_hold_progress(double now_ms) const;

 private:
  struct HeldKey {
    std::optional<machine::KeyCode> key{};  // the PC-98 key it holds down in the target, if any
    bool changes_text = false;              // Shift or AltGraph: see KeyText::Typed
  };
  enum class EscapeHold { Up, Holding, Pressed, Cancelled };

  // The legend to map a key by, and with Typed, the one to remember for its place.
  std::string_view legend_of(std::string_view code, std::string_view key) const;
  bool text_changed() const;
  // Another host key than ESC is held.
  bool others_held() const;
  // A source presses or lets go of a PC-98 key in the target.
  bool press(machine::KeyCode key, double now_ms);
  void let_go(machine::KeyCode key, double now_ms);
  // Forgets what the target was given: pointers, holders, held-back releases, the ESC hold.
  void drop_target_keys();

  KeyboardSettings settings_;
  KeyTarget* target_ = nullptr;
  std::map<std::string, HeldKey, std::less<>> keys_held_;  // by place
  std::map<int, machine::KeyCode> pointers_held_;
  std::map<std::string, std::string, std::less<>> legends_;  // Typed: by place, without Shift or AltGraph
  // Per PC-98 key: how many sources hold it, its last press, and a release held back.
  std::array<int, machine::key_code_count> holders_{};
  std::array<double, machine::key_code_count> pressed_at_ms_{};
  std::array<std::optional<double>, machine::key_code_count> release_due_ms_{};
  bool caps_on_ = false;  // the machine's CAPS lock as this model has set it
  EscapeHold escape_ = EscapeHold::Up;
  std::string_view escape_place_{};  // the source of ESC whose press started the hold
  double escape_down_ms_ = 0;
};

}  // namespace host

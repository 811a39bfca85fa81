#pragma once
// The keys of the PC-9801 keyboard by key code (8 x group + bit in the key matrix, named
// in key_matrix_names.h), their names for scripts, and the bytes each gives to a raw console read.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "machine/key_matrix_names.h"

namespace machine {

using KeyCode = uint8_t;

// Codes 0 up to CTRL, the last key.
inline constexpr int key_code_count = key_code(matrix::K14_CTRL) + 1;

struct KeyName {
  KeyCode code = 0;
  std::string_view name;
};

// Every key of the keyboard with its script name, in key-code order.
std::span<const KeyName> key_names();

// The key of a script name (case-insensitive), if there is one.
std::optional<KeyCode> key_by_name(std::string_view name);

// The script name of a key code ("" for a code with no key).
std::string_view key_name(KeyCode code);

// Locking keys keep their matrix bit set while the lock is on.
constexpr bool is_locking_key(KeyCode code) {
  return code == key_code(matrix::K14_CAPS) || code == key_code(matrix::K14_KANA);
}

// Modifiers and function keys do not repeat when held.
bool key_repeats(KeyCode code);

struct ModifierState {
  bool shift = false;
  bool ctrl = false;
  bool caps = false;
};

// Up to four bytes a key press gives to the console.
struct KeyBytes {
  uint8_t bytes[4] = {};
  uint8_t count = 0;
  std::span<const uint8_t> view() const { return {bytes, count}; }
};

// The bytes the MS-DOS console gives for a press of the key under the modifiers.
KeyBytes key_bytes(KeyCode code, ModifierState modifiers);

}  // namespace machine

#pragma once
// The keys of the PC-9801 keyboard by key code (8 x group + bit in the key matrix),
// their names for scripts, and the bytes each gives to a raw console read.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace machine {

using KeyCode = uint8_t;

// Names of the key codes that other code refers to.
namespace key {
inline constexpr KeyCode esc = 0x00;
inline constexpr KeyCode digit_1 = 0x01;  // 1-9 are 0x01-0x09, 0 is 0x0A
inline constexpr KeyCode digit_0 = 0x0A;
inline constexpr KeyCode backspace = 0x0E;
inline constexpr KeyCode tab = 0x0F;
inline constexpr KeyCode q = 0x10;
inline constexpr KeyCode return_key = 0x1C;
inline constexpr KeyCode a = 0x1D;
inline constexpr KeyCode z = 0x29;
inline constexpr KeyCode space = 0x34;
inline constexpr KeyCode up = 0x3A;
inline constexpr KeyCode left = 0x3B;
inline constexpr KeyCode right = 0x3C;
inline constexpr KeyCode down = 0x3D;
inline constexpr KeyCode keypad_0 = 0x4E;
inline constexpr KeyCode keypad_7 = 0x42;
inline constexpr KeyCode stop = 0x60;
inline constexpr KeyCode f1 = 0x62;
inline constexpr KeyCode shift = 0x70;
inline constexpr KeyCode caps = 0x71;
inline constexpr KeyCode kana = 0x72;
inline constexpr KeyCode grph = 0x73;
inline constexpr KeyCode ctrl = 0x74;
}  // namespace key

inline constexpr int key_code_count = 0x75;

struct KeyName {
  KeyCode code;
  std::string_view name;
};

// Every key of the keyboard with its script name, in key-code order.
std::span<const KeyName> key_names();

// The key of a script name (case-insensitive), if there is one.
std::optional<KeyCode> key_by_name(std::string_view name);

// The script name of a key code ("" for a code with no key).
std::string_view key_name(KeyCode code);

// Locking keys keep their matrix bit set while the lock is on.
constexpr bool is_locking_key(KeyCode code) { return code == key::caps || code == key::kana; }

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

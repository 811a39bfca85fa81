#pragma once
// The keyboard BIOS key buffer: 16 keystrokes, read one byte at a time by the console.
#include <array>
#include <cstdint>
#include <optional>

#include "machine/keys.h"

namespace machine {

class KeyBuffer {
 public:
  static constexpr int capacity = 16;

  // Queues a keystroke's bytes. A keystroke that gives no bytes takes no entry; one that
  // arrives while all 16 entries are taken is lost, as on the machine. Returns whether it was kept.
  bool push(const KeyBytes& keystroke);
  // The next byte, if any.
  std::optional<uint8_t> pop_byte();
  bool empty() const { return count_ == 0; }

 private:
  std::array<KeyBytes, capacity> entries_{};
  int head_ = 0;
  int count_ = 0;
  int byte_offset_ = 0;  // bytes of the head entry already read
};

}  // namespace machine

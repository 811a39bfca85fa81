/*
 * A ring of whole keystrokes: push adds one after the last in use and pop_byte drains the oldest
 * byte by byte.
 */
#include "machine/key_buffer.h"

namespace machine {

bool KeyBuffer::push(const KeyBytes& keystroke) {
  if (keystroke.count == 0 || count_ == capacity) return false;
  entries_[(head_ + count_) % capacity] = keystroke;
  ++count_;
  return true;
}

std::optional<uint8_t> KeyBuffer::pop_byte() {
  if (count_ == 0) return std::nullopt;
  const KeyBytes& entry = entries_[head_];
  const uint8_t byte = entry.bytes[byte_offset_++];
  if (byte_offset_ >= entry.count) {
    // The slot is freed with its last byte; until then a part-read keystroke fills it.
    byte_offset_ = 0;
    head_ = (head_ + 1) % capacity;
    --count_;
  }
  return byte;
}

}  // namespace machine

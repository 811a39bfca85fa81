#pragma once
// Keyboard BIOS key-matrix group sense (INT 18h, AH = 04h).
#include <cstdint>

namespace platform {

// The state byte of key-matrix group 0-15: bit b is set while key 8 * group + b is down.
uint8_t key_group_sense(int group);

}  // namespace platform

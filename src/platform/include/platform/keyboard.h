#pragma once
// Keyboard BIOS key-matrix group sense (INT 18h, AH = 04h), and the matrix's groups and
// bits by their documented names (KEYGROUP_8, K8_KP7), the only part of the machine it shows.
#include <cstdint>

#include "machine/key_matrix_names.h"

namespace platform {

namespace key_matrix = machine::matrix;

// The state byte of key-matrix group 0-15: bit b is set while key 8 * group + b is down.
uint8_t key_group_sense(int group);

}  // namespace platform

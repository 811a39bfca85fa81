#pragma once
// The layout of the PC98 graphics driver image linked into the program, and its check.
#include <cstddef>
#include <cstdint>

namespace platform {

// Size of the linked driver image in bytes.
extern const std::size_t pc98_driver_size;

// Whether an image is an intact PC98 driver: its signature, its length and its checksum agree.
bool driver_image_intact(const unsigned char* image);

}  // namespace platform

#pragma once
// Screenshots as PNG files.
#include <cstdint>
#include <span>
#include <string>

namespace host {

// Encodes width x height pixels of 0x00RRGGBB as an 8-bit RGB PNG.
std::string encode_png(std::span<const uint32_t> pixels, int width, int height);

// Writes the pixels as a PNG file, atomically. Returns "" or a one-line reason.
std::string write_png(const std::string& path, std::span<const uint32_t> pixels, int width, int height);

}  // namespace host

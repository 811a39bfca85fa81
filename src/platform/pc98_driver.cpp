#include "pc98_driver.h"

#include <array>

#include "platform/graphics.h"

namespace platform {

namespace {

// Image layout: "KPGD" signature, a 16-bit little-endian length of the whole image, the
// driver's name and its two modes as text, then a 32-bit little-endian checksum of every
// byte before it (FNV-1a).
constexpr char body[] =
    "KPGD\0\0"
    "PC98\0"
    "640 x 400 PC-9801 16-Color\0"
    "640 x 400 PC-9801 8-Color\0";
constexpr std::size_t body_size = sizeof body - 1;  // without the literal's own terminator
constexpr std::size_t image_size = body_size + 4;

constexpr uint32_t fnv1a(const unsigned char* bytes, std::size_t count) {
  uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

constexpr std::array<unsigned char, image_size> build_image() {
  std::array<unsigned char, image_size> image{};
  for (std::size_t i = 0; i < body_size; ++i) image[i] = static_cast<unsigned char>(body[i]);
  image[4] = static_cast<unsigned char>(image_size & 0xFF);
  image[5] = static_cast<unsigned char>(image_size >> 8);
  uint32_t sum = fnv1a(image.data(), body_size);
  for (std::size_t i = 0; i < 4; ++i) image[body_size + i] = static_cast<unsigned char>(sum >> (8 * i));
  return image;
}

constexpr auto image = build_image();

}  // namespace

const unsigned char* const pc98_driver = image.data();
const std::size_t pc98_driver_size = image_size;

bool driver_image_intact(const unsigned char* candidate) {
  if (candidate == nullptr) return false;
  if (candidate[0] != 'K' || candidate[1] != 'P' || candidate[2] != 'G' || candidate[3] != 'D') return false;
  const std::size_t length = candidate[4] | static_cast<std::size_t>(candidate[5]) << 8;
  if (length != image_size) return false;
  uint32_t stored = 0;
  for (std::size_t i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(candidate[body_size + i]) << (8 * i);
  return stored == fnv1a(candidate, body_size);
}

}  // namespace platform

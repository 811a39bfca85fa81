/*
 * Sizes and centres the picture with integer arithmetic alone: whole magnifications where the
 * output has room, a proportional shrink where it has not.
 */
#include "host/sdl/layout.h"

#include <algorithm>

namespace host::sdl {

Size picture_size(bool aspect_4_3) { return Size{640, aspect_4_3 ? 480 : 400}; }

int fitting_scale(Size space, bool aspect_4_3) {
  const Size picture = picture_size(aspect_4_3);
  // Whole division rounds down: 1920 x 1080 gives min(3, 2) = 2 for the 400-line picture. A space
  // too small gives 0, raised to 1.
  return std::max(1, std::min(space.width / picture.width, space.height / picture.height));
}

Rect picture_rect(Size output, bool aspect_4_3) {
  const Size picture = picture_size(aspect_4_3);
  if (output.width <= 0 || output.height <= 0) return Rect{};
  Size shown{};
  if (output.width >= picture.width && output.height >= picture.height) {
    const int scale = fitting_scale(output, aspect_4_3);
    shown = Size{picture.width * scale, picture.height * scale};
  } else if (static_cast<long>(output.width) * picture.height <= static_cast<long>(output.height) * picture.width) {
    // Narrower than the picture's shape: full width, bars above and below.
    shown = Size{output.width,
                 std::max(1, static_cast<int>(static_cast<long>(output.width) * picture.height / picture.width))};
  } else {
    // Height is the limit here: 800 x 200 shows 640 x 400 as 320 x 200, with 240 pixels left on
    // each side.
    shown = Size{std::max(1, static_cast<int>(static_cast<long>(output.height) * picture.width / picture.height)),
                 output.height};
  }
  // An odd pixel left over goes to the right or bottom bar.
  return Rect{(output.width - shown.width) / 2, (output.height - shown.height) / 2, shown.width, shown.height};
}

}  // namespace host::sdl

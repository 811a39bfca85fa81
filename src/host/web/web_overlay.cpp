// The page's overlay for messages to the parent: the host core draws it, the page puts it on a
// canvas of its own over the screen's.
#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/overlay.h"

namespace {

std::vector<uint8_t> overlay_text;
host::OverlayImage overlay_image;
std::vector<uint8_t> overlay_rgba;

}  // namespace

extern "C" {

// Room for the next message's text: size bytes of UTF-8 at the address returned, for the page
// to write before kp_overlay_render.
EMSCRIPTEN_KEEPALIVE uint8_t* kp_overlay_text(int size) {
  overlay_text.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  return overlay_text.data();
}

// Draws the overlay with the text written (the first text_size bytes) and a ring filled to
// progress (0 to 1; negative for no ring) for an overlay canvas of width x height pixels.
// Returns its RGBA bytes, kp_overlay_width() x kp_overlay_height() of them to put at
// kp_overlay_x(), kp_overlay_y(); or null when there is nothing to draw. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const uint8_t* kp_overlay_render(int text_size, double progress, int width, int height) {
  host::OverlayContent content;
  const std::size_t size = std::min(overlay_text.size(), static_cast<std::size_t>(text_size > 0 ? text_size : 0));
  content.text.assign(reinterpret_cast<const char*>(overlay_text.data()), size);
  if (progress >= 0) content.progress = progress;
  overlay_image = host::render_overlay(content, width, height);
  if (overlay_image.empty()) return nullptr;
  overlay_rgba.resize(overlay_image.pixels.size() * 4);
  host::overlay_rgba_bytes(overlay_image, overlay_rgba);
  return overlay_rgba.data();
}
EMSCRIPTEN_KEEPALIVE int kp_overlay_x() { return overlay_image.x; }
EMSCRIPTEN_KEEPALIVE int kp_overlay_y() { return overlay_image.y; }
EMSCRIPTEN_KEEPALIVE int kp_overlay_width() { return overlay_image.width; }
EMSCRIPTEN_KEEPALIVE int kp_overlay_height() { return overlay_image.height; }

}  // extern "C"

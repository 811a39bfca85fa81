/*
 * Keeps two records of what changed in a privately drawn picture: per shared-memory buffer, what
 * its memory lacks, and once for the window, what the desktop has not been told. A send adds to
 * both, then looks for a buffer that the desktop does not hold. If there is one, its missing parts
 * are copied in and it is attached, damaged and committed; if not, the frame waits, and the
 * release callback submits it. That callback runs when the connection's events are dispatched, so
 * a waiting frame depends on the window's loop doing so.
 */
#include "wayland_picture.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "wayland_connection.h"

namespace host::sdl {

namespace {

constexpr int bytes_per_pixel = 4;

void buffer_release(void* data, wl_buffer* buffer) { static_cast<WaylandPicture*>(data)->buffer_released(buffer); }
constexpr wl_buffer_listener buffer_listener{buffer_release};

// The part of a rectangle inside a width x height picture; empty (w or h 0) if none.
SDL_Rect clipped(const SDL_Rect& rect, int width, int height) {
  // Both edges are clamped before subtracting, so a size never goes negative: at width 640, x -5
  // with w 20 gives 0 to 15, and x 700 with w 10 gives 640 to 640, width 0.
  const int left = std::clamp(rect.x, 0, width);
  const int top = std::clamp(rect.y, 0, height);
  const int right = std::clamp(rect.x + rect.w, 0, width);
  const int bottom = std::clamp(rect.y + rect.h, 0, height);
  return SDL_Rect{left, top, right - left, bottom - top};
}

}  // namespace

WaylandPicture::~WaylandPicture() {
  for (auto& buffer : buffers_) free_buffer(*buffer);
  if (picture_ != nullptr) SDL_FreeSurface(picture_);
}

// The pointer stays valid only until a call with another size, which frees the old surface.
SDL_Surface* WaylandPicture::surface(int width, int height) {
  if (picture_ != nullptr && picture_->w == width && picture_->h == height) return picture_;
  if (picture_ != nullptr) SDL_FreeSurface(picture_);
  picture_ = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32, SDL_PIXELFORMAT_RGB888);
  // Buffers keep their old size here and are replaced when next needed. One that already has the
  // new size must still be copied whole, as its pixels come from an earlier picture.
  for (auto& buffer : buffers_) buffer->stale_all = true;
  pending_whole_ = true;
  return picture_;
}

// On failure the entry is left empty and not busy, so a later frame can try it again.
bool WaylandPicture::make_buffer(Buffer& buffer, int width, int height) {
  free_buffer(buffer);
  const int stride = width * bytes_per_pixel;
  const std::size_t bytes = static_cast<std::size_t>(stride) * height;
  const int fd = memfd_create("keyboard-practice-picture", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return false;
  }
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(connection_.shm(), fd, static_cast<int32_t>(bytes));
  buffer.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);  // the buffer keeps the memory
  // The mapping outlives the descriptor, and libwayland duplicated it when the pool request was
  // made.
  close(fd);
  if (buffer.buffer == nullptr) {
    munmap(memory, bytes);
    return false;
  }
  wl_buffer_add_listener(buffer.buffer, &buffer_listener, this);
  buffer.memory = memory;
  buffer.bytes = bytes;
  buffer.width = width;
  buffer.height = height;
  buffer.busy = false;
  buffer.stale.clear();
  buffer.stale_all = true;
  return true;
}

void WaylandPicture::free_buffer(Buffer& buffer) {
  if (buffer.buffer != nullptr) wl_buffer_destroy(buffer.buffer);
  if (buffer.memory != nullptr) munmap(buffer.memory, buffer.bytes);
  buffer = Buffer{};
}

WaylandPicture::Buffer* WaylandPicture::free_buffer_of_picture_size() {
  const int width = picture_->w;
  const int height = picture_->h;
  for (auto& buffer : buffers_) {
    if (!buffer->busy && buffer->buffer != nullptr && buffer->width == width && buffer->height == height) {
      return buffer.get();
    }
  }
  // A free buffer of another size is made anew; else one more, up to the most.
  Buffer* spare = nullptr;
  // Entries emptied by a failed creation or a release count as spare too, so they are refilled
  // before the list grows.
  for (auto& buffer : buffers_) {
    if (!buffer->busy) spare = buffer.get();
  }
  if (spare == nullptr && buffers_.size() < max_buffers) {
    spare = buffers_.emplace_back(std::make_unique<Buffer>()).get();
  }
  if (spare == nullptr || !make_buffer(*spare, width, height)) return nullptr;
  return spare;
}

bool WaylandPicture::send(std::span<const SDL_Rect> changed, bool whole) {
  if (picture_ == nullptr) return false;
  // Busy buffers are noted too: if A showed frame 1 and B frame 2, A needs the changes of both 2
  // and 3 before it shows frame 3.
  for (auto& buffer : buffers_) {
    // Caps the list while a buffer is away: 30 noted plus 2 new are kept, 30 plus 3 turn into a
    // whole copy.
    if (whole || buffer->stale.size() + changed.size() > max_stale_rects) {
      buffer->stale_all = true;
      buffer->stale.clear();
    } else if (!buffer->stale_all) {
      buffer->stale.insert(buffer->stale.end(), changed.begin(), changed.end());
    }
  }
  if (whole || pending_damage_.size() + changed.size() > max_stale_rects) {
    pending_whole_ = true;
    pending_damage_.clear();
  } else if (!pending_whole_) {
    pending_damage_.insert(pending_damage_.end(), changed.begin(), changed.end());
  }
  // Chosen only after the changes are noted, so the buffer's copy includes this frame.
  Buffer* buffer = free_buffer_of_picture_size();
  if (buffer == nullptr) {
    frame_waiting_ = true;  // goes when a buffer comes back
    return true;
  }
  submit(*buffer);
  return true;
}

void WaylandPicture::submit(Buffer& buffer) {
  const int width = buffer.width;
  const int height = buffer.height;
  const auto* from = static_cast<const uint8_t*>(picture_->pixels);
  auto* to = static_cast<uint8_t*>(buffer.memory);
  const int stride = width * bytes_per_pixel;
  const auto copy = [&](const SDL_Rect& rect) {
    const SDL_Rect part = clipped(rect, width, height);
    const auto row_bytes = static_cast<std::size_t>(part.w) * bytes_per_pixel;
    // Row by row, since the surface's pitch may differ from the buffer's stride.
    for (int y = part.y; y < part.y + part.h; ++y) {
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(part.x) * bytes_per_pixel,
                  from + static_cast<std::ptrdiff_t>(y) * picture_->pitch +
                      static_cast<std::ptrdiff_t>(part.x) * bytes_per_pixel,
                  row_bytes);
    }
  };
  if (buffer.stale_all) {
    copy(SDL_Rect{0, 0, width, height});
  } else {
    for (const SDL_Rect& rect : buffer.stale) copy(rect);
  }
  buffer.stale.clear();
  buffer.stale_all = false;

  wl_surface_attach(surface_, buffer.buffer, 0, 0);
  // Damage in buffer pixels where the surface knows it (version 4), else in surface pixels,
  // which are the same at the buffer scale of 1 that SDL gives the window.
  const bool buffer_damage =
      wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
  const auto damage = [&](const SDL_Rect& rect) {
    const SDL_Rect part = clipped(rect, width, height);
    if (part.w <= 0 || part.h <= 0) return;
    if (buffer_damage) {
      wl_surface_damage_buffer(surface_, part.x, part.y, part.w, part.h);
    } else {
      wl_surface_damage(surface_, part.x, part.y, part.w, part.h);
    }
  };
  if (pending_whole_) {
    damage(SDL_Rect{0, 0, width, height});
  } else {
    for (const SDL_Rect& rect : pending_damage_) damage(rect);
  }
  // Attach and damage take effect together at the commit, so both must come before it.
  wl_surface_commit(surface_);
  wl_display_flush(connection_.display());
  // From here the desktop may read the memory, so nothing writes to it until the release.
  buffer.busy = true;
  pending_damage_.clear();
  pending_whole_ = false;
  frame_waiting_ = false;
}

void WaylandPicture::buffer_released(wl_buffer* released) {
  for (auto& buffer : buffers_) {
    if (buffer->buffer != released) continue;
    buffer->busy = false;
    const bool picture_size = picture_ != nullptr && buffer->width == picture_->w && buffer->height == picture_->h;
    // With a frame waiting, the buffer is left for the search below, which remakes it in the
    // picture's size.
    if (!picture_size && !frame_waiting_) free_buffer(*buffer);  // from before a resize
    break;
  }
  if (!frame_waiting_ || picture_ == nullptr) return;
  // Sends the picture as it is now, so several sends made while waiting become one frame with
  // their damage joined.
  if (Buffer* buffer = free_buffer_of_picture_size()) submit(*buffer);
}

}  // namespace host::sdl

#pragma once
// A window's picture on Wayland, in shared memory of the window's own. SDL 2.26 gives a
// Wayland window no surface to draw into without a GPU renderer (its window surface is then
// null), and a desktop shows a window only once it has a buffer: this gives the window one.
// The picture is drawn into a surface in private memory; each frame copies what changed into
// a buffer the desktop has let go of (every buffer catches up on what changed since it was
// last shown) and hands that buffer over with the changed rectangles as damage.
#include <SDL_rect.h>
#include <SDL_surface.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct wl_buffer;
struct wl_surface;

namespace host::sdl {

class WaylandConnection;

class WaylandPicture {
 public:
  WaylandPicture(WaylandConnection& connection, wl_surface* surface) : connection_(connection), surface_(surface) {}
  ~WaylandPicture();
  WaylandPicture(const WaylandPicture&) = delete;
  WaylandPicture& operator=(const WaylandPicture&) = delete;

  // The surface to draw a picture of this size into (XRGB8888), made anew when the size
  // changes (then black, and wholly sent with the next send); null if memory ran out.
  SDL_Surface* surface(int width, int height);
  // Shows the picture: the rectangles changed since the last send (all of it when whole).
  // When every buffer is still the desktop's, the frame goes as soon as one comes back.
  // Returns whether the picture was handed over or will be.
  bool send(std::span<const SDL_Rect> changed, bool whole);

  // A buffer came back from the desktop (its listener); not for other callers.
  void buffer_released(wl_buffer* buffer);

 private:
  struct Buffer {
    wl_buffer* buffer = nullptr;
    void* memory = nullptr;
    std::size_t bytes = 0;
    int width = 0;
    int height = 0;
    bool busy = false;  // handed to the desktop, not yet released
    // What changed since this buffer was last brought up to date (all of it when stale_all).
    std::vector<SDL_Rect> stale;
    bool stale_all = true;
  };
  static constexpr std::size_t max_buffers = 3;
  static constexpr std::size_t max_stale_rects = 32;

  bool make_buffer(Buffer& buffer, int width, int height);
  static void free_buffer(Buffer& buffer);
  // Brings a free buffer up to date and hands it over, with this frame's damage.
  void submit(Buffer& buffer);
  Buffer* free_buffer_of_picture_size();

  WaylandConnection& connection_;
  wl_surface* surface_;
  SDL_Surface* picture_ = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  // The damage of frames not yet handed over (whole: all of it).
  std::vector<SDL_Rect> pending_damage_;
  bool pending_whole_ = false;
  bool frame_waiting_ = false;  // a frame waits for a buffer to come back
};

}  // namespace host::sdl

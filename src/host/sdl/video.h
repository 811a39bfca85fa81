#pragma once
// The window and its picture: the machine's 640 x 400 screen, magnified with sharp pixels
// and letterboxed in a resizable window or on the whole screen. Pixels are written straight
// into the window's surface, and only the part of the screen that changed is sent on.
#include <SDL_video.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/overlay.h"
#include "host/sdl/layout.h"
#include "machine/screen.h"
#include "x_window_watch.h"

struct wl_surface;

namespace host::sdl {

class WaylandConnection;
class WaylandPicture;

struct VideoSettings {
  std::string title;  // UTF-8
  int scale = 0;      // 0: the largest whole factor that fits the desktop
  bool fullscreen = false;
  bool aspect_4_3 = false;
  // Full screen for good (the kiosk mode): no frame is ever asked for. On Wayland a desktop
  // that leaves the frame to its windows (cage) then gets none from SDL 2.26, which would
  // otherwise unmap the window to remake it with libdecor and never show it again.
  bool borderless = false;
};

// A row of the screen: rows(y, first_column, end_column) points at 640 pixels of which those
// in [first_column, end_column) are screen row y's; valid until the next call.
using ScreenRows = std::function<const uint32_t*(int y, int first_column, int end_column)>;

class Video {
 public:
  Video();
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  // Opens the window (SDL video must be initialised) and shows it black. Returns "" or why
  // it cannot be shown.
  std::string open(const VideoSettings& settings);
  // Shows a 640 x 400 screen of 0x00RRGGBB pixels, which `rows` gives a row at a time:
  // writes the parts of it in `writes` into the window's surface and sends the parts in
  // `sends` (which cover them) to the display; nothing else can differ from the screen last
  // shown. The whole window is written and sent when `whole` (after an expose, a resize, a
  // switch to full screen) or before anything was shown. The overlay is drawn over the
  // picture wherever the picture under it was written. Returns whether anything was sent.
  bool present(const ScreenRows& rows, bool whole, std::span<const machine::ScreenRect> writes,
               std::span<const machine::ScreenRect> sends);
  // The overlay shown over the picture from the next present on (empty content: none). Where
  // an overlay goes or shrinks, that present writes the picture under it again.
  void set_overlay(const OverlayContent& content);
  // Whether the overlay changed since the last present: a present is due for it alone.
  bool overlay_pending() const { return overlay_pending_; }
  // The window's size and where the picture was last shown in it, in the window's pixels
  // (none before the first present).
  Size surface_size() const { return surface_size_; }
  Rect picture_place() const { return place_; }
  // Whether the window fills the screen.
  bool fullscreen() const;
  // Shows this title (UTF-8) on the window.
  void set_title(const std::string& title);
  // Switches between the window and the whole screen.
  void toggle_fullscreen();
  // The kiosk mode: every key comes to the window, none to the desktop's shortcuts, and the
  // pointer is hidden and kept inside the window.
  void hold_keyboard_and_pointer();
  // The time between two refreshes of the display the window is on.
  double refresh_interval_ms() const;
  // Looks at an event of SDL's for news of the window itself (SDL_SYSWMEVENT).
  void see_system_event(const SDL_Event& event) { x_watch_.see(event); }
  // Whether another client destroyed the window under the program (on X): the window is closed,
  // and SDL must not be asked to take it down (SDL_Quit neither).
  bool window_gone() const { return x_watch_.window_gone(); }
  // The file descriptor of the window's X connection (readable when events may be waiting),
  // or -1 when the window is not on X.
  int x_connection_fd() const;
  // The window's own objects on its Wayland connection, or null when the window is not on
  // Wayland.
  WaylandConnection* wayland() const { return wayland_.get(); }
  // The window's Wayland surface, or null when the window is not on Wayland.
  wl_surface* wayland_surface() const { return wayland_surface_; }
  SDL_Window* sdl_window() const { return window_; }

 private:
  // Works out where the picture goes in a surface of this size, and which screen pixel
  // each of its pixels shows.
  void lay_out(Size surface_size);
  // The screen pixels that the overlay's picture pixels show (empty without one).
  machine::ScreenRect overlay_screen_area() const;
  // Draws the overlay over the picture in the surface (locked, if it must be).
  void blend_overlay(SDL_Surface* surface) const;
  // On Wayland: the connection's objects and the window's picture. "" or why not.
  std::string attach_wayland();
  // The surface the picture is written into: SDL's window surface, or on Wayland our own.
  SDL_Surface* drawing_surface();
  // Sends what was written: the rectangles, or the whole window.
  void send_to_display(const std::vector<SDL_Rect>& rects, bool whole);

  std::unique_ptr<WaylandConnection> wayland_;
  std::unique_ptr<WaylandPicture> wayland_picture_;
  wl_surface* wayland_surface_ = nullptr;
  SDL_Window* window_ = nullptr;
  XWindowWatch x_watch_;
  bool aspect_4_3_ = false;
  Size surface_size_{};
  Rect place_{};
  std::vector<int> source_column_;  // for each column of the picture, the screen column
  std::vector<int> source_row_;     // for each row of the picture, the screen row
  // For each screen column (row), the first picture column (row) that shows it or one after
  // it; one more entry for the end.
  std::vector<int> column_start_;
  std::vector<int> row_start_;
  bool shown_valid_ = false;       // a whole picture has been shown
  std::vector<SDL_Rect> changed_;  // kept between frames: no allocation per frame
  // The overlay: what it shows, drawn for the picture's size, and the screen pixels under it
  // as last drawn; a frame's parts with the overlay's added (kept between frames).
  OverlayContent overlay_content_;
  OverlayImage overlay_;
  bool overlay_pending_ = false;
  machine::ScreenRect overlay_shown_area_{};
  std::vector<machine::ScreenRect> overlay_writes_;
  std::vector<machine::ScreenRect> overlay_sends_;
};

}  // namespace host::sdl

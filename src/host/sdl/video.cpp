#include "video.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/message_text.h"
#include "host/overlay.h"
#include "machine/machine.h"
#include "wayland_connection.h"
#include "wayland_picture.h"
#include "window_icon.h"

namespace host::sdl {

namespace {

constexpr int screen_width = machine::Machine::screen_width;
constexpr int screen_height = machine::Machine::screen_height;
// Room left on the desktop for the window's title bar and frame.
constexpr int decoration_allowance_px = 48;

// The magnification the window opens at: the one asked for, or the largest that fits the
// desktop when none was asked for or the one asked for does not fit (said on standard error).
int initial_scale(const VideoSettings& settings) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return settings.scale > 0 ? settings.scale : 1;
  const Size space{usable.w, usable.h - decoration_allowance_px};
  const int fits = fitting_scale(space, settings.aspect_4_3);
  if (settings.scale <= 0) return fits;
  if (settings.scale <= fits) return settings.scale;
  const Size picture = picture_size(settings.aspect_4_3);
  std::fprintf(stderr, "keyboard-practice: --scale %d (%d x %d) does not fit the display's %d x %d; using --scale %d\n",
               settings.scale, picture.width * settings.scale, picture.height * settings.scale, usable.w, usable.h,
               fits);
  return fits;
}

// Writes count screen pixels, each Scale times over, into `rows` picture rows at once (pitch
// pixels apart): a magnified row and the rows that repeat it, in one pass.
template <int Scale>
void widen_rows_by(uint32_t* out, std::ptrdiff_t pitch, int rows, const uint32_t* in, int count, uint32_t opaque) {
  for (int r = 0; r < rows; ++r, out += pitch) {
    for (int i = 0; i < count; ++i) {
      const uint32_t pixel = in[i] | opaque;
      for (int k = 0; k < Scale; ++k) out[i * Scale + k] = pixel;
    }
  }
}

void widen_rows(uint32_t* out, std::ptrdiff_t pitch, int rows, const uint32_t* in, int count, int scale,
                uint32_t opaque) {
  switch (scale) {
    case 1: widen_rows_by<1>(out, pitch, rows, in, count, opaque); return;
    case 2: widen_rows_by<2>(out, pitch, rows, in, count, opaque); return;
    case 3: widen_rows_by<3>(out, pitch, rows, in, count, opaque); return;
    case 4: widen_rows_by<4>(out, pitch, rows, in, count, opaque); return;
    default:
      for (int r = 0; r < rows; ++r) {
        uint32_t* at = out + r * pitch;
        for (int i = 0; i < count; ++i) {
          const uint32_t pixel = in[i] | opaque;
          for (int k = 0; k < scale; ++k) *at++ = pixel;
        }
      }
  }
}

// Writes the screen rows that screen_rows gives into rows [first_row, end_row) and columns
// [first_column, end_column) of the picture at `place` in the surface, each picture pixel
// showing the screen pixel its row and column map to.
void write_picture(SDL_Surface* surface, const Rect& place, const ScreenRows& screen_rows,
                   const std::vector<int>& source_row, const std::vector<int>& source_column, int first_row,
                   int end_row, int first_column, int end_column) {
  const SDL_PixelFormat* format = surface->format;
  const int bytes_per_pixel = format->BytesPerPixel;
  const bool same_layout =
      bytes_per_pixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0x00FF00 && format->Bmask == 0x0000FF;
  const uint32_t opaque = format->Amask;
  auto* base = static_cast<uint8_t*>(surface->pixels);
  const std::size_t row_bytes = static_cast<std::size_t>(end_column - first_column) * bytes_per_pixel;
  uint32_t last_rgb = ~0u;
  uint32_t last_mapped = 0;
  // A whole magnification (the picture a multiple of the screen's width): picture column c
  // shows screen column c / uniform_scale. 0 otherwise.
  const int uniform_scale = place.width % screen_width == 0 ? place.width / screen_width : 0;
  for (int row = first_row; row < end_row; ++row) {
    uint8_t* target = base + static_cast<std::ptrdiff_t>(place.y + row) * surface->pitch +
                      static_cast<std::ptrdiff_t>(place.x + first_column) * bytes_per_pixel;
    if (row > first_row && source_row[row] == source_row[row - 1]) {
      std::memcpy(target, target - surface->pitch, row_bytes);  // a magnified row repeats the one above
      continue;
    }
    const uint32_t* source =
        screen_rows(source_row[row], source_column[first_column], source_column[end_column - 1] + 1);
    if (same_layout && uniform_scale > 0 && first_column % uniform_scale == 0 && end_column % uniform_scale == 0 &&
        surface->pitch % 4 == 0) {
      // This row and the ones below it that show the same screen row, written together.
      int rows = 1;
      while (row + rows < end_row && source_row[row + rows] == source_row[row]) ++rows;
      widen_rows(reinterpret_cast<uint32_t*>(target), surface->pitch / 4, rows, source + first_column / uniform_scale,
                 (end_column - first_column) / uniform_scale, uniform_scale, opaque);
      row += rows - 1;
    } else if (same_layout && uniform_scale > 0) {
      // Each screen pixel fills uniform_scale picture columns: no lookup per pixel.
      auto* out = reinterpret_cast<uint32_t*>(target);
      const uint32_t* in = source + first_column / uniform_scale;
      int column = first_column;
      for (int i = first_column % uniform_scale; i != 0 && i < uniform_scale && column < end_column; ++i, ++column) {
        *out++ = *in | opaque;  // the rest of a screen pixel cut by the band's left edge
      }
      if (column != first_column) ++in;
      for (; column + uniform_scale <= end_column; column += uniform_scale) {
        const uint32_t pixel = *in++ | opaque;
        for (int i = 0; i < uniform_scale; ++i) *out++ = pixel;
      }
      for (; column < end_column; ++column) *out++ = *in | opaque;
    } else if (same_layout) {
      auto* out = reinterpret_cast<uint32_t*>(target);
      for (int column = first_column; column < end_column; ++column) {
        *out++ = source[source_column[column]] | opaque;
      }
    } else {
      for (int column = first_column; column < end_column; ++column) {
        const uint32_t rgb = source[source_column[column]];
        if (rgb != last_rgb) {
          last_rgb = rgb;
          last_mapped =
              SDL_MapRGB(format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
        }
        std::memcpy(target + static_cast<std::ptrdiff_t>(column - first_column) * bytes_per_pixel, &last_mapped,
                    static_cast<std::size_t>(bytes_per_pixel));
      }
    }
  }
}

bool overlaps(const machine::ScreenRect& a, const machine::ScreenRect& b) {
  return a.first_row < b.end_row && b.first_row < a.end_row && a.first_column < b.end_column &&
         b.first_column < a.end_column;
}

}  // namespace

Video::Video() = default;

Video::~Video() {
  wayland_picture_.reset();
  wayland_.reset();
  // A window destroyed under SDL is left alone: SDL would wait for its unmapping, which never
  // comes. The process is ending, and the display has freed the window already.
  if (window_ != nullptr && !window_gone()) SDL_DestroyWindow(window_);
  x_watch_.stop();
}

std::string Video::open(const VideoSettings& settings) {
  aspect_4_3_ = settings.aspect_4_3;
  const int scale = initial_scale(settings);
  const Size picture = picture_size(settings.aspect_4_3);
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (settings.borderless) flags |= SDL_WINDOW_BORDERLESS;
  window_ = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             picture.width * scale, picture.height * scale, flags);
  if (window_ == nullptr) return printable(SDL_GetError());
  x_watch_.watch(window_);
  // The same picture as the installed icons; SDL copies it, and a failure only loses the icon.
  if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(host::window_icon_rgba),
                                                             host::window_icon_size, host::window_icon_size, 32,
                                                             host::window_icon_size * 4, SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }
  SDL_SetWindowMinimumSize(window_, picture.width / 2, picture.height / 2);
  SDL_ShowCursor(settings.fullscreen ? SDL_DISABLE : SDL_ENABLE);
  if (auto error = attach_wayland(); !error.empty()) return error;
  SDL_Surface* surface = drawing_surface();
  if (surface == nullptr) {
    const std::string error = SDL_GetError();
    return error.empty() ? "the window has no surface to draw into" : printable(error);
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  send_to_display({}, true);
  return {};
}

SDL_Surface* Video::drawing_surface() {
  if (!wayland_picture_) return SDL_GetWindowSurface(window_);  // made anew after a resize
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  return wayland_picture_->surface(width, height);
}

void Video::send_to_display(const std::vector<SDL_Rect>& rects, bool whole) {
  if (wayland_picture_) {
    wayland_picture_->send(rects, whole);
  } else if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }
}

void Video::lay_out(Size surface_size) {
  surface_size_ = surface_size;
  place_ = picture_rect(surface_size, aspect_4_3_);
  source_column_.resize(static_cast<std::size_t>(place_.width));
  source_row_.resize(static_cast<std::size_t>(place_.height));
  for (int x = 0; x < place_.width; ++x) {
    source_column_[x] = static_cast<int>(static_cast<long>(x) * screen_width / place_.width);
  }
  for (int y = 0; y < place_.height; ++y) {
    source_row_[y] = static_cast<int>(static_cast<long>(y) * screen_height / place_.height);
  }
  column_start_.resize(screen_width + 1);
  row_start_.resize(screen_height + 1);
  for (int x = 0; x <= screen_width; ++x) {
    column_start_[x] =
        static_cast<int>(std::lower_bound(source_column_.begin(), source_column_.end(), x) - source_column_.begin());
  }
  for (int y = 0; y <= screen_height; ++y) {
    row_start_[y] = static_cast<int>(std::lower_bound(source_row_.begin(), source_row_.end(), y) - source_row_.begin());
  }
}

bool Video::present(const ScreenRows& rows, bool whole, std::span<const machine::ScreenRect> writes,
                    std::span<const machine::ScreenRect> sends) {
  SDL_Surface* surface = drawing_surface();
  if (surface == nullptr) return false;
  const Size size{surface->w, surface->h};
  if (size.width != surface_size_.width || size.height != surface_size_.height) {
    lay_out(size);
    whole = true;
  }
  if (!shown_valid_) whole = true;
  if (whole || overlay_pending_) overlay_ = render_overlay(overlay_content_, place_.width, place_.height);
  const machine::ScreenRect everything{0, screen_height, 0, screen_width};
  const machine::ScreenRect overlay_area = overlay_screen_area();
  // The overlay is drawn again wherever the picture under it is written, over the fresh
  // picture; where it went or changed, the picture under it is written again.
  bool draw_overlay = !overlay_.empty() && (whole || overlay_pending_);
  if (!overlay_.empty() && !draw_overlay) {
    draw_overlay = std::any_of(writes.begin(), writes.end(),
                               [&](const machine::ScreenRect& part) { return overlaps(part, overlay_area); });
  }
  if (whole) {
    writes = sends = std::span(&everything, 1);
  } else if (draw_overlay || overlay_pending_) {
    overlay_writes_.assign(writes.begin(), writes.end());
    overlay_sends_.assign(sends.begin(), sends.end());
    const auto add = [this](const machine::ScreenRect& area) {
      if (area.first_row >= area.end_row || area.first_column >= area.end_column) return;
      overlay_writes_.push_back(area);
      overlay_sends_.push_back(area);
    };
    add(overlay_area);
    if (!(overlay_shown_area_ == overlay_area)) add(overlay_shown_area_);
    writes = overlay_writes_;
    sends = overlay_sends_;
  }
  overlay_pending_ = false;
  overlay_shown_area_ = overlay_area;
  if (sends.empty()) return false;

  // The picture's rows and columns that show a part of the screen (clipped to it).
  const auto picture_part = [&](const machine::ScreenRect& part) {
    const auto clip = [](int value, int limit) { return std::clamp(value, 0, limit); };
    return SDL_Rect{column_start_[clip(part.first_column, screen_width)],
                    row_start_[clip(part.first_row, screen_height)], column_start_[clip(part.end_column, screen_width)],
                    row_start_[clip(part.end_row, screen_height)]};
  };
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  for (const machine::ScreenRect& part : writes) {
    const SDL_Rect p = picture_part(part);   // x, y: first column and row; w, h: their ends
    if (p.h <= p.y || p.w <= p.x) continue;  // too small to show when shrunk
    write_picture(surface, place_, rows, source_row_, source_column_, p.y, p.h, p.x, p.w);
  }
  if (draw_overlay) blend_overlay(surface);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);

  std::vector<SDL_Rect>& rects = changed_;
  rects.clear();
  for (const machine::ScreenRect& part : sends) {
    const SDL_Rect p = picture_part(part);
    if (p.h <= p.y || p.w <= p.x) continue;
    rects.push_back(SDL_Rect{place_.x + p.x, place_.y + p.y, p.w - p.x, p.h - p.y});
  }
  send_to_display(rects, whole);
  shown_valid_ = true;
  return whole || !rects.empty();
}

void Video::set_overlay(const OverlayContent& content) {
  if (content == overlay_content_) return;
  overlay_content_ = content;
  overlay_pending_ = true;
}

machine::ScreenRect Video::overlay_screen_area() const {
  if (overlay_.empty() || source_column_.empty() || source_row_.empty()) return {};
  const auto last = [](const std::vector<int>& v, int at) {
    return v[static_cast<std::size_t>(std::clamp(at, 0, static_cast<int>(v.size()) - 1))];
  };
  return machine::ScreenRect{last(source_row_, overlay_.y), last(source_row_, overlay_.y + overlay_.height - 1) + 1,
                             last(source_column_, overlay_.x),
                             last(source_column_, overlay_.x + overlay_.width - 1) + 1};
}

void Video::blend_overlay(SDL_Surface* surface) const {
  const SDL_PixelFormat* format = surface->format;
  const int bytes_per_pixel = format->BytesPerPixel;
  const bool same_layout =
      bytes_per_pixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0x00FF00 && format->Bmask == 0x0000FF;
  auto* base = static_cast<uint8_t*>(surface->pixels);
  // Clipped to the picture: the overlay is drawn for it, and lies inside it.
  const int end_row = std::min(overlay_.height, place_.height - overlay_.y);
  const int end_column = std::min(overlay_.width, place_.width - overlay_.x);
  for (int row = 0; row < end_row; ++row) {
    uint8_t* target = base + static_cast<std::ptrdiff_t>(place_.y + overlay_.y + row) * surface->pitch +
                      static_cast<std::ptrdiff_t>(place_.x + overlay_.x) * bytes_per_pixel;
    for (int column = 0; column < end_column; ++column, target += bytes_per_pixel) {
      const uint32_t over = overlay_.at(column, row);
      if ((over >> 24) == 0) continue;
      uint32_t pixel = 0;
      std::memcpy(&pixel, target, static_cast<std::size_t>(bytes_per_pixel));
      if (same_layout) {
        pixel = blend_overlay_pixel(pixel & 0xFFFFFFu, over) | format->Amask;
      } else {
        Uint8 red = 0, green = 0, blue = 0;
        SDL_GetRGB(pixel, format, &red, &green, &blue);
        const uint32_t rgb =
            blend_overlay_pixel(static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue, over);
        pixel =
            SDL_MapRGB(format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
      }
      std::memcpy(target, &pixel, static_cast<std::size_t>(bytes_per_pixel));
    }
  }
}

bool Video::fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void Video::set_title(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

void Video::toggle_fullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

void Video::hold_keyboard_and_pointer() {
  // SDL keeps the grabs while the window has the focus, and takes them again when it comes back.
  // On Wayland the window asks for the desktop's shortcuts inhibitor itself, and follows its
  // state: SDL's keyboard grab would make a second one on the same surface and seat, which
  // the protocol forbids, so it stays off there, whatever SDL_GRAB_KEYBOARD says.
  if (wayland_) {
    SDL_SetHintWithPriority(SDL_HINT_GRAB_KEYBOARD, "0", SDL_HINT_OVERRIDE);
  } else {
    SDL_SetWindowKeyboardGrab(window_, SDL_TRUE);
  }
  SDL_SetWindowMouseGrab(window_, SDL_TRUE);
  SDL_ShowCursor(SDL_DISABLE);
}

double Video::refresh_interval_ms() const {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 1000.0 / 60.0;
  return 1000.0 / mode.refresh_rate;
}

}  // namespace host::sdl

// Last, and for this function only: Xlib's header defines macros (None, Bool, Status) that
// would clash with names above.
#include <SDL_syswm.h>

namespace host::sdl {

int Video::x_connection_fd() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display != nullptr) {
    return ConnectionNumber(info.info.x11.display);
  }
#endif
  return -1;
}

std::string Video::attach_wayland() {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) return {};
  wayland_ = WaylandConnection::open(info.info.wl.display);
  if (!wayland_) return "the Wayland desktop offers no shared memory for the window's picture";
  wayland_surface_ = info.info.wl.surface;
  wayland_picture_ = std::make_unique<WaylandPicture>(*wayland_, wayland_surface_);
#endif
  return {};
}

}  // namespace host::sdl

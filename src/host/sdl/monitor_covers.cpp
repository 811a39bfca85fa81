/*
 * Blacks out the monitors other than the main window's by opening a full-screen window on each. A
 * cover is painted once when made and again whenever its events say its content may be gone,
 * through a WaylandPicture on Wayland and SDL's window surface elsewhere. The main window is
 * raised after the covers appear and whenever one of them gains the focus, so typing keeps going
 * to it.
 */
#include "monitor_covers.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "wayland_connection.h"
#include "wayland_picture.h"

namespace host::sdl {

MonitorCovers::MonitorCovers() = default;

MonitorCovers::~MonitorCovers() {
  for (Cover& cover : covers_) {
    // The picture draws on the window's own Wayland surface, so it has to go before the window
    // does.
    cover.picture.reset();
    SDL_DestroyWindow(cover.window);
  }
}

void MonitorCovers::cover_others(SDL_Window* window, WaylandConnection* wayland) {
  const int own = SDL_GetWindowDisplayIndex(window);
  const int displays = SDL_GetNumVideoDisplays();
  for (int display = 0; display < displays; ++display) {
    if (display == own) continue;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) != 0) continue;
    const Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    // The position carries the display's index, which tells SDL which monitor the full-screen
    // window belongs on.
    SDL_Window* cover = SDL_CreateWindow("Keyboard practice: cover", SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                         SDL_WINDOWPOS_CENTERED_DISPLAY(display), bounds.w, bounds.h, flags);
    if (cover == nullptr) continue;
    Cover& added = covers_.emplace_back(Cover{cover, nullptr});
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless the caller has filled in the version first.
    SDL_VERSION(&info.version);
    if (wayland != nullptr && SDL_GetWindowWMInfo(cover, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND) {
      added.picture = std::make_unique<WaylandPicture>(*wayland, info.info.wl.surface);
    }
    paint(added);
  }
  // The window keeps the keyboard: a cover made after it may have taken it.
  if (!covers_.empty()) SDL_RaiseWindow(window);
}

void MonitorCovers::paint(Cover& cover) {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(cover.window, &width, &height);
  // The surface is fetched anew for each paint, since SDL's window surface becomes invalid when
  // the window changes size.
  SDL_Surface* surface = cover.picture ? cover.picture->surface(width, height) : SDL_GetWindowSurface(cover.window);
  if (surface == nullptr) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (cover.picture) {
    cover.picture->send({}, true);
  } else {
    SDL_UpdateWindowSurface(cover.window);
  }
}

bool MonitorCovers::handle(const SDL_Event& event, SDL_Window* window) {
  if (event.type != SDL_WINDOWEVENT) return false;
  for (Cover& cover : covers_) {
    if (SDL_GetWindowID(cover.window) != event.window.windowID) continue;
    switch (event.window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED: paint(cover); break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: SDL_RaiseWindow(window); break;
      default: break;
    }
    // Every window event of a cover counts as handled, even one that needs no action, so the
    // caller can tell it from the main window's own.
    return true;
  }
  return false;
}

}  // namespace host::sdl

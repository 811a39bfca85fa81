#pragma once
// The child lock on X. An X server of its own honours a keyboard grab; XWayland passes the
// grab on to the Wayland desktop, which may ignore it and still say that it succeeded (GNOME
// honours it only for windows that have sent _XWAYLAND_MAY_GRAB_KEYBOARD, and only with its
// xwayland-allow-grabs setting on). Xlib stays inside this file's source.
#include <SDL_video.h>

namespace host::sdl {

// Whether the window is on an X server, and whether that server is XWayland (it has the
// XWAYLAND extension, or monitors named as XWayland names them).
bool window_on_x(SDL_Window* window);
bool x_server_is_xwayland(SDL_Window* window);
// Tells a GNOME desktop that the window may grab the keyboard: the client message that Mutter
// looks for on the root window, naming the window. To be sent before the grab.
void allow_xwayland_keyboard_grab(SDL_Window* window);
// Whether the window holds the keyboard: the grab that SDL made, made again the same way,
// succeeds (a client's own grab may be made again; another client's, or an unmapped window,
// fails).
bool x_keyboard_grab_holds(SDL_Window* window);

}  // namespace host::sdl

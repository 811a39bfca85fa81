#pragma once
// Another X client can destroy the window outright (`xdotool windowclose` does): SDL reports
// no close for that, and the next request that names the window fails, which Xlib's default
// error handler prints before it ends the process. The watch takes the window's destruction,
// and the errors about the window it leaves behind, as the window being closed.
#include <SDL_events.h>
#include <SDL_video.h>

namespace host::sdl {

class XWindowWatch {
 public:
  XWindowWatch() = default;
  ~XWindowWatch() { stop(); }
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;

  // Starts watching the window if it is on X: from then on SDL passes on the X events it
  // reads (SDL_SYSWMEVENT), and errors about the window are kept from Xlib's handler. One
  // window at a time, on the thread that makes the window's X calls.
  void watch(SDL_Window* window);
  // Looks at an event from SDL's queue for the window's destruction.
  void see(const SDL_Event& event);
  // Whether the window has been destroyed under the program.
  bool window_gone() const;
  // Takes the errors that SDL's last requests about a window already gone bring, and hands
  // errors back to the handler that was there before.
  void stop();

 private:
  bool watching_ = false;
};

}  // namespace host::sdl

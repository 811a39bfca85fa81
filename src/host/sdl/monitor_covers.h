#pragma once
// The child-proof mode with more than one monitor: every monitor but the window's is covered
// by a black full-screen window of its own, so that no desktop shows beside the toy for a
// child to click into. The covers take no keys for themselves: one that gets the focus gives
// it back to the toy's window.
#include <SDL_events.h>
#include <SDL_video.h>

#include <memory>
#include <vector>

namespace host::sdl {

class WaylandConnection;
class WaylandPicture;

class MonitorCovers {
 public:
  MonitorCovers();
  ~MonitorCovers();
  MonitorCovers(const MonitorCovers&) = delete;
  MonitorCovers& operator=(const MonitorCovers&) = delete;

  // Covers every display that SDL knows of but the window's own (nothing with one display).
  // wayland: the window's own objects on a Wayland connection, or null elsewhere.
  void cover_others(SDL_Window* window, WaylandConnection* wayland);
  // Takes a window event of a cover's (it is shown anew, and gives the focus back to the
  // window); false for any other event.
  bool handle(const SDL_Event& event, SDL_Window* window);
  std::size_t count() const { return covers_.size(); }

 private:
  struct Cover {
    SDL_Window* window = nullptr;
    std::unique_ptr<WaylandPicture> picture;  // on Wayland
  };
  // Shows the cover black, all of it.
  void paint(Cover& cover);

  std::vector<Cover> covers_;
};

}  // namespace host::sdl

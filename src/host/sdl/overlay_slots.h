#pragma once
// The window's one overlay, shared by everything that has something to tell the parent: each
// has a slot of its own, and of the slots with something to show, the first in the order of
// OverlaySlot shows. A new message takes a slot at its place in that order.
#include <array>
#include <cstddef>
#include <utility>

#include "host/overlay.h"

namespace host::sdl {

// In order of priority.
enum class OverlaySlot {
  EscapeHold,  // the kiosk's ESC hold: a ring filling over the three seconds
  ChildLock,   // the child lock's state, for a while after each change
  Message,     // F12's message, in full screen
};
inline constexpr std::size_t overlay_slot_count = 3;

class OverlaySlots {
 public:
  // What a slot wants shown (empty content: nothing).
  void set(OverlaySlot slot, OverlayContent content) { contents_[static_cast<std::size_t>(slot)] = std::move(content); }
  // What the overlay shows: the first slot's content that is not empty, else nothing.
  const OverlayContent& shown() const {
    for (const OverlayContent& content : contents_) {
      if (!content.empty()) return content;
    }
    return contents_.back();  // empty
  }

 private:
  std::array<OverlayContent, overlay_slot_count> contents_{};
};

}  // namespace host::sdl

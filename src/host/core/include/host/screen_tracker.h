#pragma once
// What changed on the machine's screen since a front-end last presented it, as rectangles, and
// the picture kept up to date where it changed. The front-end asks whether a present is due,
// presents (the tracker compares the machine's planes with its copies under the machine's lock
// and composes what differs after it), and sends on only the rectangles it is given.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/screen.h"
#include "machine/text_plane.h"

namespace machine {
class Machine;
}

namespace host {

class ScreenTracker {
 public:
  static constexpr int width = 640;
  static constexpr int height = 400;

  // What one present found changed, in screen pixels. Every pixel that differs from the
  // picture last presented lies in a rectangle of `writes`, and every rectangle of `writes`
  // lies in one of `sends`. Both are empty when nothing changed; valid until the next present.
  struct Changes {
    // Composed anew: a front-end that keeps the picture in a format of its own converts
    // these (runs of 8-pixel pieces of a pixel row, whole text cells; many and small).
    std::span<const machine::ScreenRect> writes;
    // At most 16 rectangles covering the writes, for the display or the canvas: consecutive
    // rows share one while that costs fewer pixels than a rectangle of their own.
    std::span<const machine::ScreenRect> sends;
    // The whole screen (the first present, or the first after invalidate()).
    bool whole = false;
  };

  ScreenTracker();

  // Whether a present may find something changed: a plane or the cursor changed since the
  // last present, or the picture follows the blink phase and the phase has moved on.
  bool present_due(const machine::Machine& machine) const;
  // Whether the picture last presented follows the blink phase (the cursor shows, or a
  // shown cell blinks): it changes again at the next phase, even if the planes stay.
  bool follows_blink_phase() const { return shown_blinks_; }
  // Takes what changed on the machine's screen since the last present, at machine time now,
  // and composes it. The machine's lock is held only while the planes are compared.
  Changes present(machine::Machine& machine);
  // The next present composes and reports the whole screen.
  void invalidate() { composed_valid_ = false; }

  // Screen row y of the picture as last presented (0x00RRGGBB): points at 640 pixels of which
  // those in [first_column, end_column) are row y's. Valid until the next call.
  const uint32_t* row(int y, int first_column, int end_column);

 private:
  // The parts of the screen that changed in one present: for each pixel row the span of
  // columns that changed in it, gathered into a few rectangles.
  class ChangedParts {
   public:
    ChangedParts();
    void clear();
    // Columns [first_column, end_column) of rows [first_row, end_row) changed.
    void add(int first_row, int end_row, int first_column, int end_column);
    std::span<const machine::ScreenRect> rects();

   private:
    static constexpr long pixels_per_rect = 2048;
    static constexpr std::size_t max_rects = 16;
    std::array<int16_t, height> first_{};
    std::array<int16_t, height> end_{};
    bool any_ = false;
    std::vector<machine::ScreenRect> rects_;
  };

  // Cells [first_column, end_column) of a text row changed: composed and sent.
  void add_cells(int row, int first_column, int end_column);
  // The cells that show the cursor at a column of a row: a double-byte character's other half too.
  void add_cursor(int column, int row) { add_cells(row, column - 1, column + 2); }
  // Compares the planes with the copies and copies what differs (the machine's lock held).
  void compare(const machine::TextPlane& text, std::span<const uint8_t> graphics, machine::ScreenRect drawn, bool all);

  // What the picture shows: the planes as last composed (the text plane as the monitor shows
  // it, function row and all), the generation and phase they were taken at.
  uint64_t shown_generation_ = 0;
  int64_t shown_phase_ = -1;
  bool shown_blinks_ = false;
  bool composed_valid_ = false;
  std::vector<uint8_t> last_graphics_;
  machine::TextPlane last_text_;
  // The picture: rows with text over the graphics are composed here, each such row whole;
  // rows without text are the graphics alone, put through the palette as they are read.
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> row_;  // one plain row, in the palette
  // For each text row, whether it shows nothing over the graphics (blank cells, no cursor),
  // now and in the present before.
  std::array<bool, machine::TextPlane::rows> text_row_plain_{};
  std::array<bool, machine::TextPlane::rows> text_row_was_plain_{};
  std::vector<machine::ScreenRect> writes_;
  ChangedParts changed_;
};

}  // namespace host

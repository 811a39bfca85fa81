#pragma once
// The MS-DOS console of the PC-9801: turns the bytes written to standard output
// (Shift-JIS text, control bytes and escape sequences) into changes of the text plane.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "machine/text_plane.h"

namespace machine {

class ConsoleDriver {
 public:
  explicit ConsoleDriver(TextPlane& plane) : plane_(plane) {}

  // Acts on the bytes in order. An escape sequence or a double-byte character may be
  // split over several calls; an unknown or malformed sequence is dropped. Never writes
  // outside the plane, whatever the bytes.
  void write(std::span<const uint8_t> bytes);

  // The same for bytes held as characters, e.g. the output of a formatting call.
  void write(std::string_view text);

  // Moves the cursor to a 1-based column and row; a position outside 1-80 x 1-25 is ignored.
  void move_cursor(int column, int row);

  // The attribute that the next character is written in.
  const TextAttribute& attribute() const { return attribute_; }

 private:
  // Where the byte stream stands between bytes: in text, after ESC, inside an
  // ESC [ ... sequence, or after the lead byte of a double-byte character.
  enum class State : uint8_t { Ground, Escape, Csi, ShiftJisTrail };

  // Parameters of ESC [ ... sequences are parsed as they arrive, so a sequence of any
  // length needs no buffer: numbers saturate, parameters past the last slot mark the
  // sequence malformed.
  static constexpr std::size_t max_parameters = 16;
  static constexpr int max_parameter_value = 65535;

  void ground(uint8_t byte);
  void escape(uint8_t byte);
  void csi(uint8_t byte);
  void shift_jis_trail(uint8_t byte);
  void control(uint8_t byte);
  void start_csi();
  void dispatch_csi(uint8_t final_byte);
  void select_attribute();
  void set_mode(bool set);
  void erase_in_display(int mode);
  void erase_in_line(int mode);
  int parameter(std::size_t index) const;
  int count_parameter(std::size_t index) const;

  void put_single(uint8_t code);
  void put_double(uint16_t jis_code);
  void resolve_pending_wrap();
  void new_line();
  void line_feed();
  void scroll_up();
  void blank_columns(int row, int first_column, int last_column);
  void detach_halves(int column, int row);
  int bottom_row() const;

  TextPlane& plane_;
  TextAttribute attribute_{};
  State state_ = State::Ground;
  uint8_t lead_byte_ = 0;
  // The ESC [ sequence being parsed.
  std::array<int, max_parameters> parameters_{};
  std::size_t parameter_count_ = 0;  // parameters begun, including the one being read
  uint8_t private_marker_ = 0;       // '<', '=', '>' or '?' right after ESC [, else 0
  bool sequence_malformed_ = false;
  // A character went into column 80: the next one first moves to the next line.
  bool pending_wrap_ = false;
  // Cursor kept by ESC [ s for ESC [ u, 0-based.
  int saved_column_ = 0;
  int saved_row_ = 0;
};

}  // namespace machine

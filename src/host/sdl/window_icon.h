#pragma once
// The window's icon: the program's own glyph, drawn at build time by kp_icon_maker (the same
// pixels as the installed icons), square, 4 bytes a pixel in R, G, B, A order.

namespace host {

extern const int window_icon_size;
extern const unsigned char window_icon_rgba[];

}  // namespace host

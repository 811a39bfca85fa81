// The window carries the program's icon (_NET_WM_ICON), the same pixels as the installed
// icon of that size, so a desktop shows it even when the program runs from a build folder.
#include "window_icon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "window/desktop.h"

// Xlib last: its macros (None, Status...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace window_test {
namespace {

// The window's _NET_WM_ICON as the cardinals X gives (width, height, then ARGB pixels);
// empty while the window has none.
std::vector<unsigned long> window_icon_property(const std::string& display, unsigned long window) {
  std::vector<unsigned long> values;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return values;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const Atom icon = XInternAtom(x, "_NET_WM_ICON", False);
  if (XGetWindowProperty(x, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) ==
          Success &&
      format == 32 && data != nullptr) {
    // Xlib hands 32-bit properties over as longs.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(x);
  return values;
}

TEST(WindowIcon, IsSetToTheBuiltInIcon) {
  Desktop desktop;
  Process& program = desktop.start_program({"--mute", "--clock", "10:00:00"});
  const unsigned long window = desktop.wait_for_window();
  ASSERT_NE(window, 0UL) << program.standard_error();
  std::vector<unsigned long> property;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while ((property = window_icon_property(desktop.display(), window)).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  const int size = host::window_icon_size;
  ASSERT_EQ(property.size(), 2 + static_cast<std::size_t>(size) * size) << "no icon of the built-in size on the window";
  EXPECT_EQ(property[0], static_cast<unsigned long>(size));
  EXPECT_EQ(property[1], static_cast<unsigned long>(size));
  int differing = 0;
  for (int i = 0; i < size * size; ++i) {
    const unsigned char* p = &host::window_icon_rgba[i * 4];
    const unsigned long argb = (static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
    if ((property[2 + i] & 0xFFFFFFFFUL) != argb) ++differing;
  }
  EXPECT_EQ(differing, 0) << "pixels of the window's icon differ from the built-in icon";
}

}  // namespace
}  // namespace window_test

/*
 * Keeps the graphics library's state in the session's Binding and turns library calls into drawing
 * calls on the machine. The order of use is registerbgidriver, then initgraph, then graphresult;
 * drawing calls made before a successful initgraph are reported but draw nothing. Colours and fill
 * style are stored as given and reduced to what the hardware can show only when something is
 * drawn. Each service is also reported to the observer, whether or not it has any effect.
 */
#include "platform/graphics.h"

#include <array>
#include <vector>

#include "binding.h"
#include "pc98_driver.h"

namespace platform {

namespace {

// Error codes and their texts.
constexpr int16_t ok = 0;
// The failures are negative so that callers can tell them from 0 and from the positive driver
// number. The same codes serve as the result of registerbgidriver, the value of graphresult and
// the input of grapherrormsg.
constexpr int16_t not_initialised = -1;
constexpr int16_t not_detected = -2;
constexpr int16_t driver_not_found = -3;
constexpr int16_t invalid_driver = -4;
// Doubles as the success result of registerbgidriver and as the value that initgraph stores in
// *driver.
constexpr int16_t pc98_driver_number = 1;
// Size of the fixed vertex buffer in fillpoly, and therefore the largest count it accepts.
constexpr int max_polygon_vertices = 1024;

// Looked up afresh on each use, because the state belongs to the current Binding and starts over
// with every session.
detail::GraphicsState& state() { return detail::binding().graphics; }

// The colour as the hardware draws it: the 8-colour mode drops the fourth plane.
uint8_t hardware_colour(int16_t colour) {
  // Keeps the low four bits, so any int16_t gives 0 to 15: 16 becomes 0 and -1 becomes 15.
  const int masked = colour & 15;
  // In 8-colour mode 15 becomes 7 and 12 becomes 4, while 8 becomes 0 and so draws in the
  // background colour.
  return static_cast<uint8_t>(state().eight_colour ? masked % 8 : masked);
}

}  // namespace

// Returns 1 for an intact image and -4 for a damaged or null one. A damaged image leaves the flag
// alone, so it does not undo an earlier successful registration.
int registerbgidriver(const void* driver_image) {
  const bool intact = driver_image_intact(static_cast<const unsigned char*>(driver_image));
  const int result = intact ? pc98_driver_number : invalid_driver;
  if (intact) state().driver_registered = true;
  detail::report("registerbgidriver", [&](auto& fields) { fields.emplace_back("result", int64_t{result}); });
  return result;
}

// Checks for a registered driver first and for graphics hardware second, so with both absent the
// result is -3, not -2. Success resets colours and fill style and clears the screen; failure
// leaves these settings, the started flag and *mode as they were. Either pointer may be null.
void initgraph(int16_t* driver, int16_t* mode, const char* path) {
  // Reported before anything is stored, because *driver is both input and output and the trace
  // should show the value the caller passed.
  detail::report("initgraph", [&](auto& fields) {
    fields.emplace_back("driver", int64_t{driver != nullptr ? *driver : 0});
    fields.emplace_back("path", std::string(path != nullptr ? path : ""));
  });
  auto& graphics = state();
  machine::Machine& m = detail::bound_machine();
  const auto hardware = m.config().graphics;
  if (!graphics.driver_registered) {
    graphics.result = driver_not_found;
  } else if (hardware == machine::GraphicsHardware::None) {
    graphics.result = not_detected;
  } else {
    // Must be set before the mode is chosen below, and it decides how hardware_colour treats later
    // drawing.
    graphics.eight_colour = hardware == machine::GraphicsHardware::Colour8;
    if (driver != nullptr) *driver = pc98_driver_number;
    // Mode 0 is 16 colours and mode 1 is 8 colours, the order in which the driver image lists its
    // mode names.
    if (mode != nullptr) *mode = graphics.eight_colour ? 1 : 0;
    graphics.started = true;
    graphics.result = ok;
    // These match the initial values in GraphicsState, so a second initgraph starts from the same
    // settings as the first. A setcolor or setfillstyle made before initgraph is therefore lost.
    graphics.colour = 15;
    graphics.fill_pattern = 1;
    graphics.fill_colour = 15;
    m.graphics_clear(0);
  }
  // On failure the caller also finds the negative code in *driver, the same value that graphresult
  // returns.
  if (graphics.result != ok && driver != nullptr) *driver = graphics.result;
}

// Reading the result does not reset it; it stays until the next initgraph.
int16_t graphresult() {
  const int16_t result = state().result;
  detail::report("graphresult", [&](auto& fields) { fields.emplace_back("result", int64_t{result}); });
  return result;
}

const char* grapherrormsg(int16_t code) {
  const char* text = "Unknown graphics error";
  switch (code) {
    case ok: text = "No error"; break;
    case not_initialised: text = "Graphics not initialized"; break;
    // The one text that comes from the machine's configuration, so it can say why this machine has
    // no graphics. It is also the one case here that needs a bound machine.
    case not_detected: text = detail::bound_machine().config().no_graphics_reason; break;
    case driver_not_found: text = "No graphics driver registered"; break;
    case invalid_driver: text = "Invalid graphics driver image"; break;
    default: break;
  }
  detail::report("grapherrormsg", [&](auto& fields) {
    fields.emplace_back("code", int64_t{code});
    fields.emplace_back("result", std::string(text));
  });
  return text;
}

void cleardevice() {
  detail::report("cleardevice", [](auto&) {});
  // Clears to colour 0 directly, whatever the current drawing and fill colours are, and leaves
  // both unchanged.
  if (state().started) detail::bound_machine().graphics_clear(0);
}

void setcolor(int16_t colour) {
  detail::report("setcolor", [&](auto& fields) { fields.emplace_back("colour", int64_t{colour}); });
  // Stored unmasked; hardware_colour reduces it at drawing time. The change affects later lines
  // and polygon borders, not what is already on the screen.
  state().colour = colour;
}

void line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  detail::report("line", [&](auto& fields) {
    fields.emplace_back("x1", int64_t{x1});
    fields.emplace_back("y1", int64_t{y1});
    fields.emplace_back("x2", int64_t{x2});
    fields.emplace_back("y2", int64_t{y2});
  });
  if (!state().started) return;
  // Endpoints go to the machine unclipped, since they may lie off the screen.
  detail::bound_machine().graphics_line({x1, y1}, {x2, y2}, hardware_colour(state().colour));
}

void setfillstyle(int16_t pattern, int16_t colour) {
  detail::report("setfillstyle", [&](auto& fields) {
    fields.emplace_back("pattern", int64_t{pattern});
    fields.emplace_back("colour", int64_t{colour});
  });
  // Only the difference between 0 and any other pattern matters to fillpoly. The colour is kept
  // even with pattern 0, though it is not used while that pattern is set.
  state().fill_pattern = pattern;
  state().fill_colour = colour;
}

// Accepts 2 to 1024 vertices. A null list or a count outside that range is reported with an empty
// point list and draws nothing.
void fillpoly(int16_t count, const Point* points) {
  const bool valid = points != nullptr && count >= 2 && count <= max_polygon_vertices;
  detail::report("fillpoly", [&](auto& fields) {
    std::vector<Point> listed;
    // Copied only when valid, as a bad count or null pointer would make the range unreadable.
    if (valid) listed.assign(points, points + count);
    fields.emplace_back("points", std::move(listed));
  });
  if (!valid || !state().started) return;
  // Left uninitialised on purpose of the span below: only the first count entries are filled, and
  // only those are passed on.
  std::array<machine::Vertex, max_polygon_vertices> vertices;
  for (int i = 0; i < count; ++i) vertices[i] = {points[i].x, points[i].y};
  // Pattern 0 fills with the background colour; every other pattern is drawn solid.
  const int16_t fill = state().fill_pattern == 0 ? int16_t{0} : state().fill_colour;
  // Fill and border colours are reduced separately. With fill colour 12 and drawing colour 15 in
  // 8-colour mode, the interior is drawn in 4 and the border in 7.
  detail::bound_machine().graphics_fill_polygon({vertices.data(), static_cast<std::size_t>(count)},
                                                hardware_colour(fill), hardware_colour(state().colour));
}

}  // namespace platform

// Draws the application icon with the program itself: runs it headless on the machine with a
// short key list until it shows a letter's large glyph, cuts a square around that glyph and
// scales it down to each icon size. Writes the hicolor PNGs, a C++ source holding one size as
// RGBA bytes for the window's icon, and the web page's icons.
//
//   kp_icon_maker ICON_DIR EMBED_SOURCE EMBED_SIZE PAGE_DIR SIZE...
//
// ICON_DIR receives SIZExSIZE/apps/keyboard-practice.png for every SIZE; PAGE_DIR receives the
// page's icon.png and the installed page's icon-192.png and icon-512.png.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/headless/key_script.h"
#include "host/headless/runner.h"
#include "host/headless/script_driver.h"
#include "host/png_writer.h"
#include "machine/machine.h"

namespace {

constexpr int screen_width = machine::Machine::screen_width;
constexpr int screen_height = machine::Machine::screen_height;
// The letter the icon shows: the title screen is left with SPACE, then this key is pressed.
constexpr const char* icon_keys = "SPACE A";
// Black margin around the glyph, as a share of the square's side.
constexpr double margin_share = 0.08;
// The page's icon: the square of the screen that holds the large A with a margin, every
// second pixel of every second row, so that the browser shows the program's own pixels.
constexpr int page_icon_left = 158;
constexpr int page_icon_top = 0;
constexpr int page_icon_cut_side = 300;
constexpr int page_icon_step = 2;
constexpr int page_icon_side = page_icon_cut_side / page_icon_step;
static_assert(page_icon_left + page_icon_cut_side <= screen_width &&
              page_icon_top + page_icon_cut_side <= screen_height);
// The installed page's icons (its web app manifest's): one scaled as the desktop's icons are,
// and a large one that is the desktop's largest with each pixel doubled, which keeps its edges
// sharp where a launcher shows it large.
constexpr int app_icon_size = 192;
constexpr int large_app_icon_source_size = 256;
constexpr int large_app_icon_size = 2 * large_app_icon_source_size;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<double> rgb;  // linear-light channels, 3 a pixel
};

double to_linear(uint8_t value) {
  const double v = value / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t from_linear(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(s * 255.0));
}

// The screen once the program shows the glyph and waits for the next key.
std::vector<uint32_t> program_screen() {
  machine::MachineConfig config;
  config.time = machine::TimeMode::Virtual;
  config.clock_start_seconds = 10 * 3600;
  auto m = std::make_unique<machine::Machine>(config);
  host::headless::ParsedScript script = host::headless::parse_key_list(icon_keys);
  host::headless::ScriptDriver driver(std::move(script.commands), [](const std::string&) {});
  m->set_input_driver(&driver);
  const auto outcome = host::run_program(*m);
  if (outcome.end != host::ProgramOutcome::End::ScriptEnded || !outcome.graphics_started) {
    throw std::runtime_error("the program did not stop at a key wait with its graphics on");
  }
  std::vector<uint32_t> pixels(static_cast<std::size_t>(screen_width) * screen_height);
  m->compose_screen(pixels);
  return pixels;
}

// The glyph alone: the 4-connected non-black area holding the first non-black pixel from the
// top (the letter reaches the top of the screen; the on-screen keyboard is apart from it),
// cut to a square with a margin, everything else black.
Image cut_glyph(const std::vector<uint32_t>& screen) {
  const auto at = [](int x, int y) { return static_cast<std::size_t>(y) * screen_width + x; };
  const auto first = std::find_if(screen.begin(), screen.end(), [](uint32_t p) { return p != 0; });
  if (first == screen.end()) throw std::runtime_error("the screen is black");
  std::vector<uint8_t> inside(screen.size(), 0);
  std::vector<std::size_t> stack = {static_cast<std::size_t>(first - screen.begin())};
  inside[stack.back()] = 1;
  int left = screen_width, right = -1, top = screen_height, bottom = -1;
  while (!stack.empty()) {
    const std::size_t index = stack.back();
    stack.pop_back();
    const int x = static_cast<int>(index % screen_width);
    const int y = static_cast<int>(index / screen_width);
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const auto& n : neighbours) {
      if (n[0] < 0 || n[0] >= screen_width || n[1] < 0 || n[1] >= screen_height) continue;
      const std::size_t next = at(n[0], n[1]);
      if (inside[next] || screen[next] == 0) continue;
      inside[next] = 1;
      stack.push_back(next);
    }
  }
  const int glyph_side = std::max(right - left + 1, bottom - top + 1);
  const int side = static_cast<int>(std::lround(glyph_side / (1 - 2 * margin_share)));
  const int origin_x = (left + right + 1 - side) / 2;
  const int origin_y = (top + bottom + 1 - side) / 2;
  Image square{side, side, std::vector<double>(static_cast<std::size_t>(side) * side * 3, 0.0)};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int sx = origin_x + x, sy = origin_y + y;
      if (sx < 0 || sx >= screen_width || sy < 0 || sy >= screen_height || !inside[at(sx, sy)]) continue;
      const uint32_t p = screen[at(sx, sy)];
      double* out = &square.rgb[(static_cast<std::size_t>(y) * side + x) * 3];
      out[0] = to_linear(static_cast<uint8_t>(p >> 16));
      out[1] = to_linear(static_cast<uint8_t>(p >> 8));
      out[2] = to_linear(static_cast<uint8_t>(p));
    }
  }
  return square;
}

// Area-averaging downscale in linear light: each target pixel is the mean of the source area
// it covers, partly covered source pixels weighted by their covered share.
std::vector<uint32_t> scale_to(const Image& source, int size) {
  const double ratio = static_cast<double>(source.width) / size;
  std::vector<uint32_t> out(static_cast<std::size_t>(size) * size);
  for (int ty = 0; ty < size; ++ty) {
    const double y0 = ty * ratio, y1 = (ty + 1) * ratio;
    for (int tx = 0; tx < size; ++tx) {
      const double x0 = tx * ratio, x1 = (tx + 1) * ratio;
      double sum[3] = {0, 0, 0};
      double area = 0;
      for (int sy = static_cast<int>(y0); sy < std::min<int>(source.height, static_cast<int>(std::ceil(y1))); ++sy) {
        const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
        for (int sx = static_cast<int>(x0); sx < std::min<int>(source.width, static_cast<int>(std::ceil(x1))); ++sx) {
          const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
          const double* p = &source.rgb[(static_cast<std::size_t>(sy) * source.width + sx) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
          area += w;
        }
      }
      uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c) pixel = (pixel << 8) | from_linear(area > 0 ? sum[c] / area : 0);
      out[static_cast<std::size_t>(ty) * size + tx] = pixel;
    }
  }
  return out;
}

std::vector<uint32_t> page_icon(const std::vector<uint32_t>& screen) {
  std::vector<uint32_t> icon(static_cast<std::size_t>(page_icon_side) * page_icon_side);
  for (int y = 0; y < page_icon_side; ++y) {
    for (int x = 0; x < page_icon_side; ++x) {
      const int sx = page_icon_left + x * page_icon_step, sy = page_icon_top + y * page_icon_step;
      icon[static_cast<std::size_t>(y) * page_icon_side + x] = screen[static_cast<std::size_t>(sy) * screen_width + sx];
    }
  }
  return icon;
}

// Each pixel of a square image as a 2 x 2 block.
std::vector<uint32_t> doubled(const std::vector<uint32_t>& pixels, int size) {
  const int side = 2 * size;
  std::vector<uint32_t> out(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      out[static_cast<std::size_t>(y) * side + x] = pixels[static_cast<std::size_t>(y / 2) * size + x / 2];
    }
  }
  return out;
}

void write_icon(const std::string& path, const std::vector<uint32_t>& pixels, int size) {
  if (auto error = host::write_png(path, pixels, size, size); !error.empty()) throw std::runtime_error(error);
}

std::string embedded_source(const std::vector<uint32_t>& pixels, int size) {
  std::string text =
      "// Generated at build time by kp_icon_maker from the program's own screen: do not edit.\n"
      "#include \"window_icon.h\"\n\n"
      "namespace host {\n\n"
      "const int window_icon_size = " +
      std::to_string(size) +
      ";\n"
      "const unsigned char window_icon_rgba[] = {\n";
  char cell[24];
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = pixels[i];
    std::snprintf(cell, sizeof cell, "%u,%u,%u,255,", (p >> 16) & 255u, (p >> 8) & 255u, p & 255u);
    text += cell;
    if (i % 8 == 7) text += '\n';
  }
  text += "};\n\n}  // namespace host\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: kp_icon_maker ICON_DIR EMBED_SOURCE EMBED_SIZE PAGE_DIR SIZE...\n");
    return 2;
  }
  try {
    const std::filesystem::path icon_dir = argv[1];
    const std::string embed_path = argv[2];
    const int embed_size = std::stoi(argv[3]);
    const std::filesystem::path page_dir = argv[4];
    const std::vector<uint32_t> screen = program_screen();
    const Image square = cut_glyph(screen);
    for (int i = 5; i < argc; ++i) {
      const int size = std::stoi(argv[i]);
      if (size <= 0 || size > square.width) throw std::runtime_error(std::string("bad icon size ") + argv[i]);
      const auto dir = icon_dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
      std::filesystem::create_directories(dir);
      write_icon((dir / "keyboard-practice.png").string(), scale_to(square, size), size);
    }
    std::filesystem::create_directories(page_dir);
    write_icon((page_dir / "icon.png").string(), page_icon(screen), page_icon_side);
    write_icon((page_dir / "icon-192.png").string(), scale_to(square, app_icon_size), app_icon_size);
    write_icon((page_dir / "icon-512.png").string(),
               doubled(scale_to(square, large_app_icon_source_size), large_app_icon_source_size), large_app_icon_size);
    const std::string source = embedded_source(scale_to(square, embed_size), embed_size);
    const std::string temporary = embed_path + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary);
      out << source;
      if (!out) throw std::runtime_error(embed_path + ": cannot be written");
    }
    std::filesystem::rename(temporary, embed_path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kp_icon_maker: %s\n", error.what());
    return 1;
  }
  return 0;
}

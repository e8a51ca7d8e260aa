// Watches a window's first frames as they reach the screen, from the moment
// it maps: the end-to-end test of what a person sees while the program starts.
//
//   tembrix-test-first-frames TITLE OUT_DIR
//
// Prints "ready" once it watches the display (start the program then). When a
// top-level window titled TITLE maps, it grabs the window's part of the screen
// again and again, with no pause, until the sampled points have stayed the
// same for SETTLED_MS or LIMIT_MS have passed. Each frame that differs from
// the one before is saved as OUT_DIR/frame-N.ppm. It then prints one JSON
// line: {"width":..,"height":..,"frames":[{"ms":..,"file":..,"points":[..]}]},
// where each point is "#rrggbb", or "undrawn" while the screen there still
// shows what was under the window before it mapped. Exits 1 when no such
// window maps within LIMIT_MS.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto settled_after = std::chrono::milliseconds(1500);
constexpr auto limit = std::chrono::seconds(30);

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

int channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long max = mask >> shift;
  return static_cast<int>(value * 255 / max);
}

Rgb rgb_at(XImage* image, int x, int y) {
  const unsigned long pixel = XGetPixel(image, x, y);
  return {channel(pixel, image->red_mask), channel(pixel, image->green_mask), channel(pixel, image->blue_mask)};
}

std::string hex(const Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

bool titled(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return false;
  const bool same = std::strcmp(name, title) == 0;
  XFree(name);
  return same;
}

// The points sampled in every frame: a 5 x 5 grid over the window without its
// middle 3 x 3, where the page's own content (spinner, text, forms) sits.
std::vector<std::pair<int, int>> sample_points(int width, int height) {
  const double at[] = {0.03, 0.25, 0.5, 0.75, 0.97};
  std::vector<std::pair<int, int>> points;
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 5; ++column) {
      if (row >= 1 && row <= 3 && column >= 1 && column <= 3) continue;
      points.emplace_back(static_cast<int>(at[column] * (width - 1)), static_cast<int>(at[row] * (height - 1)));
    }
  return points;
}

bool save_ppm(XImage* image, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
  std::vector<unsigned char> row(static_cast<std::size_t>(image->width) * 3);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const Rgb c = rgb_at(image, x, y);
      row[x * 3] = static_cast<unsigned char>(c.r);
      row[x * 3 + 1] = static_cast<unsigned char>(c.g);
      row[x * 3 + 2] = static_cast<unsigned char>(c.b);
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

Window wait_for_map(Display* display, const char* title, Clock::time_point deadline) {
  const int fd = ConnectionNumber(display);
  while (Clock::now() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && titled(display, event.xmap.window, title)) return event.xmap.window;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval tick{0, 20000};
    select(fd + 1, &readable, nullptr, nullptr, &tick);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tembrix-test-first-frames TITLE OUT_DIR\n");
    return 2;
  }
  const char* title = argv[1];
  const std::string out_dir = argv[2];
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XWindowAttributes screen{};
  XGetWindowAttributes(display, root, &screen);
  // What the screen shows before the window: a point that still shows it
  // has not been drawn yet.
  Image before(XGetImage(display, root, 0, 0, screen.width, screen.height, AllPlanes, ZPixmap));
  if (!before) return 1;
  std::printf("ready\n");
  std::fflush(stdout);

  const Window window = wait_for_map(display, title, Clock::now() + limit);
  if (!window) {
    std::fprintf(stderr, "no window titled %s mapped\n", title);
    return 1;
  }
  const auto mapped = Clock::now();
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  int left = 0, top = 0;
  Window child;
  XTranslateCoordinates(display, window, root, 0, 0, &left, &top, &child);
  const int width = std::min(attributes.width, screen.width - left);
  const int height = std::min(attributes.height, screen.height - top);
  const auto points = sample_points(width, height);

  std::string frames;
  std::vector<std::string> last;
  auto last_change = mapped;
  int saved = 0;
  while (Clock::now() - last_change < settled_after && Clock::now() - mapped < limit) {
    Image frame(XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mapped).count();
    if (!frame) break;
    std::vector<std::string> seen;
    for (auto [x, y] : points) {
      const Rgb now = rgb_at(frame.get(), x, y);
      seen.push_back(now == rgb_at(before.get(), left + x, top + y) ? "undrawn" : hex(now));
    }
    if (seen == last) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    last = seen;
    last_change = Clock::now();
    const std::string file = out_dir + "/frame-" + std::to_string(saved++) + ".ppm";
    if (!save_ppm(frame.get(), file)) return 1;
    std::string list;
    for (const auto& point : seen) list += (list.empty() ? "\"" : ",\"") + point + "\"";
    frames += (frames.empty() ? "" : ",") + std::string("{\"ms\":") + std::to_string(ms) + ",\"file\":\"" + file +
              "\",\"points\":[" + list + "]}";
  }
  std::printf("{\"width\":%d,\"height\":%d,\"frames\":[%s]}\n", width, height, frames.c_str());
  XCloseDisplay(display);
  return 0;
}

// Starts a program and watches the X server until its window shows what its
// page's first script draws, so the program needs no hooks of its own: the
// same outside observer times the program and the bare window.
//
//   paint-probe [--first RRGGBB:N] [--mark RRGGBB:N] [--min-size WxH]
//               [--timeout-ms T] -- program [args...]
//   paint-probe --hold
//
// The first toplevel window of at least the minimum size that gets mapped is
// watched through the DAMAGE extension; after each batch of damage its
// contents are read and the pixels of the two colours counted. "first" is the
// page's own background (the first frame of the page), "mark" what its script
// draws. Prints one JSON line
//   {"pid":P,"start_ns":S,"map_ms":M,"first_ms":F,"painted_ms":D}
// (times from just before the program was started), then keeps the program
// running until standard input closes, ends it (SIGTERM, SIGKILL after 5 s)
// and prints {"exit":status}.
//
// --hold only keeps a connection to the X server until standard input closes:
// Xvfb resets itself whenever its last client leaves, and a program starting
// during a reset cannot connect (and one starting after it pays for the reset).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Colour {
  unsigned long rgb = 0;
  long wanted = 1;
};

struct Options {
  Colour first{0x0d0d0e, 20000};
  Colour mark{0x18181b, 5000};
  int min_width = 600, min_height = 400;
  long timeout_ms = 30000;
  std::vector<char*> command;
};

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "paint-probe: %s\nusage: paint-probe [--first RRGGBB:N] [--mark RRGGBB:N] "
               "[--min-size WxH] [--timeout-ms T] -- program [args...]\n",
               why);
  std::exit(2);
}

Colour parse_colour(const char* text) {
  Colour colour;
  char* end = nullptr;
  colour.rgb = std::strtoul(text, &end, 16);
  if (end != text + 6 || *end != ':') usage("a colour is RRGGBB:count");
  colour.wanted = std::strtol(end + 1, nullptr, 10);
  return colour;
}

Options parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("missing value");
      return argv[++i];
    };
    if (arg == "--") {
      ++i;
      break;
    } else if (arg == "--first") {
      options.first = parse_colour(value());
    } else if (arg == "--mark") {
      options.mark = parse_colour(value());
    } else if (arg == "--min-size") {
      if (std::sscanf(value(), "%dx%d", &options.min_width, &options.min_height) != 2) usage("size is WxH");
    } else if (arg == "--timeout-ms") {
      options.timeout_ms = std::strtol(value(), nullptr, 10);
    } else {
      usage("unknown option");
    }
  }
  for (; i < argc; ++i) options.command.push_back(argv[i]);
  if (options.command.empty()) usage("no program");
  options.command.push_back(nullptr);
  return options;
}

// Windows come and go while we look; a read of one that just went is no error.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct Counts {
  long first = 0, mark = 0;
};

Counts count_colours(Display* display, Window window, const Options& options) {
  Counts counts;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return counts;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return counts;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
      if (pixel == options.first.rgb)
        ++counts.first;
      else if (pixel == options.mark.rgb)
        ++counts.mark;
    }
  }
  XDestroyImage(image);
  return counts;
}

double elapsed_ms(long long since) { return (monotonic_ns() - since) / 1e6; }

int end_child(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, WNOHANG) == child) return status;
  kill(child, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return status;
}

}  // namespace

void wait_for_stdin_to_close() {
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {}
}

int hold() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) usage("cannot open the display");
  std::printf("holding\n");
  std::fflush(stdout);
  wait_for_stdin_to_close();
  XCloseDisplay(display);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) return hold();
  const Options options = parse(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (!display) usage("cannot open the display");
  XSetErrorHandler(ignore_x_errors);
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) usage("the X server has no DAMAGE extension");
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const long long start = monotonic_ns();
  pid_t child = 0;
  if (int failed = posix_spawnp(&child, options.command[0], nullptr, nullptr, options.command.data(), environ)) {
    std::fprintf(stderr, "paint-probe: cannot start %s: %s\n", options.command[0], std::strerror(failed));
    return 1;
  }

  Window target = 0;
  Damage damage = 0;
  double map_ms = -1, first_ms = -1, painted_ms = -1;
  const int fd = ConnectionNumber(display);
  while (painted_ms < 0) {
    const long left = options.timeout_ms - static_cast<long>(elapsed_ms(start));
    if (left <= 0) break;
    if (!XPending(display)) {
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
      if (waitpid(child, nullptr, WNOHANG) == child) {
        std::printf("{\"pid\":%d,\"error\":\"the program ended before its page was drawn\"}\n", child);
        return 1;
      }
    }
    bool look = false;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !target) {
        XWindowAttributes attributes;
        const Window window = event.xmap.window;
        if (XGetWindowAttributes(display, window, &attributes) && attributes.width >= options.min_width &&
            attributes.height >= options.min_height) {
          target = window;
          map_ms = elapsed_ms(start);
          damage = XDamageCreate(display, target, XDamageReportNonEmpty);
          look = true;
        }
      } else if (event.type == damage_event + XDamageNotify) {
        look = true;
      }
    }
    if (!look || !target) continue;
    // Take the damage first, so drawing that lands while we read is seen next time.
    XDamageSubtract(display, damage, None, None);
    const Counts counts = count_colours(display, target, options);
    if (first_ms < 0 && counts.first >= options.first.wanted) first_ms = elapsed_ms(start);
    if (counts.mark >= options.mark.wanted) painted_ms = elapsed_ms(start);
  }
  if (damage) XDamageDestroy(display, damage);
  XCloseDisplay(display);

  if (painted_ms < 0)
    std::printf("{\"pid\":%d,\"start_ns\":%lld,\"map_ms\":%.3f,\"first_ms\":%.3f,\"error\":\"not drawn in time\"}\n",
                child, start, map_ms, first_ms);
  else
    std::printf("{\"pid\":%d,\"start_ns\":%lld,\"map_ms\":%.3f,\"first_ms\":%.3f,\"painted_ms\":%.3f}\n", child, start,
                map_ms, first_ms, painted_ms);
  std::fflush(stdout);

  wait_for_stdin_to_close();
  const int status = end_child(child);
  std::printf("{\"exit\":%d}\n", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
  return 0;
}

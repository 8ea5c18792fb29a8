// Films a window's first frames for whole-application tests: paints the screen's backdrop one
// plain colour, waits until a viewable top-level window of the given title exists, then grabs
// the screen across that window's middle, again and again, until its input closes. Prints
// "backdrop #rrggbb" once, then for each grab the milliseconds since the window was found, the
// colour most of the band shows and the share of the band it covers:
//
//   pellory_first_frames TITLE
//   -> backdrop #7f7f80
//   -> frame 3 #202320 1.000

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

// Neither a theme's ground nor the toolkit's white: a grab that still shows it shows the
// screen beneath a window that has not drawn yet.
constexpr unsigned long kBackdrop = 0x7f7f80;
// A band across the window's middle tells a plain fill from a page, and a grab of a band takes
// a few milliseconds where one of the whole window takes tens: a short flash is not missed.
constexpr unsigned kBandRows = 16;
constexpr int kSampleStep = 2;
constexpr int kFindEveryMs = 2;

struct Area {
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
};

// A window that goes or moves off the screen between two calls makes a call fail; the next
// grab or search tries again rather than the program ending.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

bool titled(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

// The viewable window of that title anywhere in the tree (a manager puts it in its frame).
std::optional<Window> find_window(Display* display, Window under, const std::string& title) {
  Window root_back = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root_back, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable) continue;
    if (titled(display, children[i], title)) {
      found = children[i];
    } else {
      found = find_window(display, children[i], title);
    }
  }
  if (children) XFree(children);
  return found;
}

std::optional<Area> area_of(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  Area area{0, 0, static_cast<unsigned>(attributes.width),
            static_cast<unsigned>(attributes.height)};
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &area.x, &area.y,
                        &child);
  return area;
}

bool input_closed() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) return false;
  char byte = 0;
  return read(STDIN_FILENO, &byte, 1) <= 0;
}

// The colour most sampled pixels of the grab show, and their share.
std::pair<unsigned long, double> dominant(XImage* image) {
  std::unordered_map<unsigned long, long> counts;
  long samples = 0;
  for (int y = 0; y < image->height; y += kSampleStep) {
    for (int x = 0; x < image->width; x += kSampleStep) {
      ++counts[XGetPixel(image, x, y) & 0xffffff];
      ++samples;
    }
  }
  std::pair<unsigned long, long> best{0, 0};
  for (const auto& [colour, count] : counts) {
    if (count > best.second) best = {colour, count};
  }
  return {best.first, samples ? static_cast<double>(best.second) / samples : 0.0};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TITLE\n", argv[0]);
    return 2;
  }
  const std::string title = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, kBackdrop);
  XClearWindow(display, root);
  XSync(display, False);
  std::printf("backdrop #%06lx\n", kBackdrop);
  std::fflush(stdout);

  std::optional<Window> window;
  while (!window) {
    if (input_closed()) return 0;
    window = find_window(display, root, title);
    if (!window) usleep(kFindEveryMs * 1000);
  }
  const auto found_at = std::chrono::steady_clock::now();
  while (!input_closed()) {
    const auto area = area_of(display, *window);
    if (!area) break;  // the window is gone
    const unsigned rows = std::min(kBandRows, area->height);
    const int middle = area->y + static_cast<int>((area->height - rows) / 2);
    XImage* image =
        XGetImage(display, root, area->x, middle, area->width, rows, AllPlanes, ZPixmap);
    if (!image) continue;  // it lies partly off the screen for a moment
    const auto [colour, share] = dominant(image);
    XDestroyImage(image);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - found_at)
                        .count();
    std::printf("frame %lld #%06lx %.3f\n", static_cast<long long>(ms), colour, share);
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}

// window_image WINDOW-ID: prints a hash of what an X window shows (its
// pixels as the server holds them), so that a test can tell whether the
// picture changed between two moments.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_image WINDOW-ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_image: cannot open the display\n");
    return 1;
  }
  const Window window = Window(std::strtoul(argv[1], nullptr, 0));
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return 1;
  XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "window_image: cannot read the window\n");
    return 1;
  }
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      for (int b = 0; b < 4; ++b) hash = (hash ^ ((pixel >> (8 * b)) & 0xFF)) * 1099511628211ull;
    }
  std::printf("%016llx %dx%d\n", static_cast<unsigned long long>(hash), a.width, a.height);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}

// Windows the display server destroyed: the X11 watch (see window_loss.h).
#include "platform/win32/window_loss.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <vector>

#if defined(ZORVI_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)

#include <X11/Xlib.h>

namespace platform::win32::loss {
namespace {

struct Watched {
  SDL_Window* sdl;
  Window xid;  // as last seen: SDL makes a new native window for some renderers
  bool lost;
};

struct State {
  std::vector<Watched> windows;
  // Native windows that were lost and whose SDL window is gone: SDL's
  // teardown of them still draws errors, which arrive later.
  std::vector<Window> dead;
  XErrorHandler previous = nullptr;
  bool installed = false;
  int glxFirstError = -1;  // the GLX extension's error codes start here
};

// Touched only by the thread that makes the X calls: Xlib runs the error
// handler inside the call that reads the error.
State& S() {
  static State state;
  return state;
}

Window NativeWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// Follows SDL when it replaced a window's native window (it does so to give
// the window an OpenGL renderer): the old one is SDL's own business.
void Refresh(Watched& watched) {
  if (watched.lost) return;
  const Window now = NativeWindow(watched.sdl);
  if (now == watched.xid) return;
  S().dead.push_back(watched.xid);
  watched.xid = now;
}

int OnXError(Display* display, XErrorEvent* error) {
  State& w = S();
  const Window id = Window(error->resourceid);
  if (std::find(w.dead.begin(), w.dead.end(), id) != w.dead.end()) return 0;
  for (Watched& watched : w.windows) {
    if (watched.xid != id) continue;
    // A window or drawable that does not exist any more (GLX, which an
    // OpenGL renderer presents through, has errors of its own for that):
    // the server destroyed it before we heard of it.
    const int code = error->error_code;
    if (code == BadWindow || code == BadDrawable ||
        (w.glxFirstError >= 0 && code >= w.glxFirstError && code < w.glxFirstError + 14))
      watched.lost = true;
    if (watched.lost) return 0;
  }
  return w.previous ? w.previous(display, error) : 0;
}

}  // namespace

void Watch(SDL_Window* window) {
  const Window xid = window ? NativeWindow(window) : 0;
  if (!xid) return;
  State& w = S();
  for (const Watched& watched : w.windows)
    if (watched.sdl == window) return;
  w.windows.push_back({window, xid, false});
  if (!w.installed) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    int opcode, event, error;
    if (SDL_GetWindowWMInfo(window, &info) &&
        XQueryExtension(info.info.x11.display, "GLX", &opcode, &event, &error))
      w.glxFirstError = error;
    // SDL's own handler (if any) stays behind ours for every other error.
    w.previous = XSetErrorHandler(OnXError);
    w.installed = true;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
}

void Note(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify) return;
  for (Watched& watched : S().windows) {
    Refresh(watched);
    if (watched.xid == x.xdestroywindow.window) watched.lost = true;
  }
}

bool IsLost(SDL_Window* window) {
  for (Watched& watched : S().windows)
    if (watched.sdl == window) {
      Refresh(watched);
      return watched.lost;
    }
  return false;
}

void Forget(SDL_Window* window) {
  State& w = S();
  for (auto it = w.windows.begin(); it != w.windows.end(); ++it) {
    if (it->sdl != window) continue;
    if (it->lost) w.dead.push_back(it->xid);
    w.windows.erase(it);
    return;
  }
}

}  // namespace platform::win32::loss

#else

namespace platform::win32::loss {
void Watch(SDL_Window*) {}
void Note(const SDL_Event&) {}
bool IsLost(SDL_Window*) { return false; }
void Forget(SDL_Window*) {}
}  // namespace platform::win32::loss

#endif

// The window layer's platform over SDL2 (see driver.h). A native window is
// SDL's window itself; on X11, window_loss.h finds the ones the server
// destroyed.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/driver.h"
#include "platform/win32/window_loss.h"

namespace platform::win32::driver {
namespace {

struct Made {
  SDL_Window* sdl;
  bool lost = false;   // reported Lost
  bool freed = false;  // the address may belong to a later window
};

struct State {
  std::string videoError;  // SDL's error right after starting video
  // Every window made, in order.
  std::vector<Made> windows;
  // Between SDL's events running out and NextEvent saying none is left:
  // the next window to look at for a loss.
  bool scanningLost = false;
  size_t lostScan = 0;
};

State& S() {
  static State state;
  return state;
}

SDL_Window* Sdl(Window* window) { return reinterpret_cast<SDL_Window*>(window); }
Window* Native(SDL_Window* window) { return reinterpret_cast<Window*>(window); }

Made* Find(Window* window) {
  for (Made& m : S().windows)
    if (!m.freed && m.sdl == Sdl(window)) return &m;
  return nullptr;
}

Key KeyOf(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return Key(int(Key::A) + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return Key(int(Key::Digit0) + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return Key(int(Key::F1) + (key - SDLK_F1));
  switch (key) {
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Return;
    case SDLK_SPACE: return Key::Space;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_TAB: return Key::Tab;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_PAUSE: return Key::Pause;
    case SDLK_CAPSLOCK: return Key::CapsLock;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return Key::Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return Key::Control;
    case SDLK_LALT:
    case SDLK_RALT: return Key::Alt;
    default: return Key::None;
  }
}

Window* ById(Uint32 id) { return Native(SDL_GetWindowFromID(id)); }

// One SDL event as the window layer's; false for those it has no use for.
bool Translate(const SDL_Event& e, Event* out) {
  Event event;
  using K = Event::Kind;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      event.kind = e.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp;
      event.window = ById(e.key.windowID);
      event.key = KeyOf(e.key.keysym.sym);
      event.scanCode = uint8_t(e.key.keysym.scancode & 0xFF);
      event.repeat = e.key.repeat != 0;
      break;
    case SDL_MOUSEMOTION:
      event.kind = K::MouseMove;
      event.window = ById(e.motion.windowID);
      event.x = e.motion.x;
      event.y = e.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      event.kind = e.type == SDL_MOUSEBUTTONDOWN ? K::ButtonDown : K::ButtonUp;
      event.window = ById(e.button.windowID);
      if (e.button.button == SDL_BUTTON_LEFT) event.button = Button::Left;
      else if (e.button.button == SDL_BUTTON_RIGHT) event.button = Button::Right;
      else if (e.button.button == SDL_BUTTON_MIDDLE) event.button = Button::Middle;
      else return false;
      event.x = e.button.x;
      event.y = e.button.y;
      break;
    case SDL_WINDOWEVENT:
      event.window = ById(e.window.windowID);
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: event.kind = K::Close; break;
        case SDL_WINDOWEVENT_ENTER: event.kind = K::MouseEnter; break;
        case SDL_WINDOWEVENT_LEAVE: event.kind = K::MouseLeave; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          event.kind = K::Resized;
          event.x = e.window.data1;
          event.y = e.window.data2;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event.kind = K::FocusGained; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: event.kind = K::FocusLost; break;
        case SDL_WINDOWEVENT_EXPOSED: event.kind = K::Exposed; break;
        default: return false;
      }
      break;
    case SDL_QUIT:
      // The last window was closed by other means than its own close
      // button (a session ending, a signal).
      event.kind = K::CloseAll;
      break;
    case SDL_SYSWMEVENT: loss::Note(e); return false;
    default: return false;
  }
  *out = event;
  return true;
}

}  // namespace

bool StartVideo() {
  // SDL must not turn SIGINT/SIGTERM into a quit event only: Ctrl-C should
  // end the program as it ends any other.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  S().videoError = SDL_GetError();
  return ok;
}

bool RealDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
         std::strcmp(driver, "evdev") != 0;
}

std::string NoDisplayReason(bool started) {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  const std::string asked = env("SDL_VIDEODRIVER");
  std::string display =
      env("DISPLAY").empty() ? "DISPLAY is not set" : "DISPLAY=" + env("DISPLAY") + " cannot be opened";
  if (!env("WAYLAND_DISPLAY").empty())
    display += " (nor WAYLAND_DISPLAY=" + env("WAYLAND_DISPLAY") + ")";
  const std::string& error = S().videoError;
  const std::string sdlSays = error.empty() ? "" : " (SDL: " + error + ")";
  if (!started)
    return (asked.empty() ? "" : "SDL_VIDEODRIVER=" + asked + ", ") + display +
           ": SDL cannot start video" + sdlSays;
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (!asked.empty())
    return "SDL_VIDEODRIVER=" + asked + " picks SDL's '" + driver + "' video driver, which shows no windows";
  return display + ", so SDL fell back to its '" + driver + "' video driver, which shows no windows" + sdlSays;
}

uint32_t Ticks() { return SDL_GetTicks(); }

bool ReadDesktopMode(DisplayMode* mode) {
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return false;
  *mode = DisplayMode{dm.w, dm.h, dm.refresh_rate, int(SDL_BITSPERPIXEL(dm.format))};
  return true;
}

int RefreshRate(Window* window) {
  // The mode of the display the window is on (a window's own display mode
  // is the one it would take full screen).
  SDL_DisplayMode mode{};
  const int display = window ? SDL_GetWindowDisplayIndex(Sdl(window)) : -1;
  return display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
}

void MakeFullscreen(Window* window) {
  SDL_SetWindowFullscreen(Sdl(window), SDL_WINDOW_FULLSCREEN_DESKTOP);
}

Window* MakeWindow(const WindowLook& look) {
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (look.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!look.framed) flags |= SDL_WINDOW_BORDERLESS;
  // Drivers without OpenGL (dummy, offscreen) give a plain window.
  auto make = [&](Uint32 extra) {
    return SDL_CreateWindow(look.title, look.x, look.y, look.width, look.height, flags | extra);
  };
  SDL_Window* sdl = look.openGl ? make(SDL_WINDOW_OPENGL) : nullptr;
  if (!sdl) sdl = make(0);
  if (!sdl) return nullptr;
  loss::Watch(sdl);
  S().windows.push_back({sdl});
  return Native(sdl);
}

void FreeWindow(Window* window) {
  Made* made = Find(window);
  if (!made) return;
  made->freed = true;
  loss::Forget(made->sdl);
  // A window the display server destroyed keeps its SDL half: SDL's
  // teardown asks the server about the native window first and can wait
  // for an answer about a window that no longer exists.
  if (!made->lost) SDL_DestroyWindow(made->sdl);
}

void Show(Window* window, Showing showing) {
  // SDL waits for the server to confirm each change.
  SDL_Window* sdl = Sdl(window);
  switch (showing) {
    case Showing::Hidden: SDL_HideWindow(sdl); break;
    case Showing::Maximized:
      // Asked for before the window is mapped, the maximised state is a
      // property of the window that a window manager reads when it takes
      // the window on, also one that starts after it; asked for after, it
      // is a request to the window manager that is lost when none is
      // answering yet. Once mapped, the request is what changes the state.
      if (!(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN)) SDL_MaximizeWindow(sdl);
      SDL_ShowWindow(sdl);
      SDL_MaximizeWindow(sdl);
      break;
    case Showing::Minimized:
      SDL_ShowWindow(sdl);
      SDL_MinimizeWindow(sdl);
      break;
    case Showing::Restored:
      SDL_ShowWindow(sdl);
      SDL_RestoreWindow(sdl);
      break;
    case Showing::Normal: SDL_ShowWindow(sdl); break;
  }
}

void ClientSize(Window* window, int* width, int* height) {
  SDL_GetWindowSize(Sdl(window), width, height);
}

bool NextEvent(Event* event) {
  State& s = S();
  if (!s.scanningLost) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (Translate(e, event)) return true;
    s.scanningLost = true;
    s.lostScan = 0;
  }
  // Once SDL has nothing more: the windows the display server destroyed
  // since the last look, each once.
  while (s.lostScan < s.windows.size()) {
    Made& made = s.windows[s.lostScan++];
    if (made.freed || made.lost || !loss::IsLost(made.sdl)) continue;
    made.lost = true;
    *event = Event{};
    event->kind = Event::Kind::Lost;
    event->window = Native(made.sdl);
    return true;
  }
  s.scanningLost = false;
  return false;
}

void ShowPointer(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

void ShowMessageBox(BoxIcon icon, const char* title, const char* text, Window* owner) {
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if (icon == BoxIcon::Error) flags = SDL_MESSAGEBOX_ERROR;
  if (icon == BoxIcon::Warning) flags = SDL_MESSAGEBOX_WARNING;
  SDL_ShowSimpleMessageBox(flags, title, text, Sdl(owner));
}

SDL_Window* SdlWindow(Window* window) { return Sdl(window); }
Window* FromSdlWindow(SDL_Window* window) { return Native(window); }

}  // namespace platform::win32::driver

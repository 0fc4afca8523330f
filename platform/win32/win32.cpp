// Window class, window, message queue, cursor and message box over SDL2.
#include "platform/win32/win32.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/window_loss.h"

struct Win32Module {
  int unused;
};

struct Win32Window {
  SDL_Window* sdl = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  std::string className;
  bool destroyed = false;
  bool mouseInside = false;
  // The mouse moved over the window since the last WM_MOUSEMOVE: where to.
  bool movePending = false;
  LPARAM moveAt = 0;
  // The display server destroyed the window; the close is queued.
  bool lost = false;
  // Those who draw into the SDL window, to be told before it goes.
  std::vector<std::pair<int, std::function<void()>>> releaseHooks;
};

namespace {

struct WindowClass {
  std::string name;
  WNDPROC proc;
  HINSTANCE instance;
};

struct State {
  bool videoTried = false;
  bool videoOk = false;
  std::string videoError;  // SDL's error right after starting video
  std::vector<WindowClass> classes;
  // Windows are never freed: a handle stays valid (and IsWindow-testable)
  // for the life of the process, so a late message to a destroyed window is
  // harmless.
  std::vector<std::unique_ptr<Win32Window>> windows;
  std::deque<MSG> queue;
  bool quitPosted = false;
  int quitCode = 0;
  int nextHookId = 1;
  bool windowsTakeOpenGl = true;
};

State& S() {
  static State state;
  return state;
}

Win32Module g_module;

DWORD NowMs() { return S().videoOk ? SDL_GetTicks() : 0; }

Win32Window* FindWindow(SDL_Window* sdl) {
  for (auto& w : S().windows)
    if (w->sdl == sdl && !w->destroyed) return w.get();
  return nullptr;
}

Win32Window* FindWindowById(Uint32 id) {
  SDL_Window* sdl = SDL_GetWindowFromID(id);
  return sdl ? FindWindow(sdl) : nullptr;
}

WPARAM VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    default: return 0;
  }
}

void Enqueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = NowMs();
  S().queue.push_back(m);
}

LPARAM PackXY(int x, int y) {
  return LPARAM((uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x)));
}

// WM_SETCURSOR is sent, as Windows sends it while it reads mouse input: the
// window procedure sets the cursor before the next message is retrieved.
void SendSetCursor(HWND w, UINT mouseMessage) {
  SendMessageA(w, WM_SETCURSOR, WPARAM(w), LPARAM(HTCLIENT | (LPARAM(mouseMessage) << 16)));
}

// Tells everyone who draws into the window's SDL window to let go of it.
void ReleaseDrawers(Win32Window* w) {
  auto hooks = std::move(w->releaseHooks);
  w->releaseHooks.clear();
  for (auto& hook : hooks) hook.second();
}

// Turns pending SDL events into queued messages.
void PumpSdlEvents() {
  if (!S().videoOk) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        Win32Window* w = FindWindowById(e.key.windowID);
        WPARAM vk = VirtualKey(e.key.keysym.sym);
        if (!w || vk == 0) break;
        bool down = e.type == SDL_KEYDOWN;
        // Repeat count 1, scan code in bits 16-23, previous state in bit 30,
        // transition state in bit 31, as Windows packs them.
        uint32_t lp = 1u | (uint32_t(e.key.keysym.scancode & 0xFF) << 16);
        if (down && e.key.repeat) lp |= 1u << 30;
        if (!down) lp |= (1u << 30) | (1u << 31);
        Enqueue(w, down ? WM_KEYDOWN : WM_KEYUP, vk, LPARAM(lp));
        break;
      }
      case SDL_MOUSEMOTION: {
        Win32Window* w = FindWindowById(e.motion.windowID);
        if (!w) break;
        SendSetCursor(w, WM_MOUSEMOVE);
        // Not queued: PeekMessageA makes one WM_MOUSEMOVE for the latest
        // position once nothing else is waiting, so a burst of motion
        // costs one message, not one per event.
        if (!IsWindow(w)) break;
        w->movePending = true;
        w->moveAt = PackXY(e.motion.x, e.motion.y);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        Win32Window* w = FindWindowById(e.button.windowID);
        if (!w) break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        UINT msg = 0;
        if (e.button.button == SDL_BUTTON_LEFT) msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        if (e.button.button == SDL_BUTTON_RIGHT) msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        if (e.button.button == SDL_BUTTON_MIDDLE) msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (!msg) break;
        if (down) SendSetCursor(w, msg);
        if (IsWindow(w)) Enqueue(w, msg, 0, PackXY(e.button.x, e.button.y));
        break;
      }
      case SDL_WINDOWEVENT: {
        Win32Window* w = FindWindowById(e.window.windowID);
        if (!w) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: Enqueue(w, WM_CLOSE, 0, 0); break;
          case SDL_WINDOWEVENT_ENTER:
            w->mouseInside = true;
            SendSetCursor(w, WM_MOUSEMOVE);
            break;
          case SDL_WINDOWEVENT_LEAVE: w->mouseInside = false; break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            Enqueue(w, WM_SIZE, 0, PackXY(e.window.data1, e.window.data2));
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: Enqueue(w, WM_SETFOCUS, 0, 0); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: Enqueue(w, WM_KILLFOCUS, 0, 0); break;
          case SDL_WINDOWEVENT_EXPOSED: Enqueue(w, WM_PAINT, 0, 0); break;
          default: break;
        }
        break;
      }
      case SDL_QUIT: {
        // The last window was closed by other means than its own close
        // button (a session ending, a signal): close every live window.
        for (auto& w : S().windows)
          if (!w->destroyed) Enqueue(w.get(), WM_CLOSE, 0, 0);
        break;
      }
      case SDL_SYSWMEVENT:
        platform::win32::loss::Note(e);
        break;
      default: break;
    }
  }
  // A window the display server destroyed is closed as if its close button
  // had been pressed; nobody may draw into it meanwhile.
  for (auto& w : S().windows) {
    if (w->destroyed || w->lost || !platform::win32::loss::IsLost(w->sdl)) continue;
    w->lost = true;
    ReleaseDrawers(w.get());
    Enqueue(w.get(), WM_CLOSE, 0, 0);
  }
}

bool MessageInRange(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

}  // namespace

namespace platform::win32 {

bool EnsureVideo() {
  State& s = S();
  if (!s.videoTried) {
    s.videoTried = true;
    // SDL must not turn SIGINT/SIGTERM into a quit event only: Ctrl-C should
    // end the program as it ends any other.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    s.videoOk = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    s.videoError = SDL_GetError();
  }
  return s.videoOk;
}

bool HasRealDisplay() {
  if (!EnsureVideo()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
         std::strcmp(driver, "evdev") != 0;
}

void SetWindowsTakeOpenGl(bool openGl) { S().windowsTakeOpenGl = openGl; }

bool DesktopMode(DisplayMode* mode) {
  SDL_DisplayMode dm;
  if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &dm) != 0) return false;
  *mode = DisplayMode{dm.w, dm.h, dm.refresh_rate, int(SDL_BITSPERPIXEL(dm.format))};
  return true;
}

int RefreshRateOf(SDL_Window* window) {
  // The mode of the display the window is on (a window's own display mode
  // is the one it would take full screen).
  SDL_DisplayMode mode{};
  const int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
  return display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
}

void MakeFullscreen(SDL_Window* window) { SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP); }

std::string NoDisplayReason() {
  const bool video = EnsureVideo();
  if (HasRealDisplay()) return "";
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  const std::string asked = env("SDL_VIDEODRIVER");
  std::string display =
      env("DISPLAY").empty() ? "DISPLAY is not set" : "DISPLAY=" + env("DISPLAY") + " cannot be opened";
  if (!env("WAYLAND_DISPLAY").empty())
    display += " (nor WAYLAND_DISPLAY=" + env("WAYLAND_DISPLAY") + ")";
  const std::string sdlSays = S().videoError.empty() ? "" : " (SDL: " + S().videoError + ")";
  if (!video)
    return (asked.empty() ? "" : "SDL_VIDEODRIVER=" + asked + ", ") + display +
           ": SDL cannot start video" + sdlSays;
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (!asked.empty())
    return "SDL_VIDEODRIVER=" + asked + " picks SDL's '" + driver + "' video driver, which shows no windows";
  return display + ", so SDL fell back to its '" + driver + "' video driver, which shows no windows" + sdlSays;
}

SDL_Window* SdlWindowOf(HWND hwnd) {
  if (!hwnd || hwnd->destroyed || hwnd->lost) return nullptr;
  return hwnd->sdl;
}

int AddReleaseHook(SDL_Window* window, std::function<void()> release) {
  Win32Window* w = window ? FindWindow(window) : nullptr;
  if (!w) return 0;
  const int id = S().nextHookId++;
  w->releaseHooks.emplace_back(id, std::move(release));
  return id;
}

void RemoveReleaseHook(int id) {
  for (auto& w : S().windows)
    for (auto it = w->releaseHooks.begin(); it != w->releaseHooks.end(); ++it)
      if (it->first == id) {
        w->releaseHooks.erase(it);
        return;
      }
}

}  // namespace platform::win32

HMODULE GetModuleHandleA(LPCSTR moduleName) { return moduleName ? nullptr : &g_module; }

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  State& s = S();
  for (auto& c : s.classes)
    if (c.name == wc->lpszClassName) return 0;  // already registered
  s.classes.push_back({wc->lpszClassName, wc->lpfnWndProc, wc->hInstance});
  return ATOM(0xC000 + s.classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  (void)instance;
  if (!className) return FALSE;
  auto& classes = S().classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (it->name == className) {
      classes.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  (void)exStyle, (void)parent, (void)menu, (void)instance, (void)param;
  State& s = S();
  const WindowClass* cls = nullptr;
  for (auto& c : s.classes)
    if (className && c.name == className) cls = &c;
  if (!cls || !platform::win32::EnsureVideo()) return nullptr;

  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  if ((style & WS_POPUP) || !(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
  // OpenGL-capable where the video driver offers OpenGL, so that the device
  // can draw with it; drivers without (dummy, offscreen) give a plain window.
  // Not where the program said nothing will draw into it with OpenGL
  // (SetWindowsTakeOpenGl).
  SDL_Window* sdl = nullptr;
  if (!platform::win32::HasRealDisplay() || s.windowsTakeOpenGl)
    sdl = SDL_CreateWindow(windowName ? windowName : "", x, y, width, height, flags | SDL_WINDOW_OPENGL);
  if (!sdl) sdl = SDL_CreateWindow(windowName ? windowName : "", x, y, width, height, flags);
  if (!sdl) return nullptr;
  platform::win32::loss::Watch(sdl);

  auto w = std::make_unique<Win32Window>();
  w->sdl = sdl;
  w->proc = cls->proc;
  w->style = style & ~WS_VISIBLE;
  w->className = cls->name;
  HWND hwnd = w.get();
  s.windows.push_back(std::move(w));
  SendMessageA(hwnd, WM_CREATE, 0, 0);
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  // Whatever draws into the window lets go of it while it still exists.
  ReleaseDrawers(hwnd);
  hwnd->destroyed = true;
  hwnd->movePending = false;
  platform::win32::loss::Forget(hwnd->sdl);
  // A window the display server destroyed keeps its SDL half: SDL's
  // teardown asks the server about the native window first and can wait
  // for an answer about a window that no longer exists.
  if (!hwnd->lost) SDL_DestroyWindow(hwnd->sdl);
  hwnd->sdl = nullptr;
  // Messages still queued for the window go nowhere.
  for (auto& m : S().queue)
    if (m.hwnd == hwnd) m.message = WM_NULL;
  return TRUE;
}

namespace {
// SDL waits for the server to confirm each change: a window the server
// destroyed is left alone.
void ShowSdlWindow(SDL_Window* sdl, int cmdShow) {
  switch (cmdShow) {
    case SW_HIDE: SDL_HideWindow(sdl); break;
    case SW_SHOWMAXIMIZED:
      // Asked for before the window is mapped, the maximised state is a
      // property of the window that a window manager reads when it takes
      // the window on, also one that starts after it; asked for after, it
      // is a request to the window manager that is lost when none is
      // answering yet. Once mapped, the request is what changes the state.
      if (!(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN)) SDL_MaximizeWindow(sdl);
      SDL_ShowWindow(sdl);
      SDL_MaximizeWindow(sdl);
      break;
    case SW_SHOWMINIMIZED:
      SDL_ShowWindow(sdl);
      SDL_MinimizeWindow(sdl);
      break;
    case SW_RESTORE:
      SDL_ShowWindow(sdl);
      SDL_RestoreWindow(sdl);
      break;
    default: SDL_ShowWindow(sdl); break;
  }
}
}  // namespace

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  if (!IsWindow(hwnd)) return FALSE;
  BOOL wasVisible = IsWindowVisible(hwnd);
  if (!hwnd->lost) ShowSdlWindow(hwnd->sdl, cmdShow);
  if (cmdShow == SW_HIDE)
    hwnd->style &= ~WS_VISIBLE;
  else
    hwnd->style |= WS_VISIBLE;
  return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  for (auto& w : S().windows)
    if (w.get() == hwnd) return !w->destroyed;
  return FALSE;
}

BOOL IsWindowVisible(HWND hwnd) { return IsWindow(hwnd) && (hwnd->style & WS_VISIBLE) != 0; }

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!IsWindow(hwnd) || !rect) return FALSE;
  int w = 0, h = 0;
  SDL_GetWindowSize(hwnd->sdl, &w, &h);
  *rect = RECT{0, 0, w, h};
  return TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) return FALSE;
  State& s = S();
  PumpSdlEvents();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!MessageInRange(*it, hwnd, filterMin, filterMax)) continue;
    *msg = *it;
    if (removeMsg & PM_REMOVE) s.queue.erase(it);
    return TRUE;
  }
  // The mouse move, for the latest position, once nothing is queued.
  for (auto& w : s.windows) {
    if (!w->movePending || w->destroyed || (hwnd && hwnd != w.get())) continue;
    MSG move{};
    move.hwnd = w.get();
    move.message = WM_MOUSEMOVE;
    move.lParam = w->moveAt;
    if (!MessageInRange(move, hwnd, filterMin, filterMax)) continue;
    move.time = NowMs();
    *msg = move;
    if (removeMsg & PM_REMOVE) w->movePending = false;
    return TRUE;
  }
  // WM_QUIT comes once nothing else is waiting.
  if (s.quitPosted && hwnd == nullptr &&
      ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = WPARAM(s.quitCode);
    msg->time = NowMs();
    if (removeMsg & PM_REMOVE) s.quitPosted = false;
    return TRUE;
  }
  return FALSE;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !IsWindow(hwnd)) return FALSE;
  Enqueue(hwnd, message, wParam, lParam);
  return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hwnd) || !hwnd->proc) return 0;
  return hwnd->proc(hwnd, message, wParam, lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  // Character messages are not needed by anything here; say whether the
  // message was a key message, as Windows does.
  return msg && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP ||
                 msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSKEYUP);
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd || msg->message == WM_NULL) return 0;  // thread messages: no window
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)wParam, (void)lParam;
  switch (message) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
  }
}

void PostQuitMessage(int exitCode) {
  S().quitPosted = true;
  S().quitCode = exitCode;
}

HCURSOR SetCursor(HCURSOR cursor) {
  // The only cursor the program sets is none: hide the pointer over our
  // windows. A non-null cursor shows the system arrow.
  static HCURSOR current = nullptr;
  HCURSOR previous = current;
  current = cursor;
  if (platform::win32::EnsureVideo()) SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
  return previous;
}

int GetSystemMetrics(int index) {
  if (!platform::win32::EnsureVideo()) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  switch (index) {
    case SM_CXSCREEN: return mode.w;
    case SM_CYSCREEN: return mode.h;
    default: return 0;
  }
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const char* title = caption ? caption : "Error";
  std::fprintf(stderr, "%s: %s\n", title, text ? text : "");
  std::fflush(stderr);
  if (platform::win32::HasRealDisplay()) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    SDL_ShowSimpleMessageBox(flags, title, text ? text : "", platform::win32::SdlWindowOf(owner));
  }
  return IDOK;
}

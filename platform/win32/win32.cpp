// Window class, window, message queue, cursor and message box: the Windows
// behaviour, over whichever platform driver.h is implemented for.
#include "platform/win32/win32.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/driver.h"

namespace driver = platform::win32::driver;

struct Win32Module {
  int unused;
};

struct Win32Window {
  driver::Window* native = nullptr;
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
  // Those who draw into the native window, to be told before it goes.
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

DWORD NowMs() { return S().videoOk ? driver::Ticks() : 0; }

// The live window behind a native window; null for none of ours.
Win32Window* FindWindow(driver::Window* native) {
  for (auto& w : S().windows)
    if (w->native == native && !w->destroyed) return w.get();
  return nullptr;
}

// The native window of a window handle nothing has taken from the program.
driver::Window* LiveNative(HWND hwnd) {
  if (!hwnd || hwnd->destroyed || hwnd->lost) return nullptr;
  return hwnd->native;
}

WPARAM VirtualKey(driver::Key key) {
  using driver::Key;
  if (key >= Key::A && key <= Key::Z) return 'A' + (int(key) - int(Key::A));
  if (key >= Key::Digit0 && key <= Key::Digit9) return '0' + (int(key) - int(Key::Digit0));
  if (key >= Key::F1 && key <= Key::F12) return VK_F1 + (int(key) - int(Key::F1));
  switch (key) {
    case Key::Escape: return VK_ESCAPE;
    case Key::Return: return VK_RETURN;
    case Key::Space: return VK_SPACE;
    case Key::Backspace: return VK_BACK;
    case Key::Tab: return VK_TAB;
    case Key::Left: return VK_LEFT;
    case Key::Right: return VK_RIGHT;
    case Key::Up: return VK_UP;
    case Key::Down: return VK_DOWN;
    case Key::PageUp: return VK_PRIOR;
    case Key::PageDown: return VK_NEXT;
    case Key::Home: return VK_HOME;
    case Key::End: return VK_END;
    case Key::Insert: return VK_INSERT;
    case Key::Delete: return VK_DELETE;
    case Key::Pause: return VK_PAUSE;
    case Key::CapsLock: return VK_CAPITAL;
    case Key::Shift: return VK_SHIFT;
    case Key::Control: return VK_CONTROL;
    case Key::Alt: return VK_MENU;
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

// Tells everyone who draws into the window's native window to let go of it.
void ReleaseDrawers(Win32Window* w) {
  auto hooks = std::move(w->releaseHooks);
  w->releaseHooks.clear();
  for (auto& hook : hooks) hook.second();
}

// One of the driver's events as messages.
void Handle(const driver::Event& e) {
  using K = driver::Event::Kind;
  if (e.kind == K::CloseAll) {
    for (auto& w : S().windows)
      if (!w->destroyed) Enqueue(w.get(), WM_CLOSE, 0, 0);
    return;
  }
  Win32Window* w = FindWindow(e.window);
  if (!w) return;
  switch (e.kind) {
    case K::KeyDown:
    case K::KeyUp: {
      WPARAM vk = VirtualKey(e.key);
      if (vk == 0) break;
      bool down = e.kind == K::KeyDown;
      // Repeat count 1, scan code in bits 16-23, previous state in bit 30,
      // transition state in bit 31, as Windows packs them.
      uint32_t lp = 1u | (uint32_t(e.scanCode) << 16);
      if (down && e.repeat) lp |= 1u << 30;
      if (!down) lp |= (1u << 30) | (1u << 31);
      Enqueue(w, down ? WM_KEYDOWN : WM_KEYUP, vk, LPARAM(lp));
      break;
    }
    case K::MouseMove:
      SendSetCursor(w, WM_MOUSEMOVE);
      // Not queued: PeekMessageA makes one WM_MOUSEMOVE for the latest
      // position once nothing else is waiting, so a burst of motion
      // costs one message, not one per event.
      if (!IsWindow(w)) break;
      w->movePending = true;
      w->moveAt = PackXY(e.x, e.y);
      break;
    case K::ButtonDown:
    case K::ButtonUp: {
      bool down = e.kind == K::ButtonDown;
      UINT msg = 0;
      if (e.button == driver::Button::Left) msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      if (e.button == driver::Button::Right) msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      if (e.button == driver::Button::Middle) msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      if (down) SendSetCursor(w, msg);
      if (IsWindow(w)) Enqueue(w, msg, 0, PackXY(e.x, e.y));
      break;
    }
    case K::MouseEnter:
      w->mouseInside = true;
      SendSetCursor(w, WM_MOUSEMOVE);
      break;
    case K::MouseLeave: w->mouseInside = false; break;
    case K::Close: Enqueue(w, WM_CLOSE, 0, 0); break;
    case K::Resized: Enqueue(w, WM_SIZE, 0, PackXY(e.x, e.y)); break;
    case K::FocusGained: Enqueue(w, WM_SETFOCUS, 0, 0); break;
    case K::FocusLost: Enqueue(w, WM_KILLFOCUS, 0, 0); break;
    case K::Exposed: Enqueue(w, WM_PAINT, 0, 0); break;
    case K::Lost:
      // A window destroyed behind the program's back is closed as if its
      // close button had been pressed; nobody may draw into it meanwhile.
      if (w->lost) break;
      w->lost = true;
      ReleaseDrawers(w);
      Enqueue(w, WM_CLOSE, 0, 0);
      break;
    case K::CloseAll: break;
  }
}

// Turns the platform's pending events into messages.
void PumpEvents() {
  if (!S().videoOk) return;
  driver::Event e;
  while (driver::NextEvent(&e)) Handle(e);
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
    s.videoOk = driver::StartVideo();
  }
  return s.videoOk;
}

bool HasRealDisplay() { return EnsureVideo() && driver::RealDisplay(); }

void SetWindowsTakeOpenGl(bool openGl) { S().windowsTakeOpenGl = openGl; }

bool DesktopMode(DisplayMode* mode) { return EnsureVideo() && driver::ReadDesktopMode(mode); }

int RefreshRateOf(SDL_Window* window) { return driver::RefreshRate(driver::FromSdlWindow(window)); }

void MakeFullscreen(SDL_Window* window) { driver::MakeFullscreen(driver::FromSdlWindow(window)); }

std::string NoDisplayReason() {
  const bool video = EnsureVideo();
  if (HasRealDisplay()) return "";
  return driver::NoDisplayReason(video);
}

SDL_Window* SdlWindowOf(HWND hwnd) { return driver::SdlWindow(LiveNative(hwnd)); }

int AddReleaseHook(SDL_Window* window, std::function<void()> release) {
  Win32Window* w = window ? FindWindow(driver::FromSdlWindow(window)) : nullptr;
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

  driver::WindowLook look{};
  look.title = windowName ? windowName : "";
  look.x = x, look.y = y, look.width = width, look.height = height;
  look.resizable = (style & WS_THICKFRAME) != 0;
  look.framed = !(style & WS_POPUP) && (style & WS_CAPTION);
  // OpenGL-capable where the platform offers OpenGL, so that the device can
  // draw with it; not where the program said nothing will draw into it with
  // OpenGL (SetWindowsTakeOpenGl).
  look.openGl = !platform::win32::HasRealDisplay() || s.windowsTakeOpenGl;
  driver::Window* native = driver::MakeWindow(look);
  if (!native) return nullptr;

  auto w = std::make_unique<Win32Window>();
  w->native = native;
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
  driver::FreeWindow(hwnd->native);
  hwnd->native = nullptr;
  // Messages still queued for the window go nowhere.
  for (auto& m : S().queue)
    if (m.hwnd == hwnd) m.message = WM_NULL;
  return TRUE;
}

namespace {
driver::Showing ShowingOf(int cmdShow) {
  switch (cmdShow) {
    case SW_HIDE: return driver::Showing::Hidden;
    case SW_SHOWMAXIMIZED: return driver::Showing::Maximized;
    case SW_SHOWMINIMIZED: return driver::Showing::Minimized;
    case SW_RESTORE: return driver::Showing::Restored;
    default: return driver::Showing::Normal;
  }
}
}  // namespace

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  if (!IsWindow(hwnd)) return FALSE;
  BOOL wasVisible = IsWindowVisible(hwnd);
  // A window destroyed behind the program's back is left alone.
  if (!hwnd->lost) driver::Show(hwnd->native, ShowingOf(cmdShow));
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
  driver::ClientSize(hwnd->native, &w, &h);
  *rect = RECT{0, 0, w, h};
  return TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) return FALSE;
  State& s = S();
  PumpEvents();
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
  if (platform::win32::EnsureVideo()) driver::ShowPointer(cursor != nullptr);
  return previous;
}

int GetSystemMetrics(int index) {
  platform::win32::DisplayMode mode;
  if (!platform::win32::DesktopMode(&mode)) return 0;
  switch (index) {
    case SM_CXSCREEN: return mode.width;
    case SM_CYSCREEN: return mode.height;
    default: return 0;
  }
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const char* title = caption ? caption : "Error";
  std::fprintf(stderr, "%s: %s\n", title, text ? text : "");
  std::fflush(stderr);
  if (platform::win32::HasRealDisplay()) {
    driver::BoxIcon icon = driver::BoxIcon::Information;
    if ((type & 0xF0) == MB_ICONERROR) icon = driver::BoxIcon::Error;
    if ((type & 0xF0) == MB_ICONWARNING) icon = driver::BoxIcon::Warning;
    driver::ShowMessageBox(icon, title, text ? text : "", LiveNative(owner));
  }
  return IDOK;
}

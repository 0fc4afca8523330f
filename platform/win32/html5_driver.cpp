// The window layer's driver in the browser (driver.h), on emscripten's
// <emscripten/html5.h>: the program's one window is the page's canvas
// (Module.canvas). Keys come from the document, the pointer from the canvas;
// each is queued as a plain event until the window layer asks for it.
// Message boxes go to the page (Module.zorviMessageBox, when the page has
// one) and to stderr.
//
// The device layer takes windows as SDL windows; in the browser there is no
// SDL, and the handle it gets is this driver's window itself, never
// dereferenced, which only the browser's presenter uses (it draws into
// Module.canvas).
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/win32/driver.h"

namespace platform::win32::driver {

struct Window {
  int width = 0, height = 0;  // the size the program asked for
  bool shown = false;
};

namespace {

constexpr const char* kCanvas = "#canvas";

Window g_window;
bool g_made = false;
std::deque<Event> g_events;
double g_start = 0;

Key KeyOf(const char* code) {
  // KeyboardEvent.code names the key's place: "KeyA", "Digit7", "F5", ...
  if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && !code[4])
    return Key(int(Key::A) + (code[3] - 'A'));
  if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && !code[6])
    return Key(int(Key::Digit0) + (code[5] - '0'));
  if (code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
    char* end = nullptr;
    const long n = std::strtol(code + 1, &end, 10);
    if (!*end && n <= 12) return Key(int(Key::F1) + int(n) - 1);
  }
  struct Named {
    const char* code;
    Key key;
  };
  static const Named named[] = {
      {"Escape", Key::Escape},     {"Enter", Key::Return},       {"NumpadEnter", Key::Return},
      {"Space", Key::Space},       {"Backspace", Key::Backspace}, {"Tab", Key::Tab},
      {"ArrowLeft", Key::Left},    {"ArrowRight", Key::Right},   {"ArrowUp", Key::Up},
      {"ArrowDown", Key::Down},    {"PageUp", Key::PageUp},      {"PageDown", Key::PageDown},
      {"Home", Key::Home},         {"End", Key::End},            {"Insert", Key::Insert},
      {"Delete", Key::Delete},     {"Pause", Key::Pause},        {"CapsLock", Key::CapsLock},
      {"ShiftLeft", Key::Shift},   {"ShiftRight", Key::Shift},   {"ControlLeft", Key::Control},
      {"ControlRight", Key::Control}, {"AltLeft", Key::Alt},     {"AltRight", Key::Alt},
  };
  for (const Named& n : named)
    if (std::strcmp(code, n.code) == 0) return n.key;
  return Key::None;
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  const Key key = KeyOf(e->code);
  if (key == Key::None) return EM_FALSE;
  Event ev;
  ev.kind = type == EMSCRIPTEN_EVENT_KEYDOWN ? Event::Kind::KeyDown : Event::Kind::KeyUp;
  ev.window = &g_window;
  ev.key = key;
  ev.repeat = e->repeat;
  g_events.push_back(ev);
  // The page keeps its own keys (F for full screen, the browser's own).
  return key == Key::Escape ? EM_TRUE : EM_FALSE;
}

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void*) {
  Event ev;
  ev.window = &g_window;
  ev.x = int(e->targetX);
  ev.y = int(e->targetY);
  ev.button = e->button == 2 ? Button::Right : e->button == 1 ? Button::Middle : Button::Left;
  switch (type) {
    case EMSCRIPTEN_EVENT_MOUSEMOVE: ev.kind = Event::Kind::MouseMove; break;
    case EMSCRIPTEN_EVENT_MOUSEDOWN: ev.kind = Event::Kind::ButtonDown; break;
    case EMSCRIPTEN_EVENT_MOUSEUP: ev.kind = Event::Kind::ButtonUp; break;
    case EMSCRIPTEN_EVENT_MOUSEENTER: ev.kind = Event::Kind::MouseEnter; break;
    case EMSCRIPTEN_EVENT_MOUSELEAVE: ev.kind = Event::Kind::MouseLeave; break;
    default: return EM_FALSE;
  }
  g_events.push_back(ev);
  return EM_FALSE;
}

EM_JS(void, JsSetCursor, (int shown), {
  if (Module['canvas']) Module['canvas'].style.cursor = shown ? "auto" : "none";
});

EM_JS(void, JsMessageBox, (const char* title, const char* text), {
  const box = Module['zorviMessageBox'];
  if (box) box(UTF8ToString(title), UTF8ToString(text));
});

EM_JS(int, JsScreenWidth, (), { return screen.width; });
EM_JS(int, JsScreenHeight, (), { return screen.height; });
EM_JS(int, JsClientWidth, (), { return Module['canvas'] ? Module['canvas'].clientWidth : 0; });
EM_JS(int, JsClientHeight, (), { return Module['canvas'] ? Module['canvas'].clientHeight : 0; });

}  // namespace

bool StartVideo() {
  g_start = emscripten_get_now();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, OnKey);
  emscripten_set_mousemove_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  emscripten_set_mousedown_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  emscripten_set_mouseup_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  emscripten_set_mouseenter_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  emscripten_set_mouseleave_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  return true;
}

bool RealDisplay() { return true; }

std::string NoDisplayReason(bool) { return ""; }

uint32_t Ticks() { return uint32_t(emscripten_get_now() - g_start); }

bool ReadDesktopMode(DisplayMode* mode) {
  *mode = DisplayMode{JsScreenWidth(), JsScreenHeight(), 0, 32};
  return mode->width > 0 && mode->height > 0;
}

// The browser paces frames itself (animation frames) and does not say.
int RefreshRate(Window*) { return 0; }

void MakeFullscreen(Window*) { emscripten_request_fullscreen(kCanvas, EM_FALSE); }

// One window: the canvas. A second one while the first lives is refused.
Window* MakeWindow(const WindowLook& look) {
  if (g_made) return nullptr;
  g_made = true;
  g_window = Window{look.width, look.height, false};
  return &g_window;
}

void FreeWindow(Window* window) {
  if (window == &g_window) g_made = false;
}

void Show(Window* window, Showing showing) { window->shown = showing != Showing::Hidden; }

void ClientSize(Window*, int* width, int* height) {
  *width = JsClientWidth();
  *height = JsClientHeight();
}

bool NextEvent(Event* event) {
  if (g_events.empty()) return false;
  *event = g_events.front();
  g_events.pop_front();
  return true;
}

void ShowPointer(bool shown) { JsSetCursor(shown ? 1 : 0); }

void ShowMessageBox(BoxIcon, const char* title, const char* text, Window*) {
  std::fprintf(stderr, "%s: %s\n", title, text);
  JsMessageBox(title, text);
}

SDL_Window* SdlWindow(Window* window) { return reinterpret_cast<SDL_Window*>(window); }
Window* FromSdlWindow(SDL_Window* window) { return reinterpret_cast<Window*>(window); }

}  // namespace platform::win32::driver

// The main loop against queued messages: one message per pass, a frame on
// every pass, the quit retrieved once the queue is worked off.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/backends.h"

namespace {

std::stringstream* g_log = nullptr;

// Logs each dispatched message into the device trace, then hands it to the
// program's own window procedure.
LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_log) *g_log << "msg " << message << ' ' << wParam << '\n';
  return WndProc(hwnd, message, wParam, lParam);
}

struct PostedMessage {
  UINT message;
  WPARAM wParam;
};

struct LoopCase {
  const char* name;
  std::vector<PostedMessage> posted;
  bool postQuitFirst;
  // The log, one entry per line: "msg <id> <wParam>" for a dispatched
  // message, "frame" for a presented frame.
  std::vector<std::string> expected;
  bool windowDestroyed;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Condense(const std::string& trace) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("msg ", 0) == 0) out.push_back(line);
    if (line == "Present") out.push_back("frame");
  }
  return out;
}

// A headless device whose trace logs the frames, and a window whose
// procedure logs each message it gets into the same trace.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::d3d8::DeviceOptions options;
    options.trace = &log_;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device_), D3D_OK);
    demoApp.device = device_;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = LoggingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExA(&wc), 0);
    hwnd_ = CreateWindowExA(0, kClass, "test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr,
                            nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    g_log = &log_;
  }
  void TearDown() override {
    g_log = nullptr;
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    MSG rest;
    while (PeekMessageA(&rest, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnregisterClassA(kClass, GetModuleHandleA(nullptr));
    if (device_) device_->Release();
    demoApp.device = nullptr;
  }
  static constexpr const char* kClass = "main loop test";
  std::stringstream log_;
  IDirect3DDevice8* device_ = nullptr;
  HWND hwnd_ = nullptr;
};

class MainLoopTest : public LoopTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(MainLoopTest, OneMessagePerPassAndAFrameOnEveryPass) {
  const LoopCase& c = GetParam();
  if (c.postQuitFirst) PostQuitMessage(0);
  for (const PostedMessage& m : c.posted) ASSERT_TRUE(PostMessageA(hwnd_, m.message, m.wParam, 0));
  RunMainLoop();

  EXPECT_EQ(Condense(log_.str()), c.expected);
  EXPECT_EQ(IsWindow(hwnd_) == FALSE, c.windowDestroyed);
  // Nothing is left behind.
  MSG rest;
  EXPECT_FALSE(PeekMessageA(&rest, nullptr, 0, 0, PM_REMOVE));
}

// Mouse motion must not flood the queue, which the loop works off at one
// message a frame: a burst of motion before Escape costs one WM_MOUSEMOVE.
TEST_F(LoopTest, EscapeAfterABurstOfMotionEndsTheRunWithinAFewFrames) {
  const Uint32 id = SDL_GetWindowID(platform::win32::SdlWindowOf(hwnd_));
  for (int i = 0; i < 500; ++i) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = i % 64;
    motion.motion.y = i % 48;
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
  }
  SDL_Event escape{};
  escape.type = SDL_KEYDOWN;
  escape.key.windowID = id;
  escape.key.keysym.sym = SDLK_ESCAPE;
  ASSERT_EQ(SDL_PushEvent(&escape), 1);
  RunMainLoop();

  const std::vector<std::string> seen = Condense(log_.str());
  const std::string setCursor = "msg " + std::to_string(WM_SETCURSOR) + " ";
  std::vector<std::string> rest;
  for (const std::string& l : seen)
    if (l.rfind(setCursor, 0) != 0) rest.push_back(l);
  EXPECT_EQ(seen.size() - rest.size(), 500u) << "WM_SETCURSOR is sent for every motion";
  // Escape, then the one move for the latest position, then the quit.
  const std::vector<std::string> expected = {
      "msg " + std::to_string(WM_KEYDOWN) + " " + std::to_string(VK_ESCAPE), "frame",
      "msg " + std::to_string(WM_MOUSEMOVE) + " 0", "frame", "frame"};
  EXPECT_EQ(rest, expected);
}

// The pointer is hidden over the program's window: each mouse event over it
// sends WM_SETCURSOR, and what the window procedure does with it is what
// SDL ends up showing. The pointer starts shown, as another window or the
// desktop leaves it.
TEST_F(LoopTest, ThePointerIsHiddenOverTheWindow) {
  const Uint32 id = SDL_GetWindowID(platform::win32::SdlWindowOf(hwnd_));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = id;
  motion.motion.x = 10;
  motion.motion.y = 10;
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.windowID = id;
  press.button.button = SDL_BUTTON_LEFT;
  SDL_Event enter{};
  enter.type = SDL_WINDOWEVENT;
  enter.window.windowID = id;
  enter.window.event = SDL_WINDOWEVENT_ENTER;
  const struct {
    const char* what;
    SDL_Event event;
  } cases[] = {{"motion", motion}, {"button press", press}, {"entering the window", enter}};
  const std::string setCursor = "msg " + std::to_string(WM_SETCURSOR) + " ";
  for (const auto& c : cases) {
    log_.str("");
    SDL_ShowCursor(SDL_ENABLE);
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SDL_Event event = c.event;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    PostQuitMessage(0);
    RunMainLoop();
    EXPECT_NE(log_.str().find(setCursor), std::string::npos) << c.what << ": no WM_SETCURSOR";
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << c.what << " leaves the pointer shown";
    MSG rest;
    while (PeekMessageA(&rest, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
}

const std::string kKeyDown = "msg " + std::to_string(WM_KEYDOWN) + " ";
const std::string kEscape = kKeyDown + std::to_string(VK_ESCAPE);

INSTANTIATE_TEST_SUITE_P(
    Cases, MainLoopTest,
    ::testing::Values(
        // A quit already waiting: one pass retrieves it and still draws.
        LoopCase{"QuitOnly", {}, true, {"frame"}, false},
        // Escape posts the quit; the next pass retrieves it and draws too.
        LoopCase{"Escape", {{WM_KEYDOWN, VK_ESCAPE}}, false, {kEscape, "frame", "frame"}, false},
        // Other keys change nothing; each queued message costs one pass.
        LoopCase{"KeysThenEscape",
                 {{WM_KEYDOWN, 'A'}, {WM_KEYDOWN, VK_SPACE}, {WM_KEYDOWN, VK_ESCAPE}},
                 false,
                 {kKeyDown + "65", "frame", kKeyDown + "32", "frame", kEscape, "frame", "frame"},
                 false},
        // Messages queued after Escape are still worked off before the quit.
        LoopCase{"EscapeThenMore",
                 {{WM_KEYDOWN, VK_ESCAPE}, {WM_KEYDOWN, 'B'}},
                 false,
                 {kEscape, "frame", kKeyDown + "66", "frame", "frame"},
                 false},
        // Closing the window destroys it; the destruction posts the quit.
        LoopCase{"Close",
                 {{WM_CLOSE, 0}},
                 false,
                 {"msg " + std::to_string(WM_CLOSE) + " 0", "msg " + std::to_string(WM_DESTROY) + " 0",
                  "frame", "frame"},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

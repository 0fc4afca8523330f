// The Windows subset: placement, visibility, the queue and SDL events as messages.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "app/demo_app.h"
#include "platform/gl/gl.h"
#include "platform/soft/presenter.h"
#include "platform/win32/win32.h"

namespace {

// Each origin is (screen - window) / 2 in signed integers, so a screen smaller than the window
// gives a negative origin instead of wrapping. With `large` set on 800 x 600, x is (800 - 1024) /
// 2 = -112; on 1023 x 767, x is 383 / 2 = 191.
TEST(WindowPlacement, CentredWithTruncatingSignedArithmetic) {
  struct Case {
    int screenW, screenH;
    bool large;
    WindowPlacement expected;
  };
  const Case cases[] = {
      {1024, 768, false, {192, 144, 640, 480}},
      {800, 600, true, {-112, -84, 1024, 768}},
      {1023, 767, false, {191, 143, 640, 480}},
      {601, 401, false, {-19, -39, 640, 480}},  // -39.5 and -79/2 truncate toward zero
      {1920, 1080, false, {640, 300, 640, 480}},
  };
  for (const Case& c : cases) {
    WindowPlacement p = PlaceMainWindow(c.screenW, c.screenH, c.large);
    EXPECT_EQ(p.x, c.expected.x) << c.screenW << "x" << c.screenH;
    EXPECT_EQ(p.y, c.expected.y) << c.screenW << "x" << c.screenH;
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
  }
}

// Global because a window procedure is a plain callback with no room for test state. It holds what
// was delivered to RecordingProc, in order; a message that is only posted or peeked does not
// appear here.
std::vector<UINT> g_seen;

// Passes everything on to DefWindowProcA, since the tests that close the window rely on the
// default answer to WM_CLOSE to destroy it.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(message);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Gives each test a fresh, still hidden window and an empty g_seen. The class name, the message
// queue and g_seen outlive a single test, so SetUp and TearDown must leave all three as the next
// test expects them.
class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "win32 test";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    hwnd_ = CreateWindowExA(0, "win32 test", "title", WS_OVERLAPPEDWINDOW, 10, 20, 320, 240,
                            nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    // Creation calls the procedure before CreateWindowExA returns, so WM_CREATE is already
    // recorded. The exact comparison also fails if creation sends anything more.
    ASSERT_EQ(g_seen, std::vector<UINT>{WM_CREATE});
    g_seen.clear();
  }
  void TearDown() override {
    // Several tests destroy the window themselves, and a failed SetUp leaves the handle null.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    // The queue belongs to the thread, not to the window: a WM_QUIT left here would turn up in the
    // next test's first peek.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnregisterClassA("win32 test", GetModuleHandleA(nullptr));
  }
  HWND hwnd_ = nullptr;
};

TEST_F(Win32Test, ClassRegistrationIsChecked) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "win32 test";
  EXPECT_EQ(RegisterClassExA(&wc), 0) << "a class name registers once";
  // The size is wrong while the name is new, so a refusal cannot come from the duplicate name
  // checked above.
  wc.cbSize = 0;
  wc.lpszClassName = "other";
  EXPECT_EQ(RegisterClassExA(&wc), 0) << "cbSize must be the structure's size";
  EXPECT_EQ(CreateWindowExA(0, "no such class", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
}

TEST_F(Win32Test, WindowsStartHiddenUntilShown) {
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  SDL_Window* sdl = platform::win32::SdlWindowOf(hwnd_);
  ASSERT_NE(sdl, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "title");
  // ShowWindow returns whether the window was visible before, so false is the right result for a
  // first show. The flags combine as 1 | 3 = 3, the value of SW_SHOWMAXIMIZED.
  EXPECT_FALSE(ShowWindow(hwnd_, SW_SHOWNORMAL | SW_SHOWMAXIMIZED));
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
}

TEST_F(Win32Test, PopupWindowsHaveNoFrame) {
  HWND popup = CreateWindowExA(0, "win32 test", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(popup, nullptr);
  Uint32 flags = SDL_GetWindowFlags(platform::win32::SdlWindowOf(popup));
  EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
  // TearDown destroys only hwnd_, so a second window has to be destroyed here, before its class is
  // unregistered.
  DestroyWindow(popup);
}

TEST_F(Win32Test, PeekRemovesOneMessageAtATimeAndTheQuitLast) {
  PostMessageA(hwnd_, WM_KEYDOWN, 'A', 0);
  // Posted between the two key messages on purpose: the quit must still come out after both,
  // carrying 7 in wParam.
  PostQuitMessage(7);
  PostMessageA(hwnd_, WM_KEYUP, 'A', 0);
  MSG m{};
  // Without PM_REMOVE the message stays.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  std::vector<UINT> order;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) order.push_back(m.message);
  EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_QUIT}));
  // The peek that ended the loop found nothing, so m still holds the WM_QUIT before it. A quit
  // belongs to the thread and therefore names no window.
  EXPECT_EQ(m.wParam, WPARAM(7));
  EXPECT_EQ(m.hwnd, nullptr);
}

TEST_F(Win32Test, ClosingDestroysTheWindowAndSendsDestroy) {
  // SendMessageA runs the procedure directly, with no peek needed. WM_DESTROY arrives nested
  // inside the handling of WM_CLOSE, so both are recorded by the time the call returns.
  SendMessageA(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_EQ(platform::win32::SdlWindowOf(hwnd_), nullptr);
  // Messages for a destroyed window are dropped, not dispatched.
  EXPECT_FALSE(PostMessageA(hwnd_, WM_KEYDOWN, 'A', 0));
}

TEST_F(Win32Test, DrawersLetGoOnceAfterWmDestroyWhileTheSdlWindowExists) {
  SDL_Window* sdl = platform::win32::SdlWindowOf(hwnd_);
  // Taken while the window exists; afterwards the id can be looked up without dereferencing the
  // old pointer.
  const Uint32 id = SDL_GetWindowID(sdl);
  // A marker that the hook pushes into g_seen, so that one vector shows the hook's place relative
  // to WM_DESTROY.
  constexpr UINT kReleased = 0xFFFF;
  int calls = 0;
  bool windowThere = false;
  ASSERT_NE(platform::win32::AddReleaseHook(sdl,
                                            [&] {
                                              ++calls;
                                              windowThere = SDL_GetWindowFromID(id) == sdl;
                                              g_seen.push_back(kReleased);
                                            }),
            0);
  const int removed =
      platform::win32::AddReleaseHook(sdl, [&] { ADD_FAILURE() << "removed hook ran"; });
  platform::win32::RemoveReleaseHook(removed);
  DestroyWindow(hwnd_);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(windowThere);
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_DESTROY, kReleased}));
  EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
  EXPECT_EQ(platform::win32::AddReleaseHook(sdl, [] {}), 0) << "no window any more";
}

// The device keeps rendering until the loop sees the quit: the frames after
// a close present into a window that is gone, and must do nothing.
TEST_F(Win32Test, APresenterLetsGoOfItsRendererBeforeTheWindowIsFreed) {
  SDL_Window* sdl = platform::win32::SdlWindowOf(hwnd_);
  // Told, as the backend table tells it, whether it may use OpenGL.
  const bool openGl = !platform::d3d8::OpenGlOnlyOnProcessor();
  platform::d3d8::soft::WindowPresenter presenter(sdl, 4, 4, false, openGl);
  ASSERT_TRUE(presenter.Ok());
  // One value for each pixel of the 4 x 4 picture.
  const std::vector<uint32_t> pixels(16, 0xFF00FF00u);
  presenter.Present(pixels.data());
  EXPECT_TRUE(presenter.HasWindow());
  // Through a renderer, or where OpenGL only runs on the processor straight
  // into the window's pixels.
  EXPECT_EQ(SDL_GetRenderer(sdl) != nullptr, openGl);
  // Runs after the presenter's own hook, while the window still exists.
  bool rendererGone = false, released = false;
  platform::win32::AddReleaseHook(sdl, [&] {
    rendererGone = SDL_GetRenderer(sdl) == nullptr;
    released = !presenter.HasWindow();
  });
  DestroyWindow(hwnd_);
  // Without OpenGL there was no renderer to begin with, so this check only tells something when
  // openGl is true; the next one counts in both cases.
  EXPECT_TRUE(rendererGone);
  EXPECT_TRUE(released);
  EXPECT_FALSE(presenter.HasWindow());
  // No expectation follows: the test passes here if the call returns without touching the
  // destroyed window.
  presenter.Present(pixels.data());
}

TEST_F(Win32Test, SdlEventsBecomeMessages) {
  SDL_Window* sdl = platform::win32::SdlWindowOf(hwnd_);
  const Uint32 id = SDL_GetWindowID(sdl);
  struct Case {
    SDL_Keycode key;
    WPARAM vk;
  };
  // SDL names letter keys by their lower-case character and Windows by the upper-case one, so
  // SDLK_a (0x61) must become 'A' (0x41), while digits keep their value.
  const Case keys[] = {{SDLK_ESCAPE, VK_ESCAPE}, {SDLK_a, 'A'},    {SDLK_7, '7'},
                       {SDLK_SPACE, VK_SPACE},   {SDLK_F1, VK_F1}, {SDLK_LEFT, VK_LEFT}};
  for (const Case& c : keys) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.sym = c.key;
    SDL_PushEvent(&e);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(m.wParam, c.vk);
    EXPECT_EQ(m.hwnd, hwnd_);
  }

  // Motion: WM_SETCURSOR is sent at once, once per event; a single
  // WM_MOUSEMOVE, for the latest position, waits until nothing is queued.
  g_seen.clear();
  for (int i = 0; i < 3; ++i) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 5 + i;
    motion.motion.y = 6 + i;
    SDL_PushEvent(&motion);
  }
  // Pushed after the three motions, yet expected first, because the pending move gives way to
  // anything queued.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = id;
  key.key.keysym.sym = SDLK_b;
  SDL_PushEvent(&key);
  MSG m{};
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  // The three WM_SETCURSOR went straight to RecordingProc during the peek above, which is why they
  // are in g_seen and not in m.
  EXPECT_EQ(g_seen, std::vector<UINT>(3, WM_SETCURSOR));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_MOUSEMOVE);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(m.message, WM_MOUSEMOVE);
  EXPECT_EQ(m.hwnd, hwnd_);
  // The last motion has i = 2, so x = 7 goes in the low word and y = 8 in the high word.
  EXPECT_EQ(m.lParam, LPARAM((8 << 16) | 7));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "one move for the whole burst";

  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = id;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&close);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_CLOSE);
  // The close event only queues WM_CLOSE; the window lives until this dispatch takes the message
  // to RecordingProc and on to the default handling.
  DispatchMessageA(&m);
  EXPECT_FALSE(IsWindow(hwnd_));
}

TEST_F(Win32Test, WindowProcedureEndsTheRunOnEscapeAndDestroyOnly) {
  struct Case {
    UINT message;
    WPARAM wParam;
    bool quits;
  };
  const Case cases[] = {{WM_KEYDOWN, VK_ESCAPE, true}, {WM_KEYDOWN, 'Q', false},
                        {WM_KEYUP, VK_ESCAPE, false},  {WM_LBUTTONDOWN, 0, false},
                        {WM_SETCURSOR, 0, false},      {WM_DESTROY, 0, true}};
  for (const Case& c : cases) {
    // Called directly, while the window's own procedure stays RecordingProc. Passing WM_DESTROY
    // this way does not destroy hwnd_, so all the cases can share it.
    WndProc(hwnd_, c.message, c.wParam, 0);
    MSG m{};
    // Removes the message as well as testing it, so that one case's quit is not counted for the
    // next.
    bool quit = PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && m.message == WM_QUIT;
    EXPECT_EQ(quit, c.quits) << std::hex << c.message << " " << c.wParam;
  }
}

}  // namespace

// The gl device in a real window (run on an X server: see CMakeLists.txt):
// made by IDirect3D8::CreateDevice as the program makes it, drawing into its
// back buffer and presenting; and rendering at the window's own size with
// ZORVI_RESOLUTION=window, pre-transformed positions scaled from 640x480.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/demo_app.h"
#include "platform/d3d8/backends.h"
#include "platform/d3d8/device.h"
#include "platform/gl/gl.h"
#include "platform/win32/win32.h"

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct TL {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// The window class of the tests' windows, registered once.
const char* TestClass() {
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "gl window test";
    return RegisterClassExA(&wc) != 0;
  }();
  return registered ? "gl window test" : nullptr;
}

// A window of the given client size with a device made by the program's
// InitDirect3D.
class WindowDevice {
 public:
  WindowDevice(int width, int height) {
    window_ = CreateWindowExA(0, TestClass(), "gl", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (!window_) return;
    ShowWindow(window_, SW_SHOW);
    // The program's own device creation.
    mainWindow = window_;
    result_ = InitDirect3D();
    device_ = demoApp.device;
    d3d_ = demoApp.d3d;
    demoApp.device = nullptr;
    demoApp.d3d = nullptr;
  }
  ~WindowDevice() {
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    if (window_) DestroyWindow(window_);
  }

  int Result() const { return result_; }
  std::string Renderer() {
    auto* d = dynamic_cast<platform::d3d8::Device*>(device_);
    return d ? d->GetBackend().Renderer() : "";
  }

  // Clears to `clear`, draws a quad, presents and reads the back buffer.
  std::vector<uint32_t> Frame(uint32_t clear, float x0, float y0, float x1, float y1, uint32_t color, UINT* w,
                              UINT* h) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    device_->BeginScene();
    TL q[4] = {{x0, y0, 1, 1, color, 0, 0}, {x1, y0, 1, 1, color, 0, 0}, {x0, y1, 1, 1, color, 0, 0},
               {x1, y1, 1, 1, color, 0, 0}};
    device_->SetVertexShader(0x144);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TL));
    device_->EndScene();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    std::vector<uint32_t> px;
    EXPECT_TRUE(platform::d3d8::ReadBackBuffer(device_, px, *w, *h));
    return px;
  }

 private:
  HWND window_ = nullptr;
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
  int result_ = 1;
};

TEST(GlWindow, DrawsPresentsAndReadsBack) {
  setenv("ZORVI_DEVICE", "gl", 1);
  unsetenv("ZORVI_RESOLUTION");
  WindowDevice w(800, 600);  // stretched: the back buffer stays 640x480
  ASSERT_EQ(w.Result(), 0);
  EXPECT_NE(w.Renderer(), "");
  for (int frame = 0; frame < 3; ++frame) {
    UINT width = 0, height = 0;
    const std::vector<uint32_t> px = w.Frame(0x00102030, 100, 50, 200, 150, 0x00C08040, &width, &height);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    EXPECT_EQ(px[50 * 640 + 100], 0xFFC08040u);
    EXPECT_EQ(px[149 * 640 + 199], 0xFFC08040u);
    EXPECT_EQ(px[150 * 640 + 200], 0xFF102030u);
  }
}

TEST(GlWindow, RendersAtTheWindowsResolution) {
  setenv("ZORVI_DEVICE", "gl", 1);
  setenv("ZORVI_RESOLUTION", "window", 1);
  WindowDevice w(800, 600);
  unsetenv("ZORVI_RESOLUTION");
  ASSERT_EQ(w.Result(), 0);
  UINT width = 0, height = 0;
  // 320x240 of the back buffer is 400x300 of the window.
  const std::vector<uint32_t> px = w.Frame(0x00102030, 0, 0, 320, 240, 0x00C08040, &width, &height);
  ASSERT_EQ(width, 800u);
  ASSERT_EQ(height, 600u);
  EXPECT_EQ(px[0], 0xFFC08040u);
  EXPECT_EQ(px[299 * 800 + 399], 0xFFC08040u);
  EXPECT_EQ(px[300 * 800 + 399], 0xFF102030u);
  EXPECT_EQ(px[299 * 800 + 400], 0xFF102030u);
  EXPECT_EQ(px[599 * 800 + 799], 0xFF102030u);
}

// What the program's entry tells the window layer before WinMain: windows
// that can take OpenGL for the gl device, and for the reference device only
// where OpenGL runs on a graphics processor (its presenter may then use it);
// plain windows otherwise, which load no OpenGL driver into the process.
TEST(GlWindow, WindowsTakeOpenGlOnlyWhenTheDeviceMayUseIt) {
  ASSERT_NE(TestClass(), nullptr);
  for (bool openGl : {false, true}) {
    platform::win32::SetWindowsTakeOpenGl(openGl);
    HWND w = CreateWindowExA(0, TestClass(), "kind", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    SDL_Window* sdl = platform::win32::SdlWindowOf(w);
    ASSERT_NE(sdl, nullptr);
    EXPECT_EQ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) != 0, openGl) << openGl;
    DestroyWindow(w);
  }
  platform::win32::SetWindowsTakeOpenGl(true);

  EXPECT_TRUE(platform::d3d8::WindowNeedsOpenGl("gl"));
  const bool onlyOnProcessor = platform::d3d8::OpenGlOnlyOnProcessor();
  EXPECT_EQ(platform::d3d8::WindowNeedsOpenGl("soft"), !onlyOnProcessor);
  EXPECT_EQ(platform::d3d8::WindowNeedsOpenGl("auto"), !onlyOnProcessor);
}

}  // namespace

// Which device is made, and the one line that says which and why: forced
// soft, forced gl where no OpenGL context can be made (an error that says
// why), the automatic choice, unknown names, the recording wrapper.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/backends.h"
#include "platform/gl/gl.h"

namespace {

TEST(DeviceChoice, NamesTheDeviceItMakesOrWhyNot) {
  struct Case {
    const char* name;
    const char* made;  // null: none
    const char* message;
  } cases[] = {
      {"soft", "soft", "soft, the reference device, as asked"},
      {"bogus", nullptr, "unknown device \"bogus\" (soft, gl, auto)"},
      {"Soft", nullptr, "unknown device \"Soft\" (soft, gl, auto)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::d3d8::BackendChoice choice =
        platform::d3d8::ChooseBackend(c.name, platform::d3d8::BackendConfig{});
    EXPECT_EQ(choice.backend != nullptr, c.made != nullptr);
    EXPECT_EQ(choice.name, c.made ? c.made : "");
    EXPECT_EQ(choice.message, c.message);
  }
}

// A window of SDL's dummy video driver has no OpenGL: gl asked for is an
// error naming the reason, the automatic choice falls back with it.
TEST(DeviceChoice, WindowWithoutOpenGl) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");
  SDL_Window* window = SDL_CreateWindow("choice", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  platform::d3d8::BackendConfig config;
  config.window = window;
  {
    platform::d3d8::BackendChoice gl = platform::d3d8::ChooseBackend("gl", config);
    EXPECT_EQ(gl.backend, nullptr);
    EXPECT_EQ(gl.message, "gl was asked for, but it cannot be made: the window has no OpenGL support "
                          "(SDL video driver dummy)");
  }
  {
    platform::d3d8::BackendChoice automatic = platform::d3d8::ChooseBackend("auto", config);
    EXPECT_NE(automatic.backend, nullptr);
    EXPECT_EQ(automatic.name, "soft");
    EXPECT_EQ(automatic.message, "soft, the reference device: no OpenGL 3.3 context: the window has no "
                                 "OpenGL support (SDL video driver dummy)");
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Headless: gl where a context can be made on a renderer that is not a
// software rasterizer, otherwise the reference device, saying which applies.
TEST(DeviceChoice, AutomaticChoiceFollowsTheRenderer) {
  std::string why;
  std::unique_ptr<platform::d3d8::Backend> probe =
      platform::d3d8::CreateGlBackend(platform::d3d8::BackendConfig{}, &why);
  const std::string renderer = probe ? probe->Renderer() : "";
  probe.reset();
  platform::d3d8::BackendChoice c =
      platform::d3d8::ChooseBackend("auto", platform::d3d8::BackendConfig{});
  ASSERT_NE(c.backend, nullptr) << c.message;
  std::printf("[ auto ] %s\n", c.message.c_str());
  if (renderer.empty()) {
    EXPECT_EQ(c.name, "soft");
    EXPECT_EQ(c.message, "soft, the reference device: no OpenGL 3.3 context: " + why);
  } else if (platform::d3d8::IsSoftwareRenderer(renderer)) {
    EXPECT_EQ(c.name, "soft");
    EXPECT_EQ(c.message, "soft, the reference device: the only OpenGL renderer, " + renderer +
                             ", rasterizes on the processor and is slower (ask for gl to use it anyway)");
  } else {
    EXPECT_EQ(c.name, "gl");
    EXPECT_EQ(c.message, "gl, OpenGL on " + renderer);
  }
  // Asked for by name, gl is made whatever renders it.
  platform::d3d8::BackendChoice gl =
      platform::d3d8::ChooseBackend("gl", platform::d3d8::BackendConfig{});
  if (renderer.empty()) {
    EXPECT_EQ(gl.message, "gl was asked for, but it cannot be made: " + why);
  } else {
    EXPECT_EQ(gl.name, "gl");
    EXPECT_EQ(gl.message, "gl, OpenGL on " + renderer + ", as asked");
  }
}

TEST(DeviceChoice, SoftwareRenderersAreKnownByName) {
  struct Case {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"SwiftShader Device (Subzero)", true},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::d3d8::IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

TEST(DeviceChoice, RecordingBackendGoesInFrontOfTheChoice) {
  std::ostringstream trace;
  platform::d3d8::BackendChoice c =
      platform::d3d8::ChooseBackend("soft", platform::d3d8::BackendConfig{}, &trace);
  ASSERT_NE(c.backend, nullptr);
  const D3DRECT all{0, 0, 640, 480};
  c.backend->Clear(std::span<const D3DRECT>(&all, 1), D3DCLEAR_TARGET, 0x00336699, 1.0f, 0);
  c.backend->Present();
  EXPECT_EQ(trace.str(), "Clear 1 0x00336699 1 0\nPresent\n");
  std::vector<uint32_t> px;
  UINT w = 0, h = 0;
  ASSERT_TRUE(c.backend->ReadBackBuffer(px, w, h));
  EXPECT_EQ(px[0], 0xFF336699u);
}

// The replay tool where no EGL driver can be loaded: asked for gl, it stops
// with the reason.
TEST(DeviceChoice, ReplayToolSaysWhyGlIsMissing) {
  const std::string dir = ZORVI_BINARY_DIR;
  const std::string trace = dir + "/gl_choice.trace", err = dir + "/gl_choice.err";
  {
    std::ofstream f(trace);
    f << "Clear 1 0 1 0\nPresent\n";
  }
  const std::string env = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent LIBGL_DRIVERS_PATH=/nonexistent ";
  const int status = std::system((env + dir + "/tools/replay/zorvi-replay --device gl " + trace + " 2>" + err).c_str());
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(trace.c_str());
  std::remove(err.c_str());
  if (status == 0) GTEST_SKIP() << "EGL still works with its drivers hidden here";
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(text.find("zorvi-replay: gl was asked for, but it cannot be made: "), std::string::npos) << text;
}

}  // namespace

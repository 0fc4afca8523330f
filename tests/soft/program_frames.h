// The program's own frames for tests: DemoApp set up on a headless reference
// device that writes every call to a trace, then one frame rendered at each
// music time asked for (the stepped clock set to it, as the capture tool
// does), with the device state the earlier frames left.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <vector>

#include "app/demo_app.h"
#include "platform/d3d8/device.h"
#include "platform/sound/clock.h"
#include "platform/sound/sound.h"
#include "platform/d3d8/backends.h"

namespace softtest {

// `after(device)` runs after each frame (it ends with Present). The program's
// data is read from the build folder, which becomes the working directory.
inline void RunProgramFrames(std::ostream& trace, const std::vector<int>& milliseconds,
                             const std::function<void(IDirect3DDevice8*)>& after) {
  ASSERT_EQ(::setenv("SDL_VIDEODRIVER", "dummy", 0), 0);
  ASSERT_EQ(::chdir(ZORVI_BINARY_DIR), 0);
  IDirect3DDevice8* d = nullptr;
  platform::d3d8::DeviceOptions o;
  o.trace = &trace;
  ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(o, &d), D3D_OK);
  demoApp.device = d;
  demoApp.InitScene();
  for (int ms : milliseconds) {
    platform::sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
    platform::sound::Step(platform::sound::FramesForMilliseconds(ms));
    demoApp.RenderFrame();
    after(d);
  }
  demoApp.device = nullptr;
  d->Release();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  platform::sound::Shutdown();
}

}  // namespace softtest

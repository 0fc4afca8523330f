// Runs the program's own frame code on a recording device and keeps what it
// did: the text trace of every call (the recording backend) and, behind it,
// each draw with the complete device state it was made under and a copy of
// its vertices. Tests drive whole frames through the music clock or one
// block at a chosen scene time, and read the draws back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "effects/screen_quad.h"
#include "platform/d3d8/capture_backend.h"
#include "platform/d3d8/device.h"
#include "platform/sound/clock.h"
#include "platform/sound/sound.h"
#include "tests/timeline/quit_waiting.h"
#include "timeline/frame.h"

namespace framelog {

// A draw as the device received it, with readers for the quads.
struct LoggedDraw : platform::d3d8::CapturedDraw {
  LoggedDraw(platform::d3d8::CapturedDraw d) : platform::d3d8::CapturedDraw(std::move(d)) {}
  bool Indexed() const { return !indices.empty(); }
  // The vertices as the 28-byte screen vertex; only for format 0x144.
  std::vector<ScreenVertex> Screen() const {
    std::vector<ScreenVertex> out(vertexCount);
    for (UINT i = 0; i < vertexCount; ++i)
      std::memcpy(&out[i], vertices.data() + size_t(i) * stride, sizeof(ScreenVertex));
    return out;
  }
  // Additive, opaque or alpha, as the presets and blend switch leave it.
  std::string Blend() const {
    const bool on = Rs(D3DRS_ALPHABLENDENABLE) != 0;
    if (Rs(D3DRS_SRCBLEND) == D3DBLEND_SRCALPHA && Rs(D3DRS_DESTBLEND) == D3DBLEND_INVSRCALPHA &&
        Ts(D3DTSS_COLOROP) == D3DTOP_SELECTARG1)
      return on ? "alpha" : "alpha-preset-off";
    if (Rs(D3DRS_SRCBLEND) == D3DBLEND_ONE && Rs(D3DRS_DESTBLEND) == D3DBLEND_ONE &&
        Ts(D3DTSS_COLOROP) == D3DTOP_MODULATE && Ts(D3DTSS_ALPHAOP) == D3DTOP_DISABLE)
      return on ? "additive" : "opaque";
    return "other";
  }
};

struct Frame {
  std::vector<LoggedDraw> draws;
  std::vector<std::string> calls;  // trace lines without vertex, index or texture data
  bool quit = false;
  float sceneTimeAfter = 0.0f;

  // Draws whose texture file name ends in `name` ("alku.bmp").
  std::vector<const LoggedDraw*> With(const std::string& name) const {
    std::vector<const LoggedDraw*> out;
    for (const LoggedDraw& d : draws)
      if (d.texture.size() >= name.size() &&
          d.texture.compare(d.texture.size() - name.size(), name.size(), name) == 0)
        out.push_back(&d);
    return out;
  }
  // The texture names of the draws in order, "-" for none: "torus1.bmp alku.bmp".
  std::string Layers() const {
    std::string s;
    for (const LoggedDraw& d : draws) {
      if (!s.empty()) s += ' ';
      const size_t slash = d.texture.rfind('/');
      s += d.texture.empty() ? "-" : d.texture.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    return s;
  }
};

// Makes `device` the program's device, set up as the program does it, with
// its data from the build folder; and takes it away again.
inline void StartDemo(IDirect3DDevice8* device) {
  ASSERT_EQ(::chdir(ZORVI_BINARY_DIR), 0);
  demoApp.device = device;
  demoApp.InitScene();
}
inline void EndDemo(IDirect3DDevice8*& device) {
  QuitWaiting();
  demoApp.device = nullptr;
  device->Release();
  device = nullptr;
  platform::sound::Shutdown();
}

// One recording device for the whole test program, set up as the program
// sets itself up (textures and meshes from the build's data folder).
class DemoFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::d3d8::BackendConfig config;
    device_ = new platform::d3d8::Device(
        config, platform::d3d8::CreateRecordingBackend(
                    trace_, std::make_unique<platform::d3d8::CaptureBackend>(&captured_), config));
    StartDemo(device_);
    platform::sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
    Take();
  }
  static void TearDownTestSuite() { EndDemo(device_); }

  // A whole frame at a clock reading of `ms` milliseconds.
  static Frame AtMs(int ms) {
    platform::sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
    platform::sound::Step(platform::sound::FramesForMilliseconds(ms));
    Take();
    demoApp.RenderFrame();
    Frame f = Take();
    f.quit = QuitWaiting();
    return f;
  }
  // The opening block alone, entered with scene time s.
  static Frame Opening(float s) {
    return Block([s] {
      demoApp.time = s;
      RunOpeningSequence();
    });
  }
  // The main block and the closing overlays alone, at music time t (as the
  // director runs them on a frame that is not past 257.5 s).
  static Frame Main(float t) {
    return Block([t] {
      demoApp.time = t;
      RunMainSequence(t);
      RunClosingOverlays(t);
    });
  }
  template <typename F>
  static Frame Block(F run) {
    device_->BeginScene();
    Take();
    run();
    Frame f = Take();
    device_->EndScene();
    Take();
    return f;
  }

  static Frame Take() {
    Frame f;
    for (platform::d3d8::CapturedDraw& d : captured_) f.draws.emplace_back(std::move(d));
    captured_.clear();
    std::istringstream in(trace_.str());
    for (std::string line; std::getline(in, line);)
      // Texture lines define a texture where the trace first uses it: they
      // are the trace's, not calls of the frame.
      if (line.rfind("v ", 0) != 0 && line.rfind("i ", 0) != 0 && line.rfind("x ", 0) != 0 &&
          line.rfind("Texture ", 0) != 0)
        f.calls.push_back(line);
    trace_.str("");
    f.sceneTimeAfter = demoApp.time;
    return f;
  }

  static inline std::stringstream trace_;
  static inline std::vector<platform::d3d8::CapturedDraw> captured_;
  static inline IDirect3DDevice8* device_ = nullptr;
};

}  // namespace framelog

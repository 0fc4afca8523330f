// What the page calls besides main(): the exact mode, the frame that a run
// at a given frame rate shows at a given moment, made as the capture tool
// makes it (the music clock stepped frame by frame from 0, every frame run,
// no sound) and handed over as PNG bytes, the same bytes the capture tool
// writes for that frame; and, while the demo plays, the music clock it runs
// on; and the bench, the whole run on the stepped clock with no output.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "music/music_player.h"
#include "platform/d3d8/backends.h"
#include "platform/d3d8/device.h"
#include "platform/sound/clock.h"
#include "tools/capture/frame_time.h"
#include "tools/capture/options.h"
#include "tools/common/png.h"

namespace {

std::vector<uint8_t> g_png;
std::string g_message;

int Fail(const std::string& why) {
  g_message = why;
  std::fprintf(stderr, "zorvi: %s\n", why.c_str());
  return 1;
}

// The program on a headless device of its own (one thread) with the music
// clock stepped by hand, as the capture tool starts it.
bool StartStepped(const char* fps, const char* device, tools::capture::FrameRate* rate,
                  IDirect3DDevice8** d) {
  std::string why;
  if (!tools::capture::ParseFrameRate(fps, rate, &why)) {
    Fail(std::string("fps=") + fps + ": " + why);
    return false;
  }
  platform::d3d8::DeviceOptions options;
  options.backend = device;
  options.threads = 1;
  std::string line;
  if (FAILED(platform::d3d8::CreateHeadlessDevice(options, d, &line)) || !*d) {
    Fail(line);
    return false;
  }
  std::fprintf(stderr, "device: %s\n", line.c_str());
  platform::sound::UseSteppedClock(44100);
  demoApp.device = *d;
  ReportMissingContent("data");
  demoApp.InitScene();
  musicPlayer.Start();
  return true;
}

// Frames 0 to `last` at `rate`, each at its clock reading.
void RunFrames(int64_t last, const tools::capture::FrameRate& rate) {
  for (int64_t k = 0; k <= last; ++k) {
    platform::sound::SetSteppedMilliseconds(tools::capture::FrameMilliseconds(k, rate));
    demoApp.RenderFrame();
  }
}

}  // namespace

extern "C" {

// Renders the frame shown at `at` seconds (a decimal, read exactly) by a run
// at `fps` frames per second ("60", "30000/1001") on `device` ("soft", "gl",
// "auto"). 0 when it is ready (zorvi_png, zorvi_png_size), 1 with the
// reason in zorvi_message otherwise. Runs once per page.
EMSCRIPTEN_KEEPALIVE int zorvi_exact(const char* at, const char* fps, const char* device) {
  using namespace tools::capture;
  Seconds t;
  if (!ParseSeconds(at, &t)) return Fail(std::string("at=") + at + ": not a time in seconds");
  FrameRate rate;
  IDirect3DDevice8* d = nullptr;
  if (!StartStepped(fps, device, &rate, &d)) return 1;
  RunFrames(FrameShownAt(t, rate), rate);
  std::vector<uint32_t> pixels;
  UINT w = 0, h = 0;
  if (!platform::d3d8::ReadBackBuffer(d, pixels, w, h)) return Fail("cannot read the back buffer");
  g_png = tools::common::EncodePng(pixels, w, h);
  return g_png.empty() ? Fail("cannot encode the frame") : 0;
}

// The whole run (to 261.5 s) at `fps` on `device`, nothing written: frames
// per second of the run, or 0 with the reason in zorvi_message.
EMSCRIPTEN_KEEPALIVE double zorvi_bench(const char* fps, const char* device) {
  tools::capture::FrameRate rate;
  IDirect3DDevice8* d = nullptr;
  const double start = emscripten_get_now();
  if (!StartStepped(fps, device, &rate, &d)) return 0;
  const int64_t frames = tools::capture::FirstFrameFrom(tools::capture::kRunEnd, rate);
  RunFrames(frames - 1, rate);
  return double(frames) * 1000.0 / (emscripten_get_now() - start);
}

EMSCRIPTEN_KEEPALIVE const uint8_t* zorvi_png() { return g_png.data(); }
EMSCRIPTEN_KEEPALIVE int zorvi_png_size() { return int(g_png.size()); }
EMSCRIPTEN_KEEPALIVE const char* zorvi_message() { return g_message.c_str(); }

// The music time the demo's frames are made at, in milliseconds.
EMSCRIPTEN_KEEPALIVE int zorvi_clock_ms() { return FMUSIC_GetTime(musicPlayer.module); }

}  // extern "C"

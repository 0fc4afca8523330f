// Whole pictures of the gl device against the reference device, as PSNR
// over every pixel: synthetic frames like the demo's (full-screen textured
// additive layers, a tunnel-like triangle list with grey vertex colours, a
// perspective mesh with camera-space-normal texture coordinates), and the
// program's own frames at moments of its timeline. Each trace is recorded on
// the reference device and replayed on both; the worst frame is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bench/soft/soft_frames.h"
#include "tests/gl/device_compare.h"
#include "tests/soft/program_frames.h"
#include "platform/d3d8/backends.h"

namespace {

constexpr double kMinPsnr = 40.0;

// Every frame of every trace at kMinPsnr or better; `names` names the
// frames in order over all traces. The worst one is printed.
void ExpectClose(const std::vector<std::string>& traces, const char* what, const std::vector<std::string>& names) {
  std::vector<devcompare::FrameDiff> frames;
  for (const std::string& trace : traces) {
    const devcompare::TraceDiff t = devcompare::CompareOnDevices(trace, 640, 480, 255, 0);
    ASSERT_EQ(t.error, "");
    frames.insert(frames.end(), t.frames.begin(), t.frames.end());
  }
  ASSERT_EQ(frames.size(), names.size());
  size_t worst = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    std::printf("[ PSNR ] %s, %s: %.1f dB, max channel difference %d\n", what, names[f].c_str(), frames[f].psnr,
                frames[f].maxChannel);
    EXPECT_GE(frames[f].psnr, kMinPsnr) << names[f] << ": " << devcompare::Describe(frames[f]);
    if (frames[f].psnr < frames[worst].psnr) worst = f;
  }
  std::printf("[ PSNR ] %s: worst frame %s, %.1f dB\n", what, names[worst].c_str(), frames[worst].psnr);
}

TEST(GlAgainstReferencePsnr, DemoLikeFrames) {
  SKIP_WITHOUT_GL();
  using namespace softbench;
  const struct {
    const char* name;
    SceneSpec (*make)();
  } scenes[] = {
      {"additive quad", QuadScene}, {"layers", LayersScene}, {"tunnel", TunnelScene}, {"torus", TorusScene}};
  std::vector<std::string> traces, names;
  for (const auto& s : scenes) {
    std::ostringstream trace;
    const SceneSpec scene = s.make();
    {
      SceneRenderer r(platform::d3d8::DeviceOptions{"soft", 0, &trace}, scene);
      ASSERT_TRUE(r.Ok());
      r.Frame(scene, true);
    }
    traces.push_back(trace.str());
    names.push_back(s.name);
  }
  ExpectClose(traces, "demo-like frames", names);
}

TEST(GlAgainstReferencePsnr, ProgramMoments) {
  SKIP_WITHOUT_GL();
  std::stringstream trace;
  std::vector<int> moments;
  std::vector<std::string> names;
  // Every six seconds over the whole run.
  for (int ms = 3000; ms < 261000; ms += 6000) {
    moments.push_back(ms);
    names.push_back("t = " + std::to_string(ms / 1000) + " s");
  }
  softtest::RunProgramFrames(trace, moments, [](IDirect3DDevice8*) {});
  ASSERT_NE(trace.str().find("\nDraw"), std::string::npos)
      << "the program's frames draw nothing: there is nothing to compare";
  ExpectClose({trace.str()}, "program", names);
}

}  // namespace

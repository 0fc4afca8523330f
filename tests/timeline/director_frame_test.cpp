// Whole frames of the program at chosen music times, on the recording
// backend: the black frames of the schedule, the quit, the return value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "tests/timeline/quit_waiting.h"
#include "platform/d3d8/device.h"
#include "platform/sound/clock.h"
#include "platform/sound/sound.h"
#include "platform/d3d8/backends.h"

namespace {

struct Frame {
  int result;
  bool quit;
  int draws;
  std::vector<std::string> lines;
};

class DirectorFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The program's data lives beside it in the build folder.
    ASSERT_EQ(::chdir(ZORVI_BINARY_DIR), 0);
    platform::d3d8::DeviceOptions options;
    options.trace = &trace_;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device_), D3D_OK);
    demoApp.device = device_;
    demoApp.InitScene();
    platform::sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
  }
  static void TearDownTestSuite() {
    QuitWaiting();
    demoApp.device = nullptr;
    device_->Release();
    device_ = nullptr;
    platform::sound::Shutdown();
  }
  void SetUp() override { QuitWaiting(); }

  static Frame At(int ms) {
    platform::sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
    platform::sound::Step(platform::sound::FramesForMilliseconds(ms));
    trace_.str("");
    Frame f;
    f.result = demoApp.RenderFrame();
    f.quit = QuitWaiting();
    f.draws = 0;
    std::istringstream in(trace_.str());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Draw", 0) == 0) ++f.draws;
      // Vertex and index lines belong to their draw.
      if (line.rfind("v ", 0) != 0 && line.rfind("i ", 0) != 0) f.lines.push_back(line);
    }
    return f;
  }

  static inline std::stringstream trace_;
  static inline IDirect3DDevice8* device_ = nullptr;
};

TEST_F(DirectorFrames, TheBlackMomentsOfTheScheduleDrawNothing) {
  // 97000 ms is not among them: it reads as t = 97.0000076, L = 1.9e-5 > 0,
  // and the tunnel draws (t = 97 exactly is black: the main-sequence tests).
  EXPECT_GT(At(97000).draws, 0);
  for (int ms : {94000, 145000, 257500, 259000, 260999, 261000, 300000}) {
    const Frame f = At(ms);
    EXPECT_EQ(f.result, 0) << ms << " ms";
    EXPECT_EQ(f.draws, 0) << ms << " ms";
    ASSERT_FALSE(f.lines.empty());
    EXPECT_EQ(f.lines.front(), "Clear 3 0x00000000 1 0") << ms << " ms";
    EXPECT_EQ(f.lines.back(), "Present") << ms << " ms";
  }
}

TEST_F(DirectorFrames, TheQuitIsPostedFrom261SecondsOn) {
  struct Case {
    int ms;
    bool quit;
  } cases[] = {{0, false},      {94000, false},  {97000, false},  {257499, false},
               {257500, false}, {260999, false}, {261000, true},  {261001, true},
               {500000, true}};
  for (const Case& c : cases) {
    const Frame f = At(c.ms);
    EXPECT_EQ(f.quit, c.quit) << c.ms << " ms";
    EXPECT_EQ(f.result, 0) << c.ms << " ms";
    EXPECT_EQ(f.lines.back(), "Present") << c.ms << " ms";
  }
}

// Whatever the blocks of a moment draw, the frame around them is one
// cleared scene, ended and presented once, with nothing after the present.
TEST_F(DirectorFrames, EveryFrameIsOneClearedScenePresentedOnce) {
  std::vector<int> moments;
  for (int ms = 0; ms <= 262000; ms += 500) moments.push_back(ms);
  for (int ms : {93999, 94001, 94500, 95000, 96999, 97001, 144999, 145001, 207999, 208000})
    moments.push_back(ms);
  for (int ms : moments) {
    const Frame f = At(ms);
    ASSERT_GE(f.lines.size(), 4u) << ms << " ms";
    EXPECT_EQ(f.lines[0], "Clear 3 0x00000000 1 0") << ms << " ms";
    EXPECT_EQ(f.lines[1], "BeginScene") << ms << " ms";
    EXPECT_EQ(f.lines[f.lines.size() - 2], "EndScene") << ms << " ms";
    EXPECT_EQ(f.lines.back(), "Present") << ms << " ms";
    for (const char* once : {"BeginScene", "EndScene", "Present"})
      EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), once), 1) << once << " at " << ms << " ms";
  }
}

// The scenes themselves. A block that draws nothing in its middle fails on
// its own line, before its bounds are looked at.
TEST_F(DirectorFrames, TheLastSceneEndsAt257Point5) {
  ASSERT_GT(At(100000).draws, 0) << "the main sequence draws nothing at 100 s";
  EXPECT_GT(At(257499).draws, 0);
  EXPECT_EQ(At(257500).draws, 0);
}

TEST_F(DirectorFrames, AtTheStartOnlyTheOpeningDraws) {
  ASSERT_GT(At(50000).draws, 0) << "the opening draws nothing at 50 s";
  EXPECT_GT(At(0).draws, 0);
}

}  // namespace

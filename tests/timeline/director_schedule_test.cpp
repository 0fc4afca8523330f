// What the frame director hands the schedule's blocks: the three blocks are
// replaced by recorders that note the scene time they are entered with and
// the music time they are given, then scribble over the scene time, as the
// real blocks do, so any value the director reads back from it would show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "tests/timeline/quit_waiting.h"
#include "platform/d3d8/device.h"
#include "platform/sound/clock.h"
#include "platform/sound/sound.h"
#include "timeline/sequences.h"

namespace {

struct Entry {
  char block;       // 'O' opening, 'M' main sequence, 'C' closing overlays
  float sceneTime;  // demoApp.time on entry
  float t;          // the music time passed in (main and closing only)
};
std::vector<Entry> g_entries;

}  // namespace

void RunOpeningSequence() {
  g_entries.push_back({'O', demoApp.time, 0.0f});
  demoApp.time = -1000.0f;
}
void RunMainSequence(float t) {
  g_entries.push_back({'M', demoApp.time, t});
  demoApp.time = -2000.0f;
}
void RunClosingOverlays(float t) {
  g_entries.push_back({'C', demoApp.time, t});
  demoApp.time = t;
}

namespace {

class DirectorSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    zd3d::DeviceOptions options;
    options.trace = &trace_;
    ASSERT_EQ(zd3d::CreateHeadlessDevice(options, &device_), D3D_OK);
    demoApp.device = device_;
    sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
    QuitWaiting();
  }
  void TearDown() override {
    QuitWaiting();
    demoApp.device = nullptr;
    device_->Release();
    sound::Shutdown();
  }
  // One frame at a clock reading of `ms`; the director's return value.
  int FrameAt(int ms) {
    sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
    sound::Step(sound::FramesForMilliseconds(ms));
    EXPECT_EQ(FMUSIC_GetTime(nullptr), ms);
    g_entries.clear();
    trace_.str("");
    demoApp.time = 12345.0f;  // whatever the last frame left
    return demoApp.RenderFrame();
  }
  std::string Blocks() const {
    std::string s;
    for (const Entry& e : g_entries) s += e.block;
    return s;
  }
  const Entry* Find(char block) const {
    for (const Entry& e : g_entries)
      if (e.block == block) return &e;
    return nullptr;
  }

  std::stringstream trace_;
  IDirect3DDevice8* device_ = nullptr;
};

TEST_F(DirectorSchedule, TheMillisecondsBecomeSecondsInSinglePrecision) {
  struct Case {
    int ms;
    float t;
  } cases[] = {{0, 0.0f},           {100000, 100.0000076f}, {257500, 257.5f},
               {260999, 260.99902f}, {261000, 261.0f},       {1, 0.001f}};
  for (const Case& c : cases) {
    EXPECT_EQ(FrameAt(c.ms), 0);
    EXPECT_EQ(demoApp.time, c.t) << c.ms << " ms";
    const Entry* closing = Find('C');
    ASSERT_NE(closing, nullptr) << c.ms << " ms";
    EXPECT_EQ(closing->t, c.t) << c.ms << " ms";
  }
}

TEST_F(DirectorSchedule, EachReadingRunsTheBlocksOfItsPhase) {
  struct Case {
    int ms;
    const char* blocks;
    bool quit;
  } cases[] = {
      {0, "OMC", false},      {36000, "OMC", false},  {93999, "OMC", false},
      {94000, "MC", false},   // the warp needs t > 94, the opening s < 94
      {94001, "MC", false},   // warped to 106.5: past the opening
      {94500, "OMC", false},  {95000, "OMC", false},  {96999, "OMC", false},
      {97000, "MC", false},   {100000, "MC", false},  {257499, "MC", false},
      {257500, "C", false},   {260999, "C", false},   {261000, "C", true},
      {400000, "C", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameAt(c.ms), 0) << c.ms << " ms";
    EXPECT_EQ(Blocks(), c.blocks) << c.ms << " ms";
    EXPECT_EQ(QuitWaiting(), c.quit) << c.ms << " ms";
  }
}

TEST_F(DirectorSchedule, TheOpeningStartsFromTheSceneTimeTheOthersFromT) {
  struct Case {
    int ms;
    float opening;  // scene time the opening is entered with
    float tolerance;
  } cases[] = {
      {0, 0.0f, 0.0f},
      {50000, 50.0f, 0.0f},
      {93999, 93.999f, 0.0f},
      {94500, 80.7f, 0.05f},  // inside the time warp: (sin(100 t) + 1) * 74
      {95000, 61.1f, 0.05f},
      {96999, 2.0f, 0.01f},
  };
  for (const Case& c : cases) {
    FrameAt(c.ms);
    const float t = float(c.ms) * 0.001f;
    ASSERT_EQ(Blocks(), "OMC") << c.ms << " ms";
    if (c.tolerance == 0.0f) {
      EXPECT_EQ(g_entries[0].sceneTime, t) << c.ms << " ms";
    } else {
      EXPECT_NEAR(g_entries[0].sceneTime, c.opening, c.tolerance) << c.ms << " ms";
    }
    // The main sequence and the closing stage get the frame's own t, not
    // what the opening left in the scene time.
    EXPECT_EQ(g_entries[1].t, t) << c.ms << " ms";
    EXPECT_EQ(g_entries[2].t, t) << c.ms << " ms";
  }
}

TEST_F(DirectorSchedule, EveryFrameIsClearedToBlackAndPresentedOnce) {
  for (int ms : {0, 94000, 95000, 97000, 257500, 261000}) {
    FrameAt(ms);
    std::vector<std::string> lines;
    std::istringstream in(trace_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << ms << " ms:\n" << trace_.str();
    EXPECT_EQ(lines[0], "Clear 3 0x00000000 1 0") << ms;
    EXPECT_EQ(lines[1], "BeginScene") << ms;
    EXPECT_EQ(lines[2], "EndScene") << ms;
    EXPECT_EQ(lines[3], "Present") << ms;
  }
}

TEST_F(DirectorSchedule, FramesFasterThanTheClockSeeTheSameTime) {
  sound::UseSteppedClock(44100);
  FMUSIC_PlaySong(nullptr);
  sound::Step(sound::FramesForMilliseconds(120000));
  std::vector<float> seen;
  for (int i = 0; i < 3; ++i) {
    g_entries.clear();
    demoApp.RenderFrame();
    seen.push_back(Find('M')->t);
  }
  sound::Step(441);  // 10 ms
  g_entries.clear();
  demoApp.RenderFrame();
  EXPECT_EQ(seen[0], 120000 * 0.001f);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(Find('M')->t, 120010 * 0.001f);
}

}  // namespace

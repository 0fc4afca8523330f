// What the frame director does with the clock, seen through the program's own
// blocks on a recording device: the reading in single precision, the phase
// each reading selects, the warp, and one cleared and presented frame each.
#include <gtest/gtest.h>

#include "tests/timeline/frame_log.h"

namespace {

using framelog::Frame;

class DirectorSchedule : public framelog::DemoFixture {};

TEST_F(DirectorSchedule, TheMillisecondsBecomeSecondsInSinglePrecision) {
  // The closing overlays store t last, so the frame leaves it behind.
  struct Case {
    int ms;
    float t;
  } cases[] = {{0, 0.0f},           {1, 0.001f},           {94000, 94.0000076f},
               {97000, 97.0000076f}, {100000, 100.0000076f}, {257500, 257.5f},
               {260999, 260.99902f}, {261000, 261.0f}};
  for (const Case& c : cases) EXPECT_EQ(AtMs(c.ms).sceneTimeAfter, c.t) << c.ms << " ms";
}

TEST_F(DirectorSchedule, EachReadingShowsItsPhase) {
  struct Case {
    int ms;
    const char* firstLayers;  // the start of the frame's layer list
    bool quit;
  } cases[] = {
      {0, "torus1.bmp alku.bmp", false},
      {36000, "torus1.bmp alku.bmp zorvidemo.bmp zorvidemo2.bmp", false},
      {93999, "alku.bmp zorvidemo.bmp zorvidemo2.bmp stars.bmp olut.dds kaljaa.bmp", false},
      {94000, "", false},  // warped to 99.8: past the opening
      {94001, "", false},  // warped to 106.5
      // Warped to about 80.7 (u = 70.7): the strobe is on.
      {94500, "alku.bmp zorvidemo.bmp zorvidemo2.bmp stars.bmp olut.dds kaljaa.bmp", false},
      // Warped to about 2.0: the start of the opening.
      {96999, "torus1.bmp alku.bmp", false},
      {257500, "", false},
      {260999, "", false},
      {261000, "", true},
      {400000, "", true},
  };
  for (const Case& c : cases) {
    const Frame f = AtMs(c.ms);
    EXPECT_EQ(f.Layers().substr(0, std::string(c.firstLayers).size()), c.firstLayers)
        << c.ms << " ms";
    if (std::string(c.firstLayers).empty()) {
      EXPECT_TRUE(f.draws.empty()) << c.ms << " ms";
    }
    EXPECT_EQ(f.quit, c.quit) << c.ms << " ms";
  }
}

TEST_F(DirectorSchedule, EveryFrameIsClearedToBlackAndPresentedOnce) {
  for (int ms : {0, 30000, 94000, 95000, 100000, 160000, 220000, 257500, 261000}) {
    const Frame f = AtMs(ms);
    ASSERT_GE(f.calls.size(), 4u) << ms;
    EXPECT_EQ(f.calls[0], "Clear 3 0x00000000 1 0") << ms;
    EXPECT_EQ(f.calls[1], "BeginScene") << ms;
    EXPECT_EQ(f.calls[f.calls.size() - 2], "EndScene") << ms;
    EXPECT_EQ(f.calls.back(), "Present") << ms;
    int presents = 0;
    for (const std::string& line : f.calls) presents += line == "Present";
    EXPECT_EQ(presents, 1) << ms;
  }
}

TEST_F(DirectorSchedule, FramesFasterThanTheClockShowTheSameMoment) {
  platform::sound::UseSteppedClock(44100);
  FMUSIC_PlaySong(nullptr);
  platform::sound::Step(platform::sound::FramesForMilliseconds(20000));
  // Everything a frame handed the device: its calls and its vertices.
  auto frame = [] {
    demoApp.RenderFrame();
    const Frame f = Take();
    std::vector<std::string> all = f.calls;
    for (const auto& d : f.draws) all.emplace_back(d.vertices.begin(), d.vertices.end());
    return all;
  };
  const auto first = frame();
  EXPECT_EQ(frame(), first);
  EXPECT_EQ(frame(), first);
  platform::sound::Step(441);  // 10 ms later the title has moved on
  EXPECT_NE(frame(), first);
}

// The director takes the clock as it comes: a reading that goes back shows
// the earlier part of the schedule again, the same frame as the first time
// (the sound layer's own clocks never go back; a stepped one may be set so).
TEST_F(DirectorSchedule, AReadingThatGoesBackShowsTheEarlierMomentAgain) {
  const Frame first = AtMs(20000);
  const Frame later = AtMs(100000);
  const Frame again = AtMs(20000);
  EXPECT_NE(later.calls, first.calls);
  EXPECT_EQ(again.calls, first.calls);
  ASSERT_EQ(again.draws.size(), first.draws.size());
  for (size_t i = 0; i < first.draws.size(); ++i) EXPECT_EQ(again.draws[i].vertices, first.draws[i].vertices) << i;
}

}  // namespace

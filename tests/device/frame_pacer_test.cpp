// The pacing of a window's presents: held to the refresh period where the
// display does not hold them, left alone where it does.
#include "platform/d3d8/frame_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using platform::d3d8::FramePacer;
using Clock = FramePacer::Clock;
using std::chrono::microseconds;

// Feeds the pacer presents that return `gaps` apart (the time the frame
// took to make and show, wait not included) and gives the wait after each.
std::vector<microseconds> Waits(const std::vector<microseconds>& gaps, microseconds period) {
  FramePacer pacer(period);
  Clock::time_point now{};
  std::vector<microseconds> waits;
  for (microseconds gap : gaps) {
    now += gap;
    const auto wait = std::chrono::duration_cast<microseconds>(pacer.Presented(now));
    waits.push_back(wait);
    now += wait;
  }
  return waits;
}

TEST(FramePacer, HoldsQuickFramesToTheRefreshAndLeavesPacedOrSlowOnes) {
  const microseconds p{16667};
  struct Case {
    const char* what;
    std::vector<microseconds> gaps;
    std::vector<microseconds> waits;
  };
  const Case cases[] = {
      {"no vsync, quick frames: one refresh apart, the first at once",
       {microseconds(10), microseconds(2000), microseconds(2000), microseconds(500)},
       {microseconds(0), microseconds(14667), microseconds(14667), microseconds(16167)}},
      {"vsync that holds presents: jitter around the period never waits",
       {microseconds(16667), microseconds(16200), microseconds(17100), microseconds(15100), microseconds(16667)},
       {microseconds(0), microseconds(0), microseconds(0), microseconds(0), microseconds(0)}},
      {"frames slower than the refresh are never held",
       {microseconds(30000), microseconds(25000), microseconds(16000)},
       {microseconds(0), microseconds(0), microseconds(0)}},
      {"after a slow frame the next quick one counts from it",
       {microseconds(1000), microseconds(40000), microseconds(1000)},
       {microseconds(0), microseconds(0), microseconds(15667)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Waits(c.gaps, p), c.waits) << c.what;
}

TEST(FramePacer, QuickFramesKeepTheRefreshRateOverLongRuns) {
  // A late wake-up shortens the next wait instead of shifting every later
  // frame: 600 quick frames at 60 Hz take 10 s, not more.
  FramePacer pacer(FramePacer::PeriodOf(60));
  Clock::time_point now{};
  const Clock::time_point start = now;
  for (int frame = 0; frame < 601; ++frame) {
    now += microseconds(3000);
    now += pacer.Presented(now) + microseconds(frame % 3 == 0 ? 400 : 0);  // overslept
  }
  const double seconds = std::chrono::duration<double>(now - start).count();
  EXPECT_NEAR(seconds, 10.0, 0.02);
}

TEST(FramePacer, PeriodFollowsTheRefreshRateAnd60HzWhenUnknown) {
  EXPECT_EQ(FramePacer::PeriodOf(60), FramePacer::PeriodOf(0));
  EXPECT_EQ(FramePacer::PeriodOf(-1), FramePacer::PeriodOf(60));
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(FramePacer::PeriodOf(144)).count(), 6944);
  EXPECT_EQ(std::chrono::duration_cast<microseconds>(FramePacer::PeriodOf(60)).count(), 16666);
}

}  // namespace

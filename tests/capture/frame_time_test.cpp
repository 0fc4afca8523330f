// Frame times, sample ownership and time parsing: exact at integer and
// rational rates over the whole run.
#include "tools/capture/frame_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tools::capture::FrameRate;
using tools::capture::Seconds;

// Samples per second in the checks below: 735 a frame at 60 fps, but 735.735 at 60000/1001, so
// frames there differ in length.
constexpr int kRate = 44100;

// Readings and first samples are rounded down from the exact product, never summed frame by frame.
// Frame 1 at 24 fps starts at 41.67 ms and sample 1837.5, read as 41 and 1837; frame 15660 at
// 60000/1001 starts at sample 11521610.1, read as 11521610.
TEST(FrameTime, ClockReadingsDoNotDriftAtIntegerOrRationalRates) {
  struct Case {
    FrameRate fps;
    int64_t frame, ms, sample;  // a frame late in the run, its reading and first sample
  } cases[] = {
      {{60, 1}, 15660, 261000, 11510100},
      {{60000, 1001}, 15660, 261261, 11521610},
      {{30000, 1001}, 15660, 522522, 23043220},
      {{25, 1}, 6537, 261480, 11531268},
      {{24, 1}, 1, 41, 1837},
      {{60000, 1001}, 1, 16, 735},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tools::capture::FormatFrameRate(c.fps));
    EXPECT_EQ(tools::capture::FrameMilliseconds(c.frame, c.fps), c.ms);
    EXPECT_EQ(tools::capture::FirstSampleOf(c.frame, c.fps, kRate), c.sample);
    // Every step between frames is the frame length rounded down or up:
    // readings never fall behind or run ahead of the frame count.
    const int64_t shortStep = 1000 * c.fps.den / c.fps.num;
    // Walks 261 s of frames at 60 fps, where a frame lasts 16.67 ms and each step must be 16 or
    // 17.
    for (int64_t k = 1; k <= 15660; ++k) {
      const int64_t step = tools::capture::FrameMilliseconds(k, c.fps) -
                           tools::capture::FrameMilliseconds(k - 1, c.fps);
      ASSERT_TRUE(step == shortStep || step == shortStep + 1) << "frame " << k << ": " << step;
    }
  }
  EXPECT_EQ(tools::capture::FrameMilliseconds(0, {60, 1}), 0);
}

TEST(FrameTime, FramesOwnEverySampleOfTheirRangeOnce) {
  for (FrameRate fps :
       {FrameRate{60, 1}, FrameRate{60000, 1001}, FrameRate{25, 1}, FrameRate{7, 3}}) {
    SCOPED_TRACE(tools::capture::FormatFrameRate(fps));
    const int64_t first = tools::capture::FirstFrameFrom({0, 1}, fps);
    // The end is exclusive and rounds up to a whole frame: 261.5 s at 7/3 fps is 610.17 frames, so
    // end is 611 and frame 610 is the last one counted.
    const int64_t end = tools::capture::FirstFrameFrom({523, 2}, fps);
    const int64_t perFrame = kRate * fps.den / fps.num;
    int64_t total = 0;
    for (int64_t k = first; k < end; ++k) {
      // A frame owns the samples from its own first one up to the next frame's first, so
      // neighbours can neither overlap nor leave a gap.
      const int64_t n = tools::capture::FirstSampleOf(k + 1, fps, kRate) -
                        tools::capture::FirstSampleOf(k, fps, kRate);
      ASSERT_TRUE(n == perFrame || n == perFrame + 1) << "frame " << k;
      total += n;
    }
    EXPECT_EQ(total, tools::capture::FirstSampleOf(end, fps, kRate) -
                         tools::capture::FirstSampleOf(first, fps, kRate));
  }
  // The whole run at 60 fps is 261.5 s of music, to the sample.
  EXPECT_EQ(tools::capture::FirstSampleOf(tools::capture::FirstFrameFrom({523, 2}, {60, 1}),
                                          {60, 1}, kRate),
            int64_t(261.5 * kRate));
}

TEST(FrameTime, ATimeNamesItsFrameExactly) {
  struct Case {
    const char* time;
    FrameRate fps;
    // `shown` rounds time times rate down and `firstFrom` rounds it up, so they differ by one
    // unless the time falls exactly on a frame: 0.01 s at 60 fps is 0.6 frames, giving 0 and 1.
    int64_t shown, firstFrom;
  } cases[] = {
      {"4.35", {100, 1}, 435, 435},  // 4.35 * 100 is 434.99999999999994 in doubles
      {"94.5", {60, 1}, 5670, 5670},
      {"0.01", {60, 1}, 0, 1},             // between frames 0 and 1
      {"100", {60000, 1001}, 5994, 5995},  // 5994.006 frames
      {"0.1", {30, 1}, 3, 3},
      {"0", {60, 1}, 0, 0},
      {"261.5", {60, 1}, 15690, 15690},
  };
  for (const Case& c : cases) {
    Seconds t;
    ASSERT_TRUE(tools::capture::ParseSeconds(c.time, &t)) << c.time;
    EXPECT_EQ(tools::capture::FrameShownAt(t, c.fps), c.shown) << c.time;
    EXPECT_EQ(tools::capture::FirstFrameFrom(t, c.fps), c.firstFrom) << c.time;
  }
}

TEST(FrameTime, TimesAndRatesParseAsWritten) {
  struct Good {
    const char* text;
    Seconds value;
    const char* formatted;
  } good[] = {{"94.5", {189, 2}, "94.5"},
              {"261", {261, 1}, "261"},
              {"7.", {7, 1}, "7"},
              {".5", {1, 2}, "0.5"},
              {"0.000000001", {1, 1000000000}, "0.000000001"},
              {"0010.250", {41, 4}, "10.25"}};
  for (const Good& g : good) {
    Seconds t;
    ASSERT_TRUE(tools::capture::ParseSeconds(g.text, &t)) << g.text;
    // Compares by value, so the parser may keep 10.25 as any fraction equal to 41/4.
    EXPECT_EQ(tools::capture::Compare(t, g.value), 0) << g.text;
    EXPECT_EQ(tools::capture::FormatSeconds(t), g.formatted);
  }
  // Nine decimals parse above, ten are refused here, and surrounding blanks are not trimmed.
  for (const char* bad : {"", ".", "-1", "+1", "1e3", "1.2.3", "abc", "94,5", " 94", "94 ",
                          "0.0000000001", "99999999999"}) {
    Seconds t;
    EXPECT_FALSE(tools::capture::ParseSeconds(bad, &t)) << '"' << bad << '"';
  }

  FrameRate r;
  std::string why;
  ASSERT_TRUE(tools::capture::ParseFrameRate("60000/1001", &r, &why));
  EXPECT_EQ(r.num, 60000);
  EXPECT_EQ(r.den, 1001);
  ASSERT_TRUE(tools::capture::ParseFrameRate("25", &r, &why));
  EXPECT_EQ(tools::capture::FormatFrameRate(r), "25");
  for (const char* bad :
       {"0", "60/0", "0/1", "abc", "60/", "/1", "1001/1", "-60", "60.5", "60/1/1", "2000000"}) {
    // Cleared each time, so a reason left by the previous refusal cannot pass for this one.
    why.clear();
    EXPECT_FALSE(tools::capture::ParseFrameRate(bad, &r, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(FrameTime, StepsOfTheContactSheetLieInTheRange) {
  std::vector<int64_t> frames;
  ASSERT_TRUE(tools::capture::FramesAtSteps({0, 1}, {10, 1}, {523, 2}, {60, 1}, 1000, &frames));
  ASSERT_EQ(frames.size(), 27u);  // 0, 10, ..., 260
  EXPECT_EQ(frames.front(), 0);
  EXPECT_EQ(frames.back(), 15600);
  // 94.5, 94.6, ..., 94.9: a decimal step adds up exactly.
  ASSERT_TRUE(tools::capture::FramesAtSteps({189, 2}, {1, 10}, {95, 1}, {60, 1}, 1000, &frames));
  // The end is exclusive: 95 s would be frame 5700. Equality also shows that the 27 frames of the
  // first call were replaced, not appended to.
  EXPECT_EQ(frames, (std::vector<int64_t>{5670, 5676, 5682, 5688, 5694}));
  // Steps of 0.01 s over 261.5 s would make 26150 moments, and the call must refuse them.
  EXPECT_FALSE(tools::capture::FramesAtSteps({0, 1}, {1, 100}, {523, 2}, {60, 1}, 1000, &frames));
}

}  // namespace

// Frame times of a capture, in exact integer arithmetic.
//
// A capture runs at a rational frame rate of N/D frames per second. Frame k
// (counting from 0 at the start of the music) is at music time k·D/N seconds.
// The program reads its clock in whole milliseconds, so frame k is shown the
// clock reading floor(k·D·1000/N) ms: the reading the sound layer would
// report at that moment. Frame k owns the music samples
// [floor(k·rate·D/N), floor((k+1)·rate·D/N)): consecutive frames' samples
// meet without gap or overlap, and the samples of frames [a, b) are exactly
// [floor(a·rate·D/N), floor(b·rate·D/N)). No value is ever rounded through a
// float, so nothing drifts however long the run.
//
// Times given by the user are decimal numbers of seconds ("94.5", "0.1"),
// parsed into exact rationals: which frame a time means is decided in
// integers, never by float rounding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools::capture {

// A non-negative number of seconds, num/den (den > 0).
struct Seconds {
  int64_t num = 0;
  int64_t den = 1;
};

// -1, 0 or 1 as a is less than, equal to or greater than b.
int Compare(const Seconds& a, const Seconds& b);

// Frames per second as num/den. Both in [1, kMaxRateTerm], at most
// kMaxFramesPerSecond frames a second. With times up to kMaxSeconds every
// result below fits 64 bits (the products are formed in 128).
struct FrameRate {
  int64_t num = 60;
  int64_t den = 1;
};
constexpr int64_t kMaxRateTerm = 1000000;
constexpr int64_t kMaxFramesPerSecond = 1000;
constexpr int64_t kMaxSeconds = 1000000000;

// "94.5", "261", "0.001", "7.": digits with at most one point and at most
// nine digits after it, at most kMaxSeconds. False for anything else (signs,
// exponents, spaces, commas, an empty string).
bool ParseSeconds(std::string_view text, Seconds* out);
// "60" or "60000/1001": positive decimal integers within the limits above.
// False otherwise, with *why saying what is wrong.
bool ParseFrameRate(std::string_view text, FrameRate* out, std::string* why);

// "94.5", "261", "0.333333333": the shortest decimal of a time that
// ParseSeconds read (a time with a longer expansion is written to nine
// decimals, rounded down).
std::string FormatSeconds(const Seconds& s);
std::string FormatFrameRate(const FrameRate& r);

// The clock reading of frame k, in milliseconds: floor(k·D·1000/N).
int64_t FrameMilliseconds(int64_t k, const FrameRate& r);
// The frame a run at rate r shows at time t: the last frame at or before t.
int64_t FrameShownAt(const Seconds& t, const FrameRate& r);
// The first frame at or after time t.
int64_t FirstFrameFrom(const Seconds& t, const FrameRate& r);
// The first sample frame k owns at `sampleRate`: floor(k·sampleRate·D/N).
int64_t FirstSampleOf(int64_t k, const FrameRate& r, int sampleRate);

// The frames a run at r shows at the times from, from + step, from + 2·step,
// ... that lie before `end` (step > 0). False when there would be more than
// `limit` of them.
bool FramesAtSteps(const Seconds& from, const Seconds& step, const Seconds& end, const FrameRate& r,
                   size_t limit, std::vector<int64_t>* frames);

}  // namespace tools::capture

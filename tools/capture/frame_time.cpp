/*
 * Converts between frame numbers, clock readings, seconds and audio samples, and parses and prints
 * times and frame rates. Times and rates are fractions of whole numbers, and products are formed
 * in 128 bits before a single division, so no floating point error creeps in. Each result is
 * computed directly from its frame or step number, so rounding does not add up over a long run.
 */
#include "tools/capture/frame_time.h"

#include <cstdio>

namespace tools::capture {
namespace {

using i128 = __int128;

int64_t FloorDiv(i128 a, i128 b) { return int64_t(a / b); }  // a >= 0, b > 0
// Same ranges as FloorDiv: 7 / 2 gives (7 + 1) / 2 = 4, while 6 / 2 stays 3.
int64_t CeilDiv(i128 a, i128 b) { return int64_t((a + b - 1) / b); }

// Accepts digits only, so signs and spaces fail. The limit is tested after every digit, which
// keeps v small, and *out is written only on success.
bool ParseCount(std::string_view text, int64_t limit, int64_t* out) {
  if (text.empty() || text.size() > 19) return false;
  i128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > limit) return false;
  }
  *out = int64_t(v);
  return true;
}

}  // namespace

// Cross-multiplies, so unreduced fractions compare correctly: 125/10 equals 25/2. Both
// denominators must be positive.
int Compare(const Seconds& a, const Seconds& b) {
  const i128 l = i128(a.num) * b.den, r = i128(b.num) * a.den;
  return l < r ? -1 : l > r ? 1 : 0;
}

// "12.5" becomes w = 12, f = 5, scale = 10, so 125/10, left unreduced. "5." and ".5" are accepted,
// "." is not. With nine decimals scale reaches 1000000000, and kMaxSeconds times that must fit in
// int64_t.
bool ParseSeconds(std::string_view text, Seconds* out) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (fraction.size() > 9) return false;
  int64_t w = 0, f = 0;
  if (!whole.empty() && !ParseCount(whole, kMaxSeconds, &w)) return false;
  if (!fraction.empty() && !ParseCount(fraction, 999999999, &f)) return false;
  int64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  if (w == kMaxSeconds && f != 0) return false;
  *out = Seconds{w * scale + f, scale};
  return true;
}

bool ParseFrameRate(std::string_view text, FrameRate* out, std::string* why) {
  const size_t slash = text.find('/');
  int64_t n = 0, d = 1;
  if (!ParseCount(text.substr(0, slash), kMaxRateTerm, &n) ||
      (slash != std::string_view::npos && !ParseCount(text.substr(slash + 1), kMaxRateTerm, &d))) {
    *why = "not a frame rate (N or N/D with whole numbers up to 1000000, like 60 or 60000/1001)";
    return false;
  }
  if (n == 0 || d == 0) {
    *why = "a frame rate needs both terms above 0";
    return false;
  }
  // Multiplying keeps the test exact; n / d would cut 2001/2 down to 1000 and let it through.
  if (n > kMaxFramesPerSecond * d) {
    *why = "more than 1000 frames per second";
    return false;
  }
  *out = FrameRate{n, d};
  return true;
}

std::string FormatSeconds(const Seconds& s) {
  const int64_t whole = s.num / s.den;
  // Nine decimals, rounded down, then the trailing zeros dropped.
  int64_t frac = int64_t(i128(s.num % s.den) * 1000000000 / s.den);
  std::string out = std::to_string(whole);
  if (frac == 0) return out;
  char digits[16];
  // The padding keeps leading zeros: 1/20 gives 050000000 and so "0.05".
  std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(frac));
  std::string f = digits;
  while (!f.empty() && f.back() == '0') f.pop_back();
  return out + "." + f;
}

std::string FormatFrameRate(const FrameRate& r) {
  return r.den == 1 ? std::to_string(r.num) : std::to_string(r.num) + "/" + std::to_string(r.den);
}

// Rounded down: at 60 frames per second, frames 1, 2 and 3 read 16, 33 and 50.
int64_t FrameMilliseconds(int64_t k, const FrameRate& r) {
  return FloorDiv(i128(k) * r.den * 1000, r.num);
}

// The last frame that starts at or before t. Half a second at 60000/1001 is 29.97 frames, so 29.
int64_t FrameShownAt(const Seconds& t, const FrameRate& r) {
  return FloorDiv(i128(t.num) * r.num, i128(t.den) * r.den);
}

// The first frame that starts at or after t: 30 in the same case. Both agree when t falls exactly
// on a frame.
int64_t FirstFrameFrom(const Seconds& t, const FrameRate& r) {
  return CeilDiv(i128(t.num) * r.num, i128(t.den) * r.den);
}

// Frame k owns the samples up to FirstSampleOf(k + 1), so frames join without gap or overlap. For
// 44100 Hz at 60000/1001 the starts are 0, 735, 1471: 735 samples, then 736.
int64_t FirstSampleOf(int64_t k, const FrameRate& r, int sampleRate) {
  return FloorDiv(i128(k) * sampleRate * r.den, r.num);
}

// The end is exclusive: from 0 in steps of 1/2 to 2 at 60 frames per second gives 0, 30, 60, 90.
// Steps shorter than a frame repeat frame numbers.
bool FramesAtSteps(const Seconds& from, const Seconds& step, const Seconds& end, const FrameRate& r,
                   size_t limit, std::vector<int64_t>* frames) {
  frames->clear();
  // Time i is (from.num·step.den + i·step.num·from.den) / (from.den·step.den).
  const i128 den = i128(from.den) * step.den;
  for (i128 i = 0;; ++i) {
    const i128 num = i128(from.num) * step.den + i * step.num * from.den;
    if (num * end.den >= i128(end.num) * den) return true;
    // Exactly `limit` entries are allowed; needing one more fails. This also ends the loop for a
    // step of zero, which would not reach the end.
    if (frames->size() == limit) return false;
    frames->push_back(FloorDiv(num * r.num, den * r.den));
  }
}

}  // namespace tools::capture

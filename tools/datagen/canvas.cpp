/*
 * Implements the float canvas, the mask filters, the signed distances and the tiling noise used to
 * generate pictures. Colours stay unrounded floats through drawing and halving, and become bytes
 * only on export. The filters work on whole masks, while the distance and noise functions are pure
 * and take one point at a time.
 */
#include "tools/datagen/canvas.h"

#include <algorithm>
#include <cmath>

namespace datagen {

Colour Rgb(float r, float g, float b, float a) { return Colour{r, g, b, a}; }

Colour Lerp(const Colour& x, const Colour& y, float t) {
  return Colour{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
                x.a + (y.a - x.a) * t};
}

Canvas::Canvas(int width, int height, Colour fill)
    : w_(width), h_(height), px_(size_t(width) * height, fill) {}

// Source-over for straight alpha: channels are weighted by alpha, then divided by the resulting
// alpha. Half cover of an opaque colour over a fully transparent pixel gives that colour undimmed
// at alpha 0.5. x and y must lie inside the canvas.
void Canvas::Blend(int x, int y, const Colour& c, float cover) {
  Colour& d = At(x, y);
  const float sa = c.a * cover;
  const float oa = sa + d.a * (1 - sa);
  // Nothing visible remains, and the divisions below would be by zero.
  if (oa <= 0) {
    d = Colour{0, 0, 0, 0};
    return;
  }
  d.r = (c.r * sa + d.r * d.a * (1 - sa)) / oa;
  d.g = (c.g * sa + d.g * d.a * (1 - sa)) / oa;
  d.b = (c.b * sa + d.b * d.a * (1 - sa)) / oa;
  d.a = oa;
}

// Sums may pass 1 and are kept that way, so later drawing still sees the full brightness; alpha is
// untouched.
void Canvas::Add(int x, int y, const Colour& c, float amount) {
  Colour& d = At(x, y);
  d.r += c.r * amount;
  d.g += c.g * amount;
  d.b += c.b * amount;
}

// The clamp keeps an overbright channel from spilling into its neighbours when Argb packs them.
// 0.5 gives 127.5, rounded to 128.
static uint32_t Byte(float v) {
  return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

std::vector<uint32_t> Canvas::Argb() const {
  std::vector<uint32_t> out(px_.size());
  for (size_t i = 0; i < px_.size(); ++i) {
    const Colour& c = px_[i];
    out[i] = (Byte(c.a) << 24) | (Byte(c.r) << 16) | (Byte(c.g) << 8) | Byte(c.b);
  }
  return out;
}

std::vector<uint8_t> Canvas::Rgba() const {
  std::vector<uint8_t> out(px_.size() * 4);
  for (size_t i = 0; i < px_.size(); ++i) {
    out[4 * i + 0] = uint8_t(Byte(px_[i].r));
    out[4 * i + 1] = uint8_t(Byte(px_[i].g));
    out[4 * i + 2] = uint8_t(Byte(px_[i].b));
    out[4 * i + 3] = uint8_t(Byte(px_[i].a));
  }
  return out;
}

Canvas Canvas::Half() const {
  Canvas out(std::max(1, w_ / 2), std::max(1, h_ / 2));
  for (int y = 0; y < out.h_; ++y)
    for (int x = 0; x < out.w_; ++x) {
      Colour s{0, 0, 0, 0};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          // The clamp matters when a side is one pixel long: that pixel is then read twice, so
          // dividing by 4 still holds.
          const Colour& c = At(std::min(w_ - 1, 2 * x + i), std::min(h_ - 1, 2 * y + j));
          s.r += c.r;
          s.g += c.g;
          s.b += c.b;
          s.a += c.a;
        }
      out.At(x, y) = Colour{s.r / 4, s.g / 4, s.b / 4, s.a / 4};
    }
  return out;
}

// Averages 2r + 1 neighbours along rows or columns. Results go to `out` first, so each sum reads
// only values from before this pass.
static void BoxPass(std::vector<float>& v, int w, int h, int r, bool wrap, bool horizontal) {
  std::vector<float> line(horizontal ? w : h), out(line.size());
  const int n = int(line.size());
  const int lines = horizontal ? h : w;
  for (int l = 0; l < lines; ++l) {
    for (int i = 0; i < n; ++i) line[i] = horizontal ? v[size_t(l) * w + i] : v[size_t(i) * w + l];
    for (int i = 0; i < n; ++i) {
      float s = 0;
      for (int k = -r; k <= r; ++k) {
        int j = i + k;
        // % keeps the sign of j, so n is added before the second %: with n = 8, -1 becomes 7.
        if (wrap) j = ((j % n) + n) % n;
        else j = std::clamp(j, 0, n - 1);
        s += line[j];
      }
      out[i] = s / float(2 * r + 1);
    }
    for (int i = 0; i < n; ++i) (horizontal ? v[size_t(l) * w + i] : v[size_t(i) * w + l]) = out[i];
  }
}

void Blur(Mask& m, int radius, bool wrap) {
  if (radius <= 0) return;
  for (int pass = 0; pass < 3; ++pass) {
    BoxPass(m.v, m.w, m.h, radius, wrap, true);
    BoxPass(m.v, m.w, m.h, radius, wrap, false);
  }
}

// Takes the largest value within a disc around each pixel. It writes to a new mask, since growing
// in place would spread values already grown.
Mask Dilate(const Mask& m, int radius) {
  Mask out(m.w, m.h);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      float best = 0;
      for (int j = -radius; j <= radius; ++j)
        for (int i = -radius; i <= radius; ++i) {
          if (i * i + j * j > radius * radius) continue;
          const int sx = x + i, sy = y + j;
          if (sx < 0 || sy < 0 || sx >= m.w || sy >= m.h) continue;
          best = std::max(best, m.At(sx, sy));
        }
      out.At(x, y) = best;
    }
  return out;
}

float SdCircle(float x, float y, float cx, float cy, float r) {
  return std::hypot(x - cx, y - cy) - r;
}

float SdEllipse(float x, float y, float cx, float cy, float rx, float ry) {
  // Scaled circle distance: exact enough for drawing.
  const float dx = (x - cx) / rx, dy = (y - cy) / ry;
  // k is 1 on the outline. With rx 10 and ry 5, a point 20 along x has k = 2 and gets 5, though it
  // is 10 away: distances fall short along the longer axis.
  const float k = std::sqrt(dx * dx + dy * dy);
  return (k - 1.0f) * std::min(rx, ry);
}

float SdBox(float x, float y, float cx, float cy, float hw, float hh, float radius) {
  // Measures from a box shrunk by `radius`, which is subtracted at the end to round the corners.
  // With hw = hh = 10 and radius 2, a point 13 right of centre has qx = 5 and ends at 3.
  const float qx = std::fabs(x - cx) - hw + radius, qy = std::fabs(y - cy) - hh + radius;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) -
         radius;
}

float SdSegment(float x, float y, float ax, float ay, float bx, float by, float r) {
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  // Position of the nearest point along the segment, held to its ends. The ends must differ, as
  // the squared length is the divisor.
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - dx * t, py - dy * t) - r;
}

// Relies on unsigned wraparound. Changing a constant or shift changes all noise built on it.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// Keeps 24 bits, which a float holds exactly, so the result stays below 1.
float Hash01(uint32_t x, uint32_t y, uint32_t seed) { return float(Hash(x, y, seed) >> 8) / 16777216.0f; }

float TileNoise(float x, float y, int period, uint32_t seed) {
  const float fx = x * period, fy = y * period;
  const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
  const float tx = fx - ix, ty = fy - iy;
  // Corners wrap at `period`, negative ones too. With period 4, x = 1 lands on cell 4, which wraps
  // to 0 and matches x = 0.
  auto corner = [&](int i, int j) {
    return Hash01(uint32_t(((ix + i) % period + period) % period),
                  uint32_t(((iy + j) % period + period) % period), seed);
  };
  // Smoothstep weights have zero slope at the cell borders, which hides the grid's creases.
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const float a = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * sx;
  const float b = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * sx;
  return a + (b - a) * sy;
}

float TileFbm(float x, float y, int basePeriod, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  int period = basePeriod;
  for (int o = 0; o < octaves; ++o) {
    // Each octave has its own seed and twice the cells of the last, so it still repeats over the
    // same unit square.
    sum += amp * TileNoise(x, y, period, seed + uint32_t(o) * 101u);
    norm += amp;
    amp *= 0.5f;
    period *= 2;
  }
  // Brings the sum back to the 0..1 range: three octaves weigh 0.875 in total. At least one octave
  // is needed, or norm is zero.
  return sum / norm;
}

}  // namespace datagen

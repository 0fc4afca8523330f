// Drawing for the data generator: a float RGBA canvas, antialiased shapes
// from signed distances, blurs and seamless noise; text comes from
// tools/common/text.h.
//
// Everything is deterministic: noise comes from an integer hash, never from
// a random engine, so every run writes the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/text.h"

namespace datagen {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};
Colour Rgb(float r, float g, float b, float a = 1.0f);
Colour Lerp(const Colour& x, const Colour& y, float t);

// Straight (not premultiplied) colour, rows top down.
class Canvas {
 public:
  Canvas(int width, int height, Colour fill = Colour{0, 0, 0, 1});
  int Width() const { return w_; }
  int Height() const { return h_; }
  Colour& At(int x, int y) { return px_[size_t(y) * w_ + x]; }
  const Colour& At(int x, int y) const { return px_[size_t(y) * w_ + x]; }

  // Paints `c` over the pixel with coverage `cover` (0..1).
  void Blend(int x, int y, const Colour& c, float cover);
  // Adds c * amount to the colour channels (light).
  void Add(int x, int y, const Colour& c, float amount);

  // 0xAARRGGBB, channels rounded.
  std::vector<uint32_t> Argb() const;
  // RGBA bytes (what libsquish takes).
  std::vector<uint8_t> Rgba() const;
  // Half the size, 2x2 averages (for stored mip levels).
  Canvas Half() const;

 private:
  int w_, h_;
  std::vector<Colour> px_;
};

// Masks (one channel of coverage or intensity, the shape of a canvas) and
// the FreeType text drawn into them, shared with the capture tool.
using tools::common::Font;
using tools::common::kFontDir;
using tools::common::Mask;

// Box blur of radius r, three passes (close to a Gaussian); `wrap` keeps
// tiles seamless.
void Blur(Mask& m, int radius, bool wrap);
// Grows the mask by `radius` pixels (for outlines).
Mask Dilate(const Mask& m, int radius);

// Coverage of a shape given by its signed distance d (negative inside), with
// one pixel of antialiasing.
inline float Coverage(float d) { return d <= -0.5f ? 1.0f : d >= 0.5f ? 0.0f : 0.5f - d; }

// Signed distances in pixels.
float SdCircle(float x, float y, float cx, float cy, float r);
float SdEllipse(float x, float y, float cx, float cy, float rx, float ry);
float SdBox(float x, float y, float cx, float cy, float hw, float hh, float radius);
float SdSegment(float x, float y, float ax, float ay, float bx, float by, float r);

// Paints the shape `sd(x, y)` (a callable) with colour c.
template <typename F>
void FillShape(Canvas& c, const Colour& col, F sd) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      const float cover = Coverage(sd(x + 0.5f, y + 0.5f));
      if (cover > 0) c.Blend(x, y, col, cover);
    }
}
template <typename F>
void FillMask(Mask& m, F sd) {
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) m.At(x, y) = std::max(m.At(x, y), Coverage(sd(x + 0.5f, y + 0.5f)));
}

// Integer hash and smooth value noise, periodic with `period` cells.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed);
float Hash01(uint32_t x, uint32_t y, uint32_t seed);
float TileNoise(float x, float y, int period, uint32_t seed);
// Sum of octaves, periodic over [0, 1) x [0, 1) when x, y are in [0, 1).
float TileFbm(float x, float y, int basePeriod, int octaves, uint32_t seed);

}  // namespace datagen

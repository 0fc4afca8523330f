// The twenty pictures of the demo, drawn procedurally.
//
// Layers that the demo adds onto the frame (titles, star field, strobe,
// overlays, closing pictures) are drawn on black, since black adds nothing.
// Sprites and the quote keep their surroundings transparent and black.
// Tiled layers (glow, grid, water, stars, fade) are seamless.
//
// Formats are mixed on purpose so that the real data goes through every
// loader path: 24-bit, 32-bit and 8-bit palette bitmaps; DXT1, DXT5 and
// A8R8G8B8 surfaces, two of them with stored mip levels.
#include <cmath>
#include <cstdio>
#include <functional>

#include "tools/datagen/torus.h"

namespace datagen {
namespace {

constexpr float kPi = 3.14159265f;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Eases from 0 at e0 to 1 at e1. The edges may be given in falling order, which reverses the ramp:
// Smooth(360, 40, r) is 1 up to r = 40 and 0 from 360 on. They must differ, since their difference
// is the divisor.
float Smooth(float e0, float e1, float x) {
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// Shortest distance between two coordinates on a loop of length n.
float WrapDelta(float a, float b, float n) {
  // Both coordinates must lie within one loop length. On a loop of 256, 250 and 5 are 245 apart
  // directly but 11 across the seam.
  float d = std::fabs(a - b);
  return std::min(d, n - d);
}

void Paint(Canvas& c, const Mask& m, const Colour& col) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      if (m.At(x, y) > 0) c.Blend(x, y, col, m.At(x, y));
}

// Like Paint, but asks colourAt for each covered pixel. It receives whole pixel coordinates, so
// callers that want 0..1 must scale them.
template <typename F>
void PaintBy(Canvas& c, const Mask& m, F colourAt) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      if (m.At(x, y) > 0) c.Blend(x, y, colourAt(x, y), m.At(x, y));
}

// Adds light instead of blending, so what is already on the canvas stays visible under the halo.
void Glow(Canvas& c, const Mask& m, const Colour& col, float strength) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) c.Add(x, y, col, m.At(x, y) * strength);
}

// Transparent texels become black, so additive use of a sprite adds nothing
// around it.
void BlackenTransparent(Canvas& c) {
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      Colour& p = c.At(x, y);
      // Half of one 8-bit step: an alpha below this rounds to 0 when stored.
      if (p.a < 0.5f / 255.0f) p = Colour{0, 0, 0, 0};
    }
}

// `levels` counts the top picture too. The loop also ends at 1x1, so a number that is too large
// simply yields the full chain, and one below 1 still returns the top.
std::vector<Canvas> Chain(Canvas top, int levels) {
  std::vector<Canvas> out;
  out.push_back(std::move(top));
  while (int(out.size()) < levels && (out.back().Width() > 1 || out.back().Height() > 1))
    out.push_back(out.back().Half());
  return out;
}

// ---------------------------------------------------------------- torus1.bmp
// Sky over a horizon over ground, the way a chrome ball reflects it.
Canvas EnvironmentMap() {
  const int n = 256;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
      Colour col;
      if (v < 0.5f) {
        // Runs from 0 at the top edge to 1 at the horizon. Squaring it keeps the deep blue over
        // more of the sky and gathers the pale tone low down.
        const float t = v / 0.5f;
        col = Lerp(Rgb(0.05f, 0.13f, 0.42f), Rgb(0.72f, 0.84f, 1.0f), t * t);
        // The sky is only half the picture, so v is doubled to run the noise over its full 0..1.
        // The thresholds let just the peaks of the noise show as clouds.
        const float cloud = Smooth(0.52f, 0.75f, TileFbm(u, v * 2, 4, 5, 11));
        col = Lerp(col, Rgb(1, 1, 1), cloud * 0.85f * (0.4f + 0.6f * t));
      } else {
        const float t = (v - 0.5f) / 0.5f;
        // The square root makes the ground darken fastest right below the horizon: a quarter of
        // the way down, the blend is already at one half.
        col = Lerp(Rgb(0.55f, 0.42f, 0.28f), Rgb(0.06f, 0.05f, 0.05f), std::sqrt(t));
        const float grain = TileFbm(u, v, 8, 4, 23);
        col = Lerp(col, Rgb(0.15f, 0.1f, 0.06f), grain * 0.5f);
      }
      // A bright line that covers the jump between the sky and ground colours. It is 1 in the
      // middle and has dropped to 0.37 three pixels away.
      const float horizon = std::exp(-std::pow((v - 0.5f) * n / 3.0f, 2.0f));
      col = Lerp(col, Rgb(1, 1, 0.95f), horizon);
      // The horizontal distance wraps, so light that reaches past the right edge would continue on
      // the left. The disc fades over about 8 pixels (the root of 60), the glow below over 30.
      const float sun = std::exp(-(std::pow(WrapDelta(u, 0.7f, 1) * n, 2.0f) +
                                   std::pow((v - 0.28f) * n, 2.0f)) / 60.0f);
      const float sunGlow = std::exp(-(std::pow(WrapDelta(u, 0.7f, 1) * n, 2.0f) +
                                       std::pow((v - 0.28f) * n, 2.0f)) / 900.0f);
      col = Lerp(col, Rgb(1, 1, 0.9f), Clamp01(sun + sunGlow * 0.5f));
      c.At(x, y) = col;
    }
  return c;
}

// ---------------------------------------------------------------- torus2.bmp
// Soft coloured blobs and rings on black, seamless.
Canvas GlowPattern() {
  const int n = 256;
  Canvas c(n, n);
  const Colour palette[3] = {Rgb(0.1f, 0.7f, 1.0f), Rgb(1.0f, 0.25f, 0.8f), Rgb(1.0f, 0.6f, 0.15f)};
  for (int k = 0; k < 14; ++k) {
    const float bx = Hash01(k, 1, 7) * n, by = Hash01(k, 2, 7) * n;
    const float radius = 10 + Hash01(k, 3, 7) * 26;
    // The same remainder picks shape and colour, so the rings are k = 0, 3, 6, 9 and 12 and share
    // the first palette entry; blobs use the other two.
    const bool ring = k % 3 == 0;
    const Colour col = palette[k % 3];
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // Wrapping both axes lets a shape near an edge continue on the opposite side, which is
        // what makes the tile seamless.
        const float d = std::hypot(WrapDelta(x + 0.5f, bx, n), WrapDelta(y + 0.5f, by, n));
        // A ring peaks at 1.6 radii with a fixed softness of 5 pixels, while a blob peaks at its
        // centre and falls to 0.37 at one radius.
        const float e = ring ? std::exp(-std::pow((d - radius * 1.6f) / 5.0f, 2.0f))
                             : std::exp(-std::pow(d / radius, 2.0f));
        c.Add(x, y, col, 0.55f * e);
      }
  }
  return c;
}

// ------------------------------------------------------------------ grid.bmp
Canvas Grid() {
  const int n = 256, cell = 32;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Pixel centres place the line on the cell border: x = 31 gives 31.5 and x = 32 gives 0.5,
      // both half a pixel from it. The cell size must divide n, or the lines would not meet across
      // the tile edge.
      const float fx = std::fmod(x + 0.5f, float(cell)), fy = std::fmod(y + 0.5f, float(cell));
      const float dx = std::min(fx, cell - fx), dy = std::min(fy, cell - fy);
      const float d = std::min(dx, dy);
      const float core = Coverage(d - 1.5f);
      const float glow = std::exp(-d * d / 30.0f) * 0.55f;
      // Uses both distances where `d` takes the nearer one, so it is large only close to a
      // crossing.
      const float node = std::exp(-(dx * dx + dy * dy) / 20.0f);
      const float v = Clamp01(core + glow + node * 0.6f);
      // The weights of each channel add up to 1. Lines keep a low red and look cyan, while a
      // crossing, with v and node near 1, turns white.
      c.At(x, y) = Rgb(v * 0.55f + node * 0.45f, v * 0.95f + node * 0.05f, v, 1);
    }
  return c;
}

// ----------------------------------------------------------------- water.bmp
// Caustics: bright ridges of warped sine fields with whole periods across
// the tile, over deep blue-green.
Canvas Water() {
  const int n = 256;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // One full turn across the tile. Every sine below takes whole multiples of px and py, and
      // that keeps the pattern seamless; a fractional factor there would show a seam. The layer
      // terms only shift phases and are free.
      const float px = 2 * kPi * (x + 0.5f) / n, py = 2 * kPi * (y + 0.5f) / n;
      float light = 0;
      for (int layer = 0; layer < 3; ++layer) {
        const float a = 1.0f + layer, b = 2.0f + layer;
        const float f = std::sin(a * px + 1.3f * std::sin(b * py + layer)) +
                        std::sin(b * py + 1.1f * std::sin(a * px + 2.0f * layer + 1)) +
                        0.6f * std::sin((a + b) * px - a * py + 1.7f * std::sin(px + 2 * py));
        // Highest where the inner sine crosses zero. The 7th power thins this into a bright
        // thread: a ridge of 0.5 drops to about 0.008.
        const float ridge = 1.0f - std::fabs(std::sin(1.6f * f));
        light += std::pow(ridge, 7.0f) * (layer == 0 ? 0.75f : 0.45f);
      }
      const float depth = TileFbm((x + 0.5f) / n, (y + 0.5f) / n, 4, 3, 31);
      Colour col = Lerp(Rgb(0.0f, 0.16f, 0.3f), Rgb(0.02f, 0.32f, 0.45f), depth);
      c.At(x, y) = Rgb(col.r + light * 0.6f, col.g + light * 0.9f, col.b + light * 0.95f);
    }
  return c;
}

// ----------------------------------------------------------------- stars.bmp
// Stars on black, as palette indices of one blue-white ramp; seamless.
bool Stars(const std::string& path) {
  const int n = 512;
  Mask m(n, n);
  // Adds one star to the mask, so overlapping stars sum up. With `flare` it also gets a horizontal
  // and a vertical arm.
  auto star = [&](float sx, float sy, float radius, float brightness, bool flare) {
    // The round core has faded to nothing by 4 radii, but the arms decay slowly and still hold
    // about 2% of their strength at 12. The 2 extra pixels cover the rounding of the centre.
    const int reach = int(radius * (flare ? 12 : 4)) + 2;
    for (int j = -reach; j <= reach; ++j)
      for (int i = -reach; i <= reach; ++i) {
        // The remainder of a negative number is negative in C++, hence the second step: -3 becomes
        // 509.
        const int x = ((int(sx) + i) % n + n) % n, y = ((int(sy) + j) % n + n) % n;
        // Measured from the unwrapped position, so the part of a star that crosses an edge keeps
        // its true distance to the centre.
        const float dx = int(sx) + i + 0.5f - sx, dy = int(sy) + j + 0.5f - sy;
        float e = std::exp(-(dx * dx + dy * dy) / (radius * radius));
        if (flare)
          e += 0.5f * (std::exp(-dy * dy / 0.6f - std::fabs(dx) / (radius * 3)) +
                       std::exp(-dx * dx / 0.6f - std::fabs(dy) / (radius * 3)));
        m.At(x, y) += brightness * e;
      }
  };
  for (int k = 0; k < 900; ++k) {
    // One value drives both size and brightness, so larger stars are also brighter. Squaring it
    // for the brightness makes bright ones rarer.
    const float b = Hash01(k, 3, 5);
    star(Hash01(k, 1, 5) * n, Hash01(k, 2, 5) * n, 0.55f + b * 0.7f, 0.25f + b * b * 0.75f, false);
  }
  for (int k = 0; k < 14; ++k)
    star(Hash01(k, 1, 9) * n, Hash01(k, 2, 9) * n, 1.4f + Hash01(k, 3, 9), 1.0f, true);
  std::vector<uint8_t> index(size_t(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float haze = Smooth(0.55f, 0.9f, TileFbm((x + 0.5f) / n, (y + 0.5f) / n, 3, 5, 41)) * 0.12f;
      // Summed stars and haze can exceed 1, and without the clamp the cast to a byte would wrap a
      // bright centre to a dark index.
      index[size_t(y) * n + x] = uint8_t(std::lround(Clamp01(m.At(x, y) + haze) * 255));
    }
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) {
    const float t = i / 255.0f;
    // The exponents differ, but all three channels meet at 0 and 255, so the ramp is tinted only
    // in between: entry 128 is red 104, green 119, blue 152.
    const uint32_t r = uint32_t(std::lround(std::pow(t, 1.3f) * 255));
    const uint32_t g = uint32_t(std::lround(std::pow(t, 1.1f) * 255));
    const uint32_t b = uint32_t(std::lround(std::pow(t, 0.75f) * 255));
    palette[size_t(i)] = (r << 16) | (g << 8) | b;
  }
  return WriteBmp8(path, n, n, index, palette);
}

// --------------------------------------------------------------- title text
Canvas Title(Font& font, const std::vector<std::string>& lines, int px,
             std::function<Colour(float, float)> fill, const Colour& glow, int glowRadius) {
  const int n = 512;
  Canvas c(n, n);
  Mask m(n, n);
  const float lineHeight = px * 1.05f;
  // Centres the block of lines, then moves down 0.78 of the text size to the y of the first line.
  // Two lines at 160 pixels land at 212.8 and 380.8.
  const float top = n * 0.5f - lineHeight * lines.size() * 0.5f + px * 0.78f;
  for (size_t i = 0; i < lines.size(); ++i) font.Draw(m, lines[i], px, n * 0.5f, top + lineHeight * i);
  // Blur works in place, so it gets a copy; the sharp mask is still needed for the letters, which
  // go on top of the glow.
  Mask halo = m;
  Blur(halo, glowRadius, false);
  Glow(c, halo, glow, 1.6f);
  // `fill` sees 0..1 across the whole canvas, not across the text, so a gradient meant for the
  // letters must be fitted to where they stand.
  PaintBy(c, m, [&](int x, int y) { return fill((x + 0.5f) / n, (y + 0.5f) / n); });
  return c;
}

// ------------------------------------------------------------ monkey portraits
struct MonkeyStyle {
  // WritePictures fills this struct by position, so a change in the order of the fields must be
  // repeated in its three lists.
  Colour backTop, backBottom, fur, face, accent;
  float tilt;          // radians
  float lookX, lookY;  // pupil offset in pixels
  int mouth;           // 0 grin, 1 open, 2 small "o"
  // Multiplies the ear radius of 56 pixels.
  float earScale;
  int backdrop;        // 0 leaves, 1 rays, 2 dots
};

// Paints from back to front: backdrop, shoulders, ears, head, face, eyes and brows, nostrils,
// mouth. Each shape covers the ones before it, so the order of the calls matters.
Canvas Monkey(const MonkeyStyle& s) {
  const int n = 512;
  Canvas c(n, n);
  const float cx = 256, cy = 236;
  // Backdrop.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
      Colour col = Lerp(s.backTop, s.backBottom, v);
      if (s.backdrop == 0) {
        // The narrow band between the two thresholds gives blotches with fairly hard edges instead
        // of smooth clouds.
        const float leaf = Smooth(0.5f, 0.56f, TileFbm(u, v, 5, 4, 3));
        col = Lerp(col, Lerp(s.backTop, Rgb(0, 0, 0), 0.45f), leaf * 0.7f);
      } else if (s.backdrop == 1) {
        // A whole number of periods around the circle, here 12 rays, hides the jump of atan2 from
        // pi to -pi.
        const float a = std::atan2(y - cy, x - cx);
        col = Lerp(col, s.accent, 0.35f * Smooth(0.2f, 0.5f, std::sin(a * 12)));
      } else {
        // Offsets from the middle of a 32-pixel cell, which puts one dot in each.
        const float fx = std::fmod(float(x), 32.0f) - 16, fy = std::fmod(float(y), 32.0f) - 16;
        col = Lerp(col, s.accent, 0.5f * Coverage(std::hypot(fx, fy) - 5));
      }
      c.At(x, y) = col;
    }
  const float ca = std::cos(s.tilt), sa = std::sin(s.tilt);
  // Draws a shape given in head coordinates (origin at the head's centre,
  // unrotated), with a dark outline of `outline` pixels.
  auto shape = [&](const Colour& col, float outline, auto sd) {
    const Colour ink = Rgb(0.08f, 0.05f, 0.04f);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
        // Turns the pixel back into the upright head frame, so the shapes themselves need no
        // rotation. With a tilt of -0.22 the top of the head at (0, -150) appears 33 pixels left
        // of the centre and 146 above it.
        const float lx = ca * dx + sa * dy, ly = -sa * dx + ca * dy;
        const float d = sd(lx, ly);
        if (outline > 0) {
          // The ink is the same shape grown by `outline`, laid down first; the fill then covers
          // all but the rim. An outline of 0 skips it.
          const float co = Coverage(d - outline);
          if (co > 0) c.Blend(x, y, ink, co);
        }
        const float cf = Coverage(d);
        if (cf > 0) c.Blend(x, y, col, cf);
      }
  };
  const Colour furDark = Lerp(s.fur, Rgb(0, 0, 0), 0.3f);
  // Shoulders.
  shape(furDark, 5, [](float x, float y) { return SdEllipse(x, y, 0, 300, 230, 140); });
  // Ears.
  for (float side : {-1.0f, 1.0f}) {
    const float r = 56 * s.earScale;
    shape(s.fur, 5, [=](float x, float y) { return SdCircle(x, y, side * 152, -6, r); });
    shape(s.face, 0, [=](float x, float y) { return SdCircle(x, y, side * 152, -6, r * 0.58f); });
  }
  // Head and tuft.
  shape(s.fur, 5, [](float x, float y) {
    float d = SdCircle(x, y, 0, 0, 150);
    // The comparison counts as 0 or 1 and lifts just the middle lock, to -152 against -142 for its
    // neighbours. Taking the minimum joins everything into one shape, so the outline runs around
    // the whole instead of around each circle.
    for (int k = -1; k <= 1; ++k) d = std::min(d, SdCircle(x, y, k * 30.0f, -142 - (k == 0) * 10.0f, 26));
    return d;
  });
  // Face: two eye lobes and the muzzle.
  shape(s.face, 3, [](float x, float y) {
    // Joined by the minimum as well, so no ink lines appear between the lobes and the muzzle.
    return std::min({SdCircle(x, y, -52, -30, 68), SdCircle(x, y, 52, -30, 68),
                     SdEllipse(x, y, 0, 58, 108, 76)});
  });
  // Eyes.
  for (float side : {-1.0f, 1.0f}) {
    const float ex = side * 50, ey = -36;
    shape(Rgb(1, 1, 1), 3, [=](float x, float y) { return SdEllipse(x, y, ex, ey, 29, 35); });
    // The pupil has radius 14 in a white of 29 by 35, so lookX may reach about 15 and lookY about
    // 21, each taken alone, before it leaves the eye.
    shape(Rgb(0.1f, 0.06f, 0.03f), 0,
          [=](float x, float y) { return SdCircle(x, y, ex + s.lookX, ey + s.lookY, 14); });
    // The highlight follows the pupil at a fixed offset, so it moves with the gaze.
    shape(Rgb(1, 1, 1), 0,
          [=](float x, float y) { return SdCircle(x, y, ex + s.lookX + 5, ey + s.lookY - 6, 4.5f); });
    // Brows.
    shape(furDark, 0, [=](float x, float y) {
      // Only the open mouth changes the brows: the left end of the left brow drops to ey - 42 and
      // slants it, while the right brow becomes level at ey - 50.
      return SdSegment(x, y, ex - 26, ey - 46 - side * 4 * (s.mouth == 1), ex + 24, ey - 50, 6);
    });
  }
  // Nostrils.
  for (float side : {-1.0f, 1.0f})
    shape(Rgb(0.15f, 0.08f, 0.05f), 0,
          [=](float x, float y) { return SdEllipse(x, y, side * 15, 34, 6, 9); });
  // Mouth.
  if (s.mouth == 0) {
    shape(Rgb(0.15f, 0.05f, 0.04f), 0, [](float x, float y) {
      // A ring of radius 62 and 10 pixels thick. The next line keeps only its part below y = 60,
      // since 60 - y is positive above that and counts as outside; the lower arc left over is the
      // grin.
      const float ring = std::fabs(SdCircle(x, y, 0, 30, 62)) - 5;
      return y > 60 ? ring : std::max(ring, 60 - y);
    });
  } else if (s.mouth == 1) {
    shape(Rgb(0.3f, 0.05f, 0.06f), 4, [](float x, float y) { return SdEllipse(x, y, 0, 88, 44, 28); });
    // Drawn after the mouth opening so that it lies on top of it.
    shape(Rgb(0.9f, 0.4f, 0.45f), 0, [](float x, float y) { return SdEllipse(x, y, 0, 104, 26, 12); });
  } else {
    shape(Rgb(0.25f, 0.05f, 0.05f), 4, [](float x, float y) { return SdEllipse(x, y, 6, 88, 16, 19); });
  }
  return c;
}

// ------------------------------------------------------------------- luu.dds
Canvas Bone() {
  const int n = 256;
  Canvas c(n, n, Colour{0, 0, 0, 0});
  const float ca = std::cos(-0.55f), sa = std::sin(-0.55f);
  auto sd = [&](float x, float y) {
    const float dx = x - 128, dy = y - 128;
    // As in Monkey, the pixel is turned into the frame of the bone, where the shaft lies along x.
    const float lx = ca * dx + sa * dy, ly = -sa * dx + ca * dy;
    float d = SdBox(lx, ly, 0, 0, 74, 17, 6);
    for (float sx : {-1.0f, 1.0f})
      for (float sy : {-1.0f, 1.0f}) d = std::min(d, SdCircle(lx, ly, sx * 80, sy * 19, 25));
    return d;
  };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float d = sd(x + 0.5f, y + 0.5f);
      const float outline = Coverage(d - 3);
      if (outline > 0) c.Blend(x, y, Rgb(0.3f, 0.22f, 0.12f), outline);
      const float inside = Coverage(d);
      if (inside > 0) {
        // Shades by depth below the edge: 0.72 at the rim, 0.86 at 7 pixels and full brightness
        // from 14 pixels inwards.
        const float shade = 0.72f + 0.28f * Clamp01(-d / 14);
        const float lightSide = Clamp01(0.5f - (x - y) / 300.0f);
        c.Blend(x, y, Rgb(0.97f * shade + 0.05f * lightSide, 0.93f * shade, 0.8f * shade), inside);
      }
    }
  BlackenTransparent(c);
  return c;
}

// ------------------------------------------------------------------ olut.dds
// A beer mug: glass, amber beer with bubbles, a foam head and a handle.
Canvas Beer() {
  const int n = 256;
  Canvas c(n, n, Colour{0, 0, 0, 0});
  const Colour glass = Rgb(0.75f, 0.85f, 0.95f, 0.55f);
  // The handle comes first, so the body of the mug covers the part of the ring that reaches into
  // it.
  FillShape(c, glass, [](float x, float y) { return std::fabs(SdCircle(x, y, 184, 138, 36)) - 10; });
  FillShape(c, glass, [](float x, float y) { return SdBox(x, y, 118, 140, 64, 96, 14); });
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float cover = Coverage(SdBox(x + 0.5f, y + 0.5f, 118, 146, 55, 84, 8));
      if (cover <= 0) continue;
      // 62 and 230 are the top and bottom of the beer box (146 minus and plus 84), so the gradient
      // spans exactly the beer.
      const float t = Clamp01((y - 62) / 168.0f);
      Colour beer = Lerp(Rgb(1.0f, 0.78f, 0.2f), Rgb(0.75f, 0.38f, 0.04f), t);
      c.Blend(x, y, beer, cover);
    }
  for (int k = 0; k < 40; ++k) {
    // The ranges keep bubble centres within the beer, whose box spans 63 to 173 across and 62 to
    // 230 down.
    const float bx = 70 + Hash01(k, 1, 3) * 96, by = 80 + Hash01(k, 2, 3) * 140;
    const float r = 1.5f + Hash01(k, 3, 3) * 3;
    FillShape(c, Rgb(1, 0.95f, 0.7f, 0.8f), [=](float x, float y) { return std::fabs(SdCircle(x, y, bx, by, r)) - 0.8f; });
  }
  // Painted after the beer and the bubbles, so it hides their upper edge.
  FillShape(c, Rgb(1, 0.98f, 0.92f), [](float x, float y) {
    float d = SdBox(x, y, 118, 62, 62, 14, 10);
    // Neighbouring puffs alternate between y = 50 and 43 while the radii cycle through 18, 21 and
    // 24, which keeps the foam from looking regular.
    for (int k = 0; k < 6; ++k) d = std::min(d, SdCircle(x, y, 66 + k * 21.0f, 50 - (k % 2) * 7.0f, 18 + (k % 3) * 3.0f));
    return d;
  });
  FillShape(c, Rgb(1, 1, 1, 0.6f), [](float x, float y) { return SdBox(x, y, 74, 150, 5, 70, 5); });
  BlackenTransparent(c);
  return c;
}

// ----------------------------------------------------------------- pirxo.dds
// A small green robot. The demo stretches the picture over a quad about 2.6
// times taller than wide, so it is drawn squeezed by that much.
Canvas Pirxo() {
  const int n = 256;
  const float squeeze = 155.0f / 410.0f;
  Canvas c(n, n, Colour{0, 0, 0, 0});
  // Draws in unsqueezed coordinates: x 0..256, y 0..677.
  auto shape = [&](const Colour& col, float outline, auto sd) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float vx = x + 0.5f, vy = (y + 0.5f) / squeeze;
        // Distances are measured in unsqueezed units and scaled back to roughly pixels. The factor
        // is 0.53, so an outline of 2 is about 3.8 columns wide but only 1.4 rows high, and
        // becomes even once the quad stretches the picture.
        const float d = sd(vx, vy) * squeeze * 1.4f;
        if (outline > 0) {
          const float co = Coverage(d - outline);
          if (co > 0) c.Blend(x, y, Rgb(0.05f, 0.1f, 0.05f), co);
        }
        const float cf = Coverage(d);
        if (cf > 0) c.Blend(x, y, col, cf);
      }
  };
  const Colour body = Rgb(0.35f, 0.85f, 0.35f), dark = Rgb(0.15f, 0.5f, 0.2f);
  shape(Rgb(0.9f, 0.3f, 0.3f), 2, [](float x, float y) { return SdCircle(x, y, 128, 22, 14); });
  shape(dark, 0, [](float x, float y) { return SdSegment(x, y, 128, 30, 128, 70, 5); });
  // Legs and feet.
  for (float side : {-1.0f, 1.0f}) {
    shape(dark, 2, [=](float x, float y) { return SdSegment(x, y, 128 + side * 36, 420, 128 + side * 44, 610, 16); });
    shape(body, 2, [=](float x, float y) { return SdEllipse(x, y, 128 + side * 56, 628, 40, 22); });
    shape(dark, 2, [=](float x, float y) {
      // Subtracting side * 60 makes the arms differ: the left hand ends at y = 440 and the right
      // one is raised to 320. The hand circle below must use the same end point.
      return SdSegment(x, y, 128 + side * 70, 270, 128 + side * 100, 380 - side * 60, 13);
    });
    shape(body, 2, [=](float x, float y) { return SdCircle(x, y, 128 + side * 100, 380 - side * 60, 18); });
  }
  // Drawn after the limbs, so it covers where they join the body.
  shape(body, 3, [](float x, float y) { return SdBox(x, y, 128, 340, 78, 105, 30); });
  shape(Rgb(0.9f, 0.9f, 0.4f), 2, [](float x, float y) { return SdBox(x, y, 128, 330, 34, 38, 8); });
  shape(body, 3, [](float x, float y) { return SdCircle(x, y, 128, 160, 86); });
  // Goggles.
  for (float side : {-1.0f, 1.0f}) {
    shape(Rgb(0.95f, 0.95f, 1.0f), 4, [=](float x, float y) { return SdCircle(x, y, 128 + side * 36, 150, 27); });
    shape(Rgb(0.05f, 0.05f, 0.15f), 0, [=](float x, float y) { return SdCircle(x, y, 128 + side * 34, 156, 12); });
  }
  // The same cut ring as the grin in Monkey, here kept below y = 200 in unsqueezed coordinates.
  shape(Rgb(0.1f, 0.25f, 0.1f), 0, [](float x, float y) {
    const float ring = std::fabs(SdCircle(x, y, 128, 180, 40)) - 4;
    return y > 200 ? ring : std::max(ring, 200 - y);
  });
  BlackenTransparent(c);
  return c;
}

// ---------------------------------------------------------------- kaljaa.bmp
bool Strobe(Font& font, const std::string& path) {
  const int n = 512;
  Mask m(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float dx = x + 0.5f - 256, dy = y + 0.5f - 256;
      const float a = std::atan2(dy, dx), r = std::hypot(dx, dy);
      // Negative lobes are cut off first, because an even power would turn them positive and
      // double the 12 rays to 24.
      const float ray = std::pow(std::max(0.0f, std::cos(a * 12)), 6.0f);
      // The edges are in falling order, so the rays fade outwards and are gone at 360 pixels, just
      // short of the corners at 362.
      m.At(x, y) = ray * 0.55f * Smooth(360, 40, r) + 0.35f * std::exp(-r * r / 9000);
    }
  Mask text(n, n);
  font.Draw(text, "KALJAA!", 90, 256, 288);
  Mask edge = Dilate(text, 5);
  for (size_t i = 0; i < m.v.size(); ++i) {
    // First darkens the rays in a band around the letters, then puts the letters back at full
    // strength. In the other order the band would erase the text too.
    m.v[i] *= 1 - edge.v[i];
    m.v[i] = std::max(m.v[i], text.v[i]);
  }
  std::vector<uint8_t> index(m.v.size());
  for (size_t i = 0; i < m.v.size(); ++i) index[i] = uint8_t(std::lround(Clamp01(m.v[i]) * 255));
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) {
    const float t = i / 255.0f;
    // A fire ramp: red saturates first, at about t = 0.71, green near 0.91 and blue only at the
    // end. Entry 128 is red 179, green 77, blue 16, an orange.
    const uint32_t r = uint32_t(std::lround(Clamp01(t * 1.4f) * 255));
    const uint32_t g = uint32_t(std::lround(Clamp01(t * t * 1.2f) * 255));
    const uint32_t b = uint32_t(std::lround(Clamp01(std::pow(t, 4.0f)) * 255));
    palette[size_t(i)] = (r << 16) | (g << 8) | b;
  }
  return WriteBmp8(path, n, n, index, palette);
}

// ----------------------------------------------------------------- quote.dds
Canvas Quote(Font& font, Font& small) {
  const int n = 512;
  Canvas c(n, n, Colour{0, 0, 0, 0});
  Mask text(n, n);
  const char* lines[] = {"\"every ring is", "a tunnel seen", "from the side\""};
  for (int i = 0; i < 3; ++i) font.Draw(text, lines[i], 52, 256, 200 + i * 62.0f);
  small.Draw(text, "- zorvi", 30, 330, 392);
  // Shadow, outline and letters all come from one text mask. The shadow is a blurred copy, because
  // the sharp outline is needed again, and the three are painted from back to front.
  Mask outline = Dilate(text, 4);
  Mask shadow = outline;
  Blur(shadow, 6, false);
  Paint(c, shadow, Rgb(0, 0, 0, 0.6f));
  Paint(c, outline, Rgb(0.05f, 0.02f, 0.1f, 0.95f));
  // White down to y = 150, then warming until y = 410, a range that covers all four rows of text.
  PaintBy(c, text, [](int, int y) { return Lerp(Rgb(1, 1, 1), Rgb(1, 0.85f, 0.55f), Clamp01((y - 150) / 260.0f)); });
  BlackenTransparent(c);
  return c;
}

// ----------------------------------------------------------------- zorvi.bmp
Canvas Logo(Font& font) {
  const int n = 512;
  Canvas c(n, n);
  Mask text(n, n);
  font.Draw(text, "ZORVI", 124, 256, 300);
  // Widened before the blur, so that the glow stays strong right outside the letters.
  Mask halo = Dilate(text, 3);
  Blur(halo, 14, false);
  Glow(c, halo, Rgb(0.2f, 0.5f, 1.0f), 1.3f);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // A horizontal flare: only a few pixels thick, but fading slowly sideways, to 0.37 at 140
      // pixels. It is added before the letters, which therefore cover it.
      const float streak = std::exp(-std::pow((y - 256) / 3.0f, 2.0f)) * std::exp(-std::fabs(x - 256) / 140.0f);
      c.Add(x, y, Rgb(0.6f, 0.8f, 1.0f), streak * 0.8f);
    }
  PaintBy(c, text, [](int, int y) {
    // Two gradients with a hard break at y = 260, halfway from 200 to 320. The jump from blue to a
    // pale tone gives the look of polished metal reflecting a horizon.
    const float t = (y - 200) / 120.0f;
    if (t < 0.5f) return Lerp(Rgb(1, 1, 1), Rgb(0.3f, 0.55f, 1.0f), Clamp01(t * 2));
    return Lerp(Rgb(1, 0.9f, 1.0f), Rgb(0.35f, 0.1f, 0.5f), Clamp01((t - 0.5f) * 2));
  });
  return c;
}

// ---------------------------------------------------------------- zorvi1.bmp
Canvas Closing(Font& font, Font& small) {
  const int n = 512;
  Canvas c(n, n);
  Mask ring(n, n);
  // The absolute value turns the ellipse into a band reaching 22 to either side of its line.
  FillMask(ring, [](float x, float y) { return std::fabs(SdEllipse(x, y, 256, 210, 150, 95)) - 22; });
  Mask halo = ring;
  Blur(halo, 16, false);
  Glow(c, halo, Rgb(1.0f, 0.35f, 0.55f), 1.2f);
  PaintBy(c, ring, [](int x, int y) {
    // The colour runs diagonally, from x + y = 300 to 800.
    return Lerp(Rgb(1, 0.85f, 0.5f), Rgb(1, 0.3f, 0.6f), Clamp01((x + y - 300) / 500.0f));
  });
  Mask text(n, n);
  font.Draw(text, "the end", 64, 256, 400);
  small.Draw(text, "thanks for watching", 26, 256, 448);
  Paint(c, text, Rgb(1, 1, 1));
  return c;
}

// --------------------------------------------------------------- credits.bmp
Canvas Credits(Font& bold, Font& regular) {
  const int n = 512;
  Canvas c(n, n);
  // One mask per colour; the glow also needs the heading alone.
  Mask heading(n, n), labels(n, n), names(n, n);
  bold.Draw(heading, "credits", 64, 256, 110);
  const char* roles[] = {"code", "music", "graphics"};
  for (int i = 0; i < 3; ++i) {
    // Each role and its name form a pair 46 pixels apart, and the pairs repeat every 100 pixels,
    // down to y = 436.
    regular.Draw(labels, roles[i], 28, 256, 190 + i * 100.0f);
    bold.Draw(names, "this project", 40, 256, 236 + i * 100.0f);
  }
  Mask halo = heading;
  Blur(halo, 8, false);
  Glow(c, halo, Rgb(1, 0.6f, 0.1f), 1.2f);
  Paint(c, heading, Rgb(1, 0.85f, 0.3f));
  Paint(c, labels, Rgb(0.55f, 0.6f, 0.75f));
  Paint(c, names, Rgb(1, 1, 1));
  return c;
}

// ---------------------------------------------------------------- balpha.dds
// Soft grey clouds with alpha rising from the top edge to the bottom; the
// whole mip chain is stored.
Canvas FadeLayer() {
  const int n = 256;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
      const float cloud = 0.45f + 0.5f * TileFbm(u, v, 4, 5, 77);
      // The noise tiles, but the alpha does not wrap vertically: it is 0.002 in the first row and
      // 0.998 in the last.
      c.At(x, y) = Rgb(cloud * 0.92f, cloud * 0.95f, cloud, (y + 0.5f) / n);
    }
  return c;
}

}  // namespace

// Loads the fonts first and returns false before writing anything if one is not usable. After that
// a failed picture does not stop the others; the result is true only if all were written.
bool WritePictures(const std::string& dir) {
  Font sans("DejaVuSans-Bold.ttf"), sansRegular("DejaVuSans.ttf"), serif("DejaVuSerif-Bold.ttf");
  if (!sans.Ok() || !sansRegular.Ok() || !serif.Ok()) return false;
  const std::string d = dir + "/";
  bool ok = true;
  // `&=` does not short-circuit, so the call on the right runs even when `ok` is already false.
  ok &= WriteBmp24(d + "torus1.bmp", EnvironmentMap());
  ok &= WriteBmp24(d + "torus2.bmp", GlowPattern());
  ok &= WriteBmp24(d + "grid.bmp", Grid());
  ok &= WriteBmp24(d + "water.bmp", Water());
  ok &= Stars(d + "stars.bmp");
  ok &= WriteBmp24(d + "alku.bmp", Title(sans, {"alku"}, 176,
                                         [](float, float v) {
                                           // Fits the gradient to the single line of text: it
                                           // starts at v = 0.35 and is complete at about 0.64.
                                           return Lerp(Rgb(1, 0.95f, 0.5f), Rgb(1, 0.45f, 0.1f), Clamp01((v - 0.35f) * 3.5f));
                                         },
                                         Rgb(1, 0.4f, 0.05f), 12));
  ok &= WriteBmp24(d + "zorvidemo.bmp", Title(sans, {"zorvi", "demo"}, 160,
                                              [](float u, float) { return Lerp(Rgb(1, 0.3f, 0.85f), Rgb(0.2f, 0.9f, 1.0f), u); },
                                              Rgb(0.3f, 0.2f, 1.0f), 14));
  ok &= WriteBmp24(d + "zorvidemo2.bmp", Title(serif, {"zorvi", "demo"}, 150,
                                               [](float, float v) { return Lerp(Rgb(0.6f, 1.0f, 0.5f), Rgb(0.1f, 0.6f, 0.3f), v); },
                                               Rgb(0.1f, 0.8f, 0.4f), 10));
  ok &= WriteBmp24(d + "apina1.bmp",
                   Monkey({Rgb(0.3f, 0.6f, 0.25f), Rgb(0.1f, 0.3f, 0.12f), Rgb(0.48f, 0.3f, 0.16f),
                           Rgb(0.93f, 0.78f, 0.6f), Rgb(0.2f, 0.5f, 0.2f), 0.0f, 0, 4, 0, 1.0f, 0}));
  // The plain numbers after the five colours are tilt, lookX, lookY, mouth, earScale and backdrop:
  // here tilted by -0.22, open mouth, larger ears, rays.
  ok &= WriteBmp24(d + "apina2.bmp",
                   Monkey({Rgb(1.0f, 0.75f, 0.3f), Rgb(0.9f, 0.35f, 0.1f), Rgb(0.55f, 0.55f, 0.58f),
                           Rgb(0.95f, 0.75f, 0.72f), Rgb(1.0f, 0.9f, 0.5f), -0.22f, 8, -6, 1, 1.15f, 1}));
  ok &= WriteBmp24(d + "apina3.bmp",
                   Monkey({Rgb(0.45f, 0.25f, 0.6f), Rgb(0.15f, 0.08f, 0.25f), Rgb(0.2f, 0.14f, 0.12f),
                           Rgb(0.8f, 0.62f, 0.5f), Rgb(0.7f, 0.45f, 0.85f), 0.18f, -10, 3, 2, 0.85f, 2}));
  ok &= WriteDds(d + "luu.dds", {Bone()}, DdsFormat::Dxt1);
  // Three levels including the full-size picture.
  ok &= WriteDds(d + "olut.dds", Chain(Beer(), 3), DdsFormat::Dxt5);
  ok &= WriteDds(d + "pirxo.dds", {Pirxo()}, DdsFormat::Dxt5);
  ok &= Strobe(sans, d + "kaljaa.bmp");
  ok &= WriteDds(d + "quote.dds", {Quote(serif, sansRegular)}, DdsFormat::A8R8G8B8);
  ok &= WriteBmp32NoAlpha(d + "zorvi.bmp", Logo(sans));
  ok &= WriteBmp24(d + "zorvi1.bmp", Closing(sans, sansRegular));
  ok &= WriteBmp32NoAlpha(d + "credits.bmp", Credits(sans, sansRegular));
  // 99 is more levels than a 256-pixel picture has, so Chain runs until 1x1.
  ok &= WriteDds(d + "balpha.dds", Chain(FadeLayer(), 99), DdsFormat::A8R8G8B8);
  return ok;
}

}  // namespace datagen

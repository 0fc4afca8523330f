// The reference rasterizer's level of detail and filters against a plain
// model of their rule, written here in doubles from the documented
// interpolation: one level per aligned 2x2 block from the differences of
// its pixels' coordinates (uncovered pixels of the block included), the
// trilinear weight kept to 8 bits, and the anisotropic filter (samples
// along the major axis of the footprint, the level from its minor axis).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/soft/soft_test_util.h"

namespace {

using softtest::Channel;
using softtest::Dev;
using softtest::TL;

// A pre-transformed triangle's texture coordinates at any point (x, y) of
// the screen, perspective-correct from its corners' rhw: u = (u q) / q
// with u q and q interpolated linearly over the screen.
struct Model {
  double x[3], y[3], q[3], u[3], v[3];

  explicit Model(const TL* t) {
    for (int k = 0; k < 3; ++k) x[k] = t[k].x, y[k] = t[k].y, q[k] = t[k].rhw, u[k] = t[k].u, v[k] = t[k].v;
  }
  void At(double px, double py, double& uo, double& vo) const {
    const double a = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    const double l1 = ((px - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (py - y[0])) / a;
    const double l2 = ((x[1] - x[0]) * (py - y[0]) - (px - x[0]) * (y[1] - y[0])) / a;
    const double l0 = 1 - l1 - l2;
    const double qq = l0 * q[0] + l1 * q[1] + l2 * q[2];
    uo = (l0 * u[0] * q[0] + l1 * u[1] * q[1] + l2 * u[2] * q[2]) / qq;
    vo = (l0 * v[0] * q[0] + l1 * v[1] * q[1] + l2 * v[2] * q[2]) / qq;
  }
};

// The footprint of pixel (i, j) on a w x h base level.
struct Foot {
  double rx, ry;         // squared lengths of the x and y differences, in texels
  double ux, vx, uy, vy;  // the differences in texture coordinates
};

// By the block rule: differences top-left to top-right and top-left to
// bottom-left of the pixel's aligned 2x2 block.
Foot BlockFoot(const Model& m, int i, int j, double w, double h) {
  const int x = i & ~1, y = j & ~1;
  double u0, v0, u1, v1, u2, v2;
  m.At(x, y, u0, v0);
  m.At(x + 1, y, u1, v1);
  m.At(x, y + 1, u2, v2);
  Foot f{0, 0, u1 - u0, v1 - v0, u2 - u0, v2 - v0};
  f.rx = f.ux * w * f.ux * w + f.vx * h * f.vx * h;
  f.ry = f.uy * w * f.uy * w + f.vy * h * f.vy * h;
  return f;
}

// The pixel's own derivatives, as a per-pixel rule would take them.
double PixelLambda(const Model& m, int i, int j, double w, double h) {
  const double e = 1e-3;
  double ua, va, ub, vb, uc, vc, ud, vd;
  m.At(i - e, j, ua, va);
  m.At(i + e, j, ub, vb);
  m.At(i, j - e, uc, vc);
  m.At(i, j + e, ud, vd);
  const double dux = (ub - ua) / (2 * e) * w, dvx = (vb - va) / (2 * e) * h;
  const double duy = (ud - uc) / (2 * e) * w, dvy = (vd - vc) / (2 * e) * h;
  return 0.5 * std::log2(std::max(dux * dux + dvx * dvx, duy * duy + dvy * dvy));
}

// The two-value blend of the filters: a + ((b - a) * w + 2^14) >> 15 on
// channel values times 128.
int Lerp(int a, int b, int w) { return a + (((b - a) * w + 16384) >> 15); }
int Bilinear15(double f) { return std::min(int(f * 32768 + 0.5), 32767); }

// The stage passes the texel (SELECTARG1 TEXTURE) with blending off, so
// a channel is written as the texel's nearest level (Written).
void TexturePasses(Dev& dev) {
  dev.Rs(D3DRS_ALPHABLENDENABLE, FALSE);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.Ts(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev.Ts(D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev.Ts(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev.Ts(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}
int Written(int fixed7) { return int(float(fixed7) / 128.0f + 0.5f); }

// ---------------------------------------------------------------------------
// The level of detail, on a texture whose levels are each one grey: a
// pixel's grey tells its lambda.

int LevelGrey(int l) { return 20 + 25 * l; }

// Trilinear between the one-grey levels 0 .. 8 for a lambda (base level 0).
int GreyFor(double lambda) {
  if (!(lambda > 0)) return LevelGrey(0);
  const double d = std::min(lambda, 8.0);
  const int l0 = int(std::floor(d)), w8 = int((d - l0) * 256);
  if (w8 == 0 || l0 >= 8) return LevelGrey(l0);
  return Written(Lerp(LevelGrey(l0) * 128, LevelGrey(l0 + 1) * 128, w8 * 128));
}

TEST(SoftLevelOfDetail, OneLevelPerBlockFromTheDifferencesOfItsPixels) {
  struct Case {
    const char* name;
    TL v[3];
    int minCovered;
    int minGreys;        // the levels vary that much
    int minPerPixelOff;  // pixels where a per-pixel rule would be 3 or more greys off
  } cases[] = {
      {"minified floor in perspective",
       {{320, 8, 0.5f, 0.04f, 0, 2, 0}, {0, 472, 0.5f, 1, 0, 0, 4}, {640, 472, 0.5f, 1, 0, 4, 4}},
       100000,
       60,
       0},
      {"magnified quad in perspective",
       {{20, 20, 0.5f, 1, 0, 0, 0}, {620, 20, 0.5f, 0.8f, 0, 0.25f, 0}, {20, 460, 0.5f, 0.9f, 0, 0, 0.2f}},
       100000,
       1,
       0},
      // Covers pixel (101, 101) only, the bottom-right one of its block: the
      // three uncovered pixels decide its level.
      {"one pixel of a block",
       {{100.5f, 100.5f, 0.5f, 1, 0, 0, 0}, {102, 100.5f, 0.5f, 0.25f, 0, 0.15f, 0.01f},
        {100.5f, 102, 0.5f, 0.5f, 0, 0.02f, 0.12f}},
       0,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin();
    TexturePasses(dev);
    dev.Filter(D3DTEXF_LINEAR);
    auto* tex = dev.Texture(256, 256, 0, [](UINT l, UINT, UINT) { return 0xFF000000u | 0x010101u * LevelGrey(int(l)); });
    ASSERT_EQ(tex->GetLevelCount(), 9u);
    dev.d->SetTexture(0, tex);
    dev.Tris({c.v[0], c.v[1], c.v[2]});
    const auto px = dev.End();
    const Model m(c.v);
    int covered = 0, off = 0, perPixelOff = 0, blocks = 0;
    std::set<int> greys;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const int got = Channel(dev.At(px, x, y), 0);
        if (got == 0) continue;
        ++covered;
        const Foot f = BlockFoot(m, x, y, 256, 256);
        const int want = GreyFor(0.5 * std::log2(std::max(f.rx, f.ry)));
        if (std::abs(got - want) > 1 && off++ < 5) ADD_FAILURE() << x << "," << y << ": " << got << " for " << want;
        perPixelOff += std::abs(GreyFor(PixelLambda(m, x, y, 256, 256)) - want) >= 3;
        greys.insert(got);
        // A covered block shows one grey.
        if (!(x & 1) && !(y & 1) && x + 1 < 640 && y + 1 < 480) {
          const uint32_t a = dev.At(px, x, y), b = dev.At(px, x + 1, y), e = dev.At(px, x, y + 1),
                         g = dev.At(px, x + 1, y + 1);
          if (Channel(b, 0) && Channel(e, 0) && Channel(g, 0)) {
            ++blocks;
            EXPECT_TRUE(a == b && a == e && a == g) << "block at " << x << "," << y;
          }
        }
      }
    EXPECT_GE(covered, c.minCovered);
    EXPECT_GE(blocks, c.minCovered / 5);
    EXPECT_GE(int(greys.size()), c.minGreys);
    EXPECT_GE(perPixelOff, c.minPerPixelOff);
  }
}

// The trilinear weight keeps 8 bits, trunc(frac * 256), used as w8 * 128
// in the 15-bit blend. Two levels, black and white, 0.5/256 past weight k:
// a 15-bit weight would land half a step further, half a grey brighter.
TEST(SoftLevelOfDetail, TrilinearWeightKeepsEightBits) {
  // A 64-pixel quad over the 256-wide picture: rho = 4, lambda = 2, and the
  // bias sets the fraction between level 2 (black) and 3 (white).
  // Weights whose texel lies a tenth of a level or more from a half, for
  // both widths of weight: the written level is then the nearest whatever
  // the rounding on the way.
  const int ks[] = {0, 1, 37, 64, 100, 160, 170, 180, 190, 200};
  int fifteenBitsOff = 0;
  for (bool rowPath : {true, false}) {
    for (int k : ks) {
      SCOPED_TRACE(std::string(rowPath ? "row path" : "general path") + ", weight " + std::to_string(k));
      Dev dev;
      dev.Begin();
      TexturePasses(dev);
      dev.Filter(D3DTEXF_LINEAR);
      const float bias = (float(k) + 0.5f) / 256.0f;
      DWORD bits;
      std::memcpy(&bits, &bias, 4);
      dev.Ts(D3DTSS_MIPMAPLODBIAS, bits);
      dev.d->SetTexture(0, dev.Texture(256, 256, 0, [](UINT l, UINT, UINT) { return l <= 2 ? 0xFF000000u : 0xFFFFFFFFu; }));
      // u along x and v along y take the row path; swapped, the general one.
      if (rowPath)
        dev.Quad(0, 0, 64, 64, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 1, 1);
      else
        dev.Tris({{0, 0, 0.5f, 1, 0, 0, 0}, {64, 0, 0.5f, 1, 0, 0, 1}, {0, 64, 0.5f, 1, 0, 1, 0},
                  {64, 0, 0.5f, 1, 0, 0, 1}, {64, 64, 0.5f, 1, 0, 1, 1}, {0, 64, 0.5f, 1, 0, 1, 0}});
      const auto px = dev.End();
      const int want = k == 0 ? 0 : Written(Lerp(0, 255 * 128, k * 128));
      EXPECT_EQ(Channel(dev.At(px, 10, 10), 0), want);
      EXPECT_EQ(Channel(dev.At(px, 50, 41), 0), want);
      fifteenBitsOff += Written(Lerp(0, 255 * 128, Bilinear15(bias))) != want;
    }
  }
  // The case table tells the two apart.
  EXPECT_GE(fifteenBitsOff, 4);
}

// ---------------------------------------------------------------------------
// The anisotropic filter.

// A picture of stripes across u, eight texels apart, over a slower wave in
// v, and its levels by 2x2 means (the stripes fade out from level 3 on).
struct Picture {
  std::vector<std::vector<uint8_t>> level;  // grey, level l is (128 >> l)^2
  Picture() {
    std::vector<uint8_t> l0(128 * 128);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        l0[y * 128 + x] = uint8_t(128 + 90 * std::sin(x * 0.785398) + 35 * std::cos(y * 0.392699 + x * 0.05));
    level.push_back(l0);
    for (int s = 64; s >= 1; s /= 2) {
      const std::vector<uint8_t>& p = level.back();
      std::vector<uint8_t> n(size_t(s) * s);
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
          n[y * s + x] = uint8_t((p[2 * y * 2 * s + 2 * x] + p[2 * y * 2 * s + 2 * x + 1] +
                                  p[(2 * y + 1) * 2 * s + 2 * x] + p[(2 * y + 1) * 2 * s + 2 * x + 1] + 2) / 4);
      level.push_back(n);
    }
  }
  int Size(int l) const { return 128 >> l; }
  int At(int l, int x, int y) const {
    const int s = Size(l);
    x = ((x % s) + s) % s, y = ((y % s) + s) % s;
    return level[l][y * s + x];
  }
  // Bilinear on level l in 7-bit fixed point, wrapping.
  int Bilinear(int l, double u, double v) const {
    const double s = u * Size(l) - 0.5, r = v * Size(l) - 0.5;
    const double fs = std::floor(s), fr = std::floor(r);
    const int i = int(fs), j = int(fr), wu = Bilinear15(s - fs), wv = Bilinear15(r - fr);
    const int top = Lerp(At(l, i, j) * 128, At(l, i + 1, j) * 128, wu);
    const int bottom = Lerp(At(l, i, j + 1) * 128, At(l, i + 1, j + 1) * 128, wu);
    return Lerp(top, bottom, wv);
  }
  // The trilinear sample for a lambda (MIN = MAG = MIP = linear).
  int Trilinear(double lambda, double u, double v) const {
    if (!(lambda > 0)) return Bilinear(0, u, v);
    const double d = std::min(lambda, 7.0);
    const int l0 = int(std::floor(d)), w8 = int((d - l0) * 256);
    const int c0 = Bilinear(l0, u, v);
    if (w8 == 0 || l0 >= 7) return c0;
    return Lerp(c0, Bilinear(l0 + 1, u, v), w8 * 128);
  }
};

// The anisotropic filter's value at pixel (i, j) for at most m samples, in
// 7-bit fixed point; `samples` receives the count.
int Anisotropic(const Picture& p, const Model& mdl, int i, int j, int m, int& samples) {
  double u, v;
  mdl.At(i, j, u, v);
  const Foot f = BlockFoot(mdl, i, j, 128, 128);
  const double major = std::max(f.rx, f.ry), minor = std::min(f.rx, f.ry);
  const double ratio = std::sqrt(major / minor);
  const int n = ratio > 1 ? int(std::ceil(std::min(ratio, double(m)))) : 1;
  const double lambda = 0.5 * std::log2(std::max(minor, major / (m * m)));
  const double du = f.rx >= f.ry ? f.ux : f.uy, dv = f.rx >= f.ry ? f.vx : f.vy;
  samples = n;
  int sum = 0;
  for (int k = 0; k < n; ++k) {
    const double t = double(2 * k + 1 - n) / (2 * n);
    sum += p.Trilinear(lambda, u + t * du, v + t * dv);
  }
  return (sum + n / 2) / n;
}

// A floor seen at a grazing angle, turned on the screen by `degrees` about
// the screen's centre: 1/w = (y - 20) / 450 from the horizon at y = 20,
// u = (x - 320) w / 400 across and v = w in depth, before the turn.
std::vector<TL> Floor(float degrees) {
  const double a = degrees * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
  auto at = [&](int x, int y) {
    const double q = (y - 20) / 450.0;
    const double dx = x - 320, dy = y - 240;
    // On the 1/256 grid, so that the model's corners are the device's.
    auto snap = [](double z) { return float(std::floor(z * 256 + 0.5) / 256); };
    return TL{snap(320 + dx * c - dy * s), snap(240 + dx * s + dy * c), 0.5f, float(q), 0,
              float((x - 320) / (400 * q)), float(1 / q)};
  };
  return {at(320, 40), at(-1000, 470), at(1640, 470)};
}

std::vector<uint32_t> DrawFloor(const Picture& p, float degrees, DWORD minFilter, DWORD maxAnisotropy) {
  Dev dev;
  dev.Begin();
  TexturePasses(dev);
  dev.Ts(D3DTSS_MINFILTER, minFilter);
  dev.Ts(D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  dev.Ts(D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
  dev.Ts(D3DTSS_MAXANISOTROPY, maxAnisotropy);
  auto* tex = dev.Texture(128, 128, 0, [&](UINT l, UINT x, UINT y) {
    return 0xFF000000u | 0x010101u * uint32_t(p.At(int(l), int(x), int(y)));
  });
  EXPECT_EQ(tex->GetLevelCount(), 8u);
  dev.d->SetTexture(0, tex);
  dev.Tris(Floor(degrees));
  return dev.End();
}

// How far the floor's pixels spread from their mean (the standard
// deviation), where `where` is set: blur lowers it.
double Detail(const std::vector<uint32_t>& px, const std::vector<bool>& where) {
  double sum = 0, sum2 = 0;
  int n = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    if (!where[i] || px[i] == 0xFF000000u) continue;
    const double g = Channel(px[i], 0);
    sum += g, sum2 += g * g, ++n;
  }
  return n ? std::sqrt(sum2 / n - (sum / n) * (sum / n)) : 0;
}

// The footprint is measured by the lengths of its x and y differences, so
// a floor turned by 30 degrees on the screen looks less stretched than one
// along an axis, and takes fewer samples.
TEST(SoftAnisotropic, SamplesAlongTheMajorAxisOfTheFootprint) {
  const Picture p;
  const struct {
    float degrees;
    int leastCount;  // that the most stretched pixels reach with MAXANISOTROPY 8
  } cases[] = {{0, 8}, {30, 2}, {90, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.degrees)) + " degrees");
    const auto linear = DrawFloor(p, c.degrees, D3DTEXF_LINEAR, 1);
    // MAXANISOTROPY 1 is the linear filter; a LINEAR MIN filter ignores
    // MAXANISOTROPY.
    EXPECT_TRUE(DrawFloor(p, c.degrees, D3DTEXF_ANISOTROPIC, 1) == linear);
    EXPECT_TRUE(DrawFloor(p, c.degrees, D3DTEXF_LINEAR, 8) == linear);
    // Where the footprint is minified (by 4 or more) and takes two samples
    // or more.
    const std::vector<TL> tri = Floor(c.degrees);
    const Model mdl(tri.data());
    std::vector<bool> stretched(640 * 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const Foot f = BlockFoot(mdl, x, y, 128, 128);
        stretched[y * 640 + x] = std::max(f.rx, f.ry) >= 16 && std::max(f.rx, f.ry) > std::min(f.rx, f.ry) * 1.01;
      }
    double previous = Detail(linear, stretched);
    for (int m : {4, 8}) {
      SCOPED_TRACE("MAXANISOTROPY " + std::to_string(m));
      const auto px = DrawFloor(p, c.degrees, D3DTEXF_ANISOTROPIC, DWORD(m));
      int covered = 0, off = 0, most = 0, reached = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          if (px[y * 640 + x] == 0xFF000000u) continue;
          ++covered;
          int n = 0;
          const int want = Written(Anisotropic(p, mdl, x, y, m, n));
          most = std::max(most, n);
          reached += n >= std::min(c.leastCount, m);
          off += std::abs(Channel(px[y * 640 + x], 0) - want) > 2;
        }
      EXPECT_GT(covered, 100000);
      EXPECT_GT(reached, 1000);
      EXPECT_LE(most, m);
      // Where a count or a level sits on a boundary the device's float
      // arithmetic may fall on the other side; nowhere else.
      EXPECT_LT(off, covered / 200) << off << " of " << covered << " pixels off";
      // Sharper than the isotropic filter, and with more samples no less so.
      const double detail = Detail(px, stretched);
      if (m == 4)
        EXPECT_GT(detail, previous * 1.1);
      else
        EXPECT_GE(detail, previous);
      previous = detail;
    }
  }
}

}  // namespace

// The reference rasterizer against Direct3D 8's rules: coverage and the
// fill rule, culling, clipping, depth, stage 0, blending, addressing, mip
// selection and texture-coordinate generation. Expected pixels come from the
// documented formulas, not from earlier output.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/d3dx/d3dx8.h"
#include "tests/soft/soft_test_util.h"

namespace {

using softtest::Begin3D;
using softtest::Dev;
using softtest::Diag;
using softtest::Projection;
using softtest::Sphere;
using softtest::TL;
using softtest::V3;
using softtest::Vn;

constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t Grey(int g) { return uint32_t(g) * 0x010101u; }

// ---------------------------------------------------------------------------
// Coverage: every pixel of the screen exactly once, whatever the split.

struct CoverCase {
  const char* name;
  std::vector<float> xs, ys;  // quads over the grid xs[i]..xs[i+1] x ys[j]..ys[j+1]
};

TEST(SoftCoverage, TilingsCoverEachPixelExactlyOnce) {
  const CoverCase cases[] = {
      {"full screen", {0, 640}, {0, 480}},
      {"shared integer edge", {0, 320, 640}, {0, 480}},
      {"shared fractional edges", {0, 213.7f, 401.25f, 640}, {0, 100.3f, 479.5f, 480}},
      {"edges on half pixels", {0, 0.5f, 10.5f, 640}, {0, 0.5f, 33.5f, 480}},
      {"far beyond the guard band", {-3e7f, 640 + 3e7f}, {-2e7f, 480 + 2e7f}},
  };
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin();
    dev.Additive(true);
    dev.d->SetTexture(0, nullptr);
    for (size_t i = 0; i + 1 < c.xs.size(); ++i)
      for (size_t j = 0; j + 1 < c.ys.size(); ++j)
        dev.Quad(c.xs[i], c.ys[j], c.xs[i + 1], c.ys[j + 1], Grey(1));
    auto px = dev.End();
    int wrong = 0;
    for (uint32_t p : px) wrong += p != (kOpaque | Grey(1));
    EXPECT_EQ(wrong, 0);
  }
}

struct FanCase {
  const char* name;
  int w, h;
  float centre[2];
  std::vector<std::array<float, 2>> rim;  // clockwise, on the screen border
};

TEST(SoftCoverage, FanWithInnerCentreCoversScreenOnce) {
  const FanCase cases[] = {
      // Centre off the pixel grid.
      {"off the grid",
       640,
       480,
       {317.3f, 201.9f},
       {{0, 0}, {217.3f, 0}, {640, 0}, {640, 199.9f}, {640, 480}, {333.3f, 480}, {0, 480}, {0, 260.01f}, {0, 0}}},
      // One tile: the diagonal spoke passes the centres of pixels (2, 30)
      // to (31, 1), past the first sixteen columns of the triangles on
      // either side of it, each cut by two spokes.
      {"spoke through pixel centres", 32, 32, {1, 31}, {{0, 0}, {32, 0}, {32, 20}, {32, 32}, {0, 32}, {0, 0}}},
  };
  for (const FanCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev(0, c.w, c.h);
    dev.Begin();
    dev.Additive(true);
    dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
    std::vector<TL> v;
    v.push_back({c.centre[0], c.centre[1], 1, 1, Grey(1), 0, 0});
    for (auto& r : c.rim) v.push_back({r[0], r[1], 1, 1, Grey(1), 0, 0});
    dev.d->SetVertexShader(0x144);
    dev.d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, UINT(v.size() - 2), v.data(), sizeof(TL));
    auto px = dev.End();
    int wrong = 0;
    for (uint32_t p : px) wrong += p != (kOpaque | Grey(1));
    EXPECT_EQ(wrong, 0);
  }
}

// The tie-breaking map of the filling-convention check (8x8 target, pixel
// (x, y) sampled at integer (x, y)) and the 15/10 split of two triangles
// sharing the diagonal of a 5x5 square.
TEST(SoftCoverage, TopLeftFillRule) {
  Dev dev(0, 8, 8);
  dev.Begin();
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.d->SetTexture(0, nullptr);
  const uint32_t T = 0x0000FF, L = 0x00FF00, R = 0xFF0000, B = 0xFFFF00;
  dev.Tris({{2, 1, 0.5f, 1, T, 0, 0}, {4, 1, 0.5f, 1, T, 0, 0}, {3, 3, 0.5f, 1, T, 0, 0},
            {2, 1, 0.5f, 1, L, 0, 0}, {3, 3, 0.5f, 1, L, 0, 0}, {2, 5, 0.5f, 1, L, 0, 0},
            {4, 1, 0.5f, 1, R, 0, 0}, {4, 5, 0.5f, 1, R, 0, 0}, {3, 3, 0.5f, 1, R, 0, 0},
            {3, 3, 0.5f, 1, B, 0, 0}, {4, 5, 0.5f, 1, B, 0, 0}, {2, 5, 0.5f, 1, B, 0, 0}});
  auto px = dev.End();
  std::vector<uint32_t> want(64, kOpaque);
  auto set = [&](int x, int y, uint32_t c) { want[y * 8 + x] = kOpaque | c; };
  set(2, 1, T), set(3, 1, T), set(3, 2, T);
  set(2, 2, L), set(2, 3, L), set(2, 4, L);
  set(3, 3, R);
  set(3, 4, B);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[y * 8 + x], want[y * 8 + x]) << x << "," << y;

  // The same with a 12x12 square, whose diagonal's pixel centres lie past
  // the first eight columns of the triangles.
  struct Split {
    std::vector<TL> tri;
    int pixels;
  } splits[] = {
      {{{0, 0, 0.5f, 1, 0xFFFFFF, 0, 0}, {5, 0, 0.5f, 1, 0xFFFFFF, 0, 0}, {5, 5, 0.5f, 1, 0xFFFFFF, 0, 0}}, 15},
      {{{0, 5, 0.5f, 1, 0xFFFFFF, 0, 0}, {0, 0, 0.5f, 1, 0xFFFFFF, 0, 0}, {5, 5, 0.5f, 1, 0xFFFFFF, 0, 0}}, 10},
      {{{0, 0, 0.5f, 1, 0xFFFFFF, 0, 0}, {12, 0, 0.5f, 1, 0xFFFFFF, 0, 0}, {12, 12, 0.5f, 1, 0xFFFFFF, 0, 0}}, 78},
      {{{0, 12, 0.5f, 1, 0xFFFFFF, 0, 0}, {0, 0, 0.5f, 1, 0xFFFFFF, 0, 0}, {12, 12, 0.5f, 1, 0xFFFFFF, 0, 0}}, 66},
  };
  Dev square(0, 16, 16);
  square.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  square.d->SetTexture(0, nullptr);
  for (auto& s : splits) {
    square.Begin();
    square.Tris(s.tri);
    auto p = square.End();
    int n = 0;
    for (uint32_t c : p) n += c == 0xFFFFFFFFu;
    EXPECT_EQ(n, s.pixels);
  }
}

// ---------------------------------------------------------------------------
// Culling of screen quads.

TEST(SoftCulling, QuadWindingAgainstCullMode) {
  struct Case {
    const char* name;
    float x0, x1;
    DWORD cull;
    bool drawn;
  } cases[] = {
      {"upright under CCW", 100, 400, D3DCULL_CCW, true},
      {"mirrored under CCW", 400, 100, D3DCULL_CCW, false},
      {"mirrored under NONE", 400, 100, D3DCULL_NONE, true},
      {"upright under CW", 100, 400, D3DCULL_CW, false},
      {"mirrored under CW", 400, 100, D3DCULL_CW, true},
      {"zero width under NONE", 320, 320, D3DCULL_NONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin();
    dev.Rs(D3DRS_CULLMODE, c.cull);
    dev.Quad(c.x0, 0, c.x1, 480, 0xFFFFFF);
    auto px = dev.End();
    int n = 0;
    for (uint32_t p : px) n += p != kOpaque;
    EXPECT_EQ(n, c.drawn ? 300 * 480 : 0);
  }
}

// ---------------------------------------------------------------------------
// Clipping.

TEST(SoftClipping, TriangleCrossingNearPlaneIsCutNotWrapped) {
  // A floor triangle at y = -1 reaching behind the eye. Its visible part
  // lies below the row where z = 2 projects: Y = 240 + 240 * (1 / 2) = 360.
  // Projecting the vertex behind the eye instead would throw it above the
  // horizon.
  Dev dev;
  Begin3D(dev);
  V3 tri[3] = {{-1, -1, 2, 0xFFFFFF, 0, 0}, {1, -1, 2, 0xFFFFFF, 0, 0}, {0, -1, -2, 0xFFFFFF, 0, 0}};
  dev.d->SetVertexShader(0x142);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V3));
  // Entirely behind the eye: nothing.
  V3 behind[3] = {{-1, -1, -2, 0xFF00, 0, 0}, {1, -1, -2, 0xFF00, 0, 0}, {0, 1, -3, 0xFF00, 0, 0}};
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, behind, sizeof(V3));
  auto px = dev.End();
  int above = 0, below = 0;
  for (UINT y = 0; y < 480; ++y)
    for (UINT x = 0; x < 640; ++x) {
      uint32_t p = dev.At(px, x, y);
      EXPECT_TRUE(p == kOpaque || p == 0xFFFFFFFFu);
      if (p != kOpaque) (y < 359 ? above : below)++;
    }
  EXPECT_EQ(above, 0);
  EXPECT_GT(below, 10000);
  // At row 470 the floor is at z = 240 / 230 = 1.043; the triangle spans
  // x = +-0.76 there, i.e. about +-233 pixels around the centre.
  EXPECT_EQ(dev.At(px, 320, 470), 0xFFFFFFFFu);
  EXPECT_EQ(dev.At(px, 320 + 200, 470), 0xFFFFFFFFu);
  EXPECT_EQ(dev.At(px, 320 + 260, 470), kOpaque);
}

TEST(SoftClipping, PretransformedDepthOutsideZeroOneIsClipped) {
  struct Case {
    const char* name;
    float zLeft, zRight;
    int firstEmpty;  // first column left empty (640 = none)
  } cases[] = {
      {"z = 1 is inside", 1, 1, 640},
      {"z above 1", 1.5f, 1.5f, 0},
      {"z below 0", -0.25f, -0.25f, 0},
      // The cut lies exactly on column 320: a right edge, so 320 stays empty.
      {"crossing z = 1 at x = 320", 0.5f, 1.5f, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin();
    dev.Rs(D3DRS_ZENABLE, D3DZB_FALSE);  // clipping, not the depth test
    TL q[4] = {{0, 0, c.zLeft, 1, 0xFFFFFF, 0, 0},
               {640, 0, c.zRight, 1, 0xFFFFFF, 0, 0},
               {0, 480, c.zLeft, 1, 0xFFFFFF, 0, 0},
               {640, 480, c.zRight, 1, 0xFFFFFF, 0, 0}};
    dev.d->SetVertexShader(0x144);
    dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TL));
    auto px = dev.End();
    for (UINT y : {0u, 200u, 479u}) {
      for (UINT x = 0; x < 640; ++x) {
        bool drawn = dev.At(px, x, y) == 0xFFFFFFFFu;
        ASSERT_EQ(drawn, int(x) < c.firstEmpty) << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Depth.

TEST(SoftDepth, SecondPassAtEqualDepthPassesLessEqualOnly) {
  for (DWORD func : {D3DCMP_LESSEQUAL, D3DCMP_LESS}) {
    SCOPED_TRACE(func);
    Dev dev;
    Begin3D(dev);
    dev.Rs(D3DRS_ZFUNC, func);
    std::vector<Vn> v;
    std::vector<uint16_t> idx;
    Sphere(v, idx, 5, 2, Grey(0x10));
    dev.d->SetVertexShader(0x152);
    dev.Additive(false);
    dev.d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(idx.size() / 3),
                                  idx.data(), D3DFMT_INDEX16, v.data(), sizeof(Vn));
    for (auto& p : v) p.color = Grey(0x20);
    dev.Additive(true);
    dev.d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(idx.size() / 3),
                                  idx.data(), D3DFMT_INDEX16, v.data(), sizeof(Vn));
    auto px = dev.End();
    int covered = 0, other = 0;
    const uint32_t want = kOpaque | Grey(func == D3DCMP_LESSEQUAL ? 0x30 : 0x10);
    for (uint32_t p : px) {
      if (p == kOpaque) continue;
      if (p == want) ++covered;
      else ++other;
    }
    EXPECT_GT(covered, 20000);
    EXPECT_EQ(other, 0);
  }
}

TEST(SoftDepth, NearerGeometryHidesLaterLayerAtDepthOne) {
  Dev dev;
  dev.Begin();
  dev.Quad(100, 100, 200, 200, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0, 0, 1, 1, 0.25f);
  dev.Quad(0, 0, 640, 480, 0x00FF00);  // z = 1, drawn later
  dev.Rs(D3DRS_ZENABLE, D3DZB_FALSE);
  dev.Quad(150, 150, 160, 160, 0x0000FF);  // no depth test
  auto px = dev.End();
  EXPECT_EQ(dev.At(px, 120, 120), 0xFFFF0000u);
  EXPECT_EQ(dev.At(px, 50, 50), 0xFF00FF00u);
  EXPECT_EQ(dev.At(px, 155, 155), 0xFF0000FFu);
}

// Clears of rectangles land between the draws around them, in order, and
// touch only their rectangle (half-open), colour and depth separately.
TEST(SoftDepth, RectangleClearsBetweenDrawsKeepTheirPlace) {
  Dev dev;
  dev.Begin();
  dev.Quad(0, 0, 640, 480, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0, 0, 1, 1, 0.25f);
  const D3DRECT depthRect{100, 100, 200, 150}, blueRect{300, 300, 310, 305}, corner{0, 0, 8, 8};
  dev.d->Clear(1, &depthRect, D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
  dev.d->Clear(1, &blueRect, D3DCLEAR_TARGET, 0x000000FF, 0.0f, 0);
  dev.Quad(0, 0, 640, 480, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0, 0, 1, 1, 0.5f);
  dev.d->Clear(1, &corner, D3DCLEAR_TARGET, 0x00123456, 1.0f, 0);
  auto px = dev.End();
  EXPECT_EQ(dev.At(px, 150, 120), 0xFF00FF00u);  // depth reset: the later quad passes
  EXPECT_EQ(dev.At(px, 100, 100), 0xFF00FF00u);
  EXPECT_EQ(dev.At(px, 99, 120), 0xFFFF0000u);
  EXPECT_EQ(dev.At(px, 200, 120), 0xFFFF0000u);
  EXPECT_EQ(dev.At(px, 150, 150), 0xFFFF0000u);
  EXPECT_EQ(dev.At(px, 305, 302), 0xFF0000FFu);  // colour only: the depth still hides the quad
  EXPECT_EQ(dev.At(px, 310, 302), 0xFFFF0000u);
  EXPECT_EQ(dev.At(px, 4, 4), 0xFF123456u);
  EXPECT_EQ(dev.At(px, 8, 4), 0xFFFF0000u);
}

// The device may skip the depth buffer where it knows every pixel already
// holds the triangle's depth, and may write a clear's depth only when a
// triangle first needs it. Depth must still come out exact: after clears of
// the whole buffer and of rectangles, at one depth and at another, and in
// the next frame.
TEST(SoftDepth, DepthIsExactAroundClearsAndLayersAtOneDepth) {
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    Dev dev(threads);
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      dev.Begin();
      dev.Additive(true);
      const uint32_t c = 0xFFFFFF;
      dev.Quad(0, 0, 640, 480, 0x200000, 0x200000, 0x200000, 0x200000, 0, 0, 1, 1, 1.0f);  // z = 1 on z = 1
      const D3DRECT half{96, 40, 400, 53};                                                 // crosses row groups
      dev.d->Clear(1, &half, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
      // Nearer than 1.0, farther than what the first frame left in the buffer.
      dev.Quad(0, 0, 640, 240, 0x002000, 0x002000, 0x002000, 0x002000, 0, 0, 1, 1, frame ? 0.8f : 0.75f);
      // Whole buffer at 0.25, then a layer at 0.25 (passes everywhere), then
      // layers that only pass where they are nearer.
      dev.d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
      dev.Quad(0, 240, 640, 480, 0x000020, 0x000020, 0x000020, 0x000020, 0, 0, 1, 1, 0.25f);
      dev.Quad(0, 240, 320, 480, c, c, c, c, 0, 0, 1, 1, 0.3f);
      dev.Quad(320, 240, 640, 480, 0x400000, 0x400000, 0x400000, 0x400000, 0, 0, 1, 1, 0.2f);
      if (frame == 1) {
        // A sloped triangle reads the buffer the flat layers left.
        dev.Tris({{0, 300, 0.0f, 1, 0x004000, 0, 0}, {640, 300, 0.5f, 1, 0x004000, 0, 0},
                  {0, 479, 0.0f, 1, 0x004000, 0, 0}});
      }
      auto px = dev.End();
      EXPECT_EQ(dev.At(px, 10, 10), 0xFF202000u);   // over 1.0
      EXPECT_EQ(dev.At(px, 100, 45), 0xFF200000u);  // behind the 0.5 rectangle
      EXPECT_EQ(dev.At(px, 399, 52), 0xFF200000u);
      EXPECT_EQ(dev.At(px, 400, 45), 0xFF202000u);
      EXPECT_EQ(dev.At(px, 100, 53), 0xFF202000u);
      EXPECT_EQ(dev.At(px, 100, 250), 0xFF200020u);  // 0.3 behind 0.25
      if (frame == 0) {
        EXPECT_EQ(dev.At(px, 600, 250), 0xFF600020u);  // 0.2 over 0.25
        EXPECT_EQ(dev.At(px, 600, 470), 0xFF600020u);
      } else {
        EXPECT_EQ(dev.At(px, 600, 250), 0xFF600020u);  // above the triangle
        EXPECT_EQ(dev.At(px, 10, 310), 0xFF204020u);   // nearer than 0.25
        EXPECT_EQ(dev.At(px, 630, 302), 0xFF600020u);  // farther than 0.2
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Stage 0 and blending.

TEST(SoftStage, PerCornerGreyModulation) {
  Dev dev;
  dev.Begin();
  dev.Additive(false);
  dev.d->SetTexture(0, dev.Solid(0xFFFFFFFF));
  // Corners: top left 0, top right 255, bottom left 240, bottom right 128.
  dev.Quad(0, 0, 640, 480, Grey(0), Grey(255), Grey(240), Grey(128));
  auto px = dev.End();
  EXPECT_EQ(dev.At(px, 0, 0), kOpaque | Grey(0));
  EXPECT_EQ(dev.At(px, 128, 0), kOpaque | Grey(51));    // 255 * 128 / 640
  EXPECT_EQ(dev.At(px, 0, 100), kOpaque | Grey(50));    // 240 * 100 / 480
  EXPECT_EQ(dev.At(px, 128, 100), kOpaque | Grey(101));
  // Lower right triangle: 128 + 112/640 + 127/480 at (639, 479).
  EXPECT_EQ(dev.At(px, 639, 479), kOpaque | Grey(128));

  // A grey texel times a grey vertex colour: 128 * 128 / 255 = 64.25.
  dev.Begin();
  dev.d->SetTexture(0, dev.Solid(0xFF808080));
  dev.Quad(0, 0, 640, 480, Grey(128));
  EXPECT_EQ(dev.At(dev.End(), 10, 10), kOpaque | Grey(64));
}

TEST(SoftStage, AdditivePresetEdgeCases) {
  struct Case {
    const char* name;
    uint32_t texel, vertex;
    bool blend;
    uint32_t want;
  } cases[] = {
      {"white texel on black vertex adds nothing", 0xFFFFFFFF, 0x00000000, true, 0x404040},
      {"white texel on white vertex adds full white", 0xFFFFFFFF, 0x00FFFFFF, true, 0xFFFFFF},
      {"grey level adds its brightness", 0xFFFFFFFF, 0x00808080, true, 0xC0C0C0},
      {"saturates per channel", 0xFFFF4020, 0x00FFFFFF, true, 0xFF8060},
      {"blending off replaces", 0xFFFFFFFF, 0x00808080, false, 0x808080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin(0x404040);
    dev.Additive(c.blend);
    dev.d->SetTexture(0, dev.Solid(c.texel));
    dev.Quad(0, 0, 640, 480, c.vertex);
    auto px = dev.End();
    EXPECT_EQ(dev.At(px, 0, 0), kOpaque | c.want);
    EXPECT_EQ(dev.At(px, 639, 479), kOpaque | c.want);
  }
}

TEST(SoftStage, AlphaPresetIgnoresVertexColour) {
  // Red texel with alpha 128 over blue: r = 255 * 128/255, b = 255 * 127/255.
  for (uint32_t vertex : {0x00000000u, 0xFFFFFFFFu, 0x80123456u}) {
    Dev dev;
    dev.Begin(0x0000FF);
    dev.AlphaPreset();
    dev.d->SetTexture(0, dev.Solid(0x80FF0000));
    dev.Quad(0, 0, 640, 480, vertex);
    EXPECT_EQ(dev.At(dev.End(), 300, 200), 0xFF80007Fu) << std::hex << vertex;
  }
}

TEST(SoftStage, NullTexturePassesDiffuseThrough) {
  struct Case {
    const char* name;
    bool alphaPreset;
    uint32_t vertex, want;
  } cases[] = {
      {"modulate draws the vertex colour", false, 0x00336699, 0x336699},
      {"select texture draws vertex colour and alpha", true, 0x80FFFFFF, 0x808080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin();
    if (c.alphaPreset)
      dev.AlphaPreset();
    else
      dev.Additive(false);
    dev.d->SetTexture(0, nullptr);
    dev.Quad(0, 0, 640, 480, c.vertex);
    EXPECT_EQ(dev.At(dev.End(), 5, 5), kOpaque | c.want);
  }
}

TEST(SoftStage, AlphaTestOnlyWhenEnabled) {
  for (bool on : {false, true}) {
    Dev dev;
    dev.Begin();
    dev.AlphaPreset();
    dev.Rs(D3DRS_ALPHABLENDENABLE, FALSE);
    dev.Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev.Rs(D3DRS_ALPHAREF, 0);
    dev.Rs(D3DRS_ALPHATESTENABLE, on);
    dev.d->SetTexture(0, dev.Solid(0x00FF0000));  // alpha 0
    dev.Quad(0, 0, 640, 480, 0xFFFFFFFF);
    EXPECT_EQ(dev.At(dev.End(), 5, 5), on ? kOpaque : 0xFFFF0000u);
  }
}

TEST(SoftStage, BlendFactorsAndOperations) {
  // Source: texel (r, g, b, a) = (200, 100, 50, 64) selected as is; destination
  // cleared to (40, 80, 160). Expected per channel: src * Fs + dst * Fd.
  struct Case {
    const char* name;
    DWORD src, dst, op;
    uint32_t want;
  } cases[] = {
      {"ZERO, ONE keeps the target", D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x2850A0},
      {"ONE, ZERO replaces", D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xC86432},
      // 200*.251 + 40*.749 = 80.2; 100*.251 + 80*.749 = 85.0; 50*.251 + 160*.749 = 132.4
      {"SRCALPHA, INVSRCALPHA", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x505584},
      // src * src/255 + dst * (1 - src/255): 156.9 + 8.6, 39.2 + 48.6, 9.8 + 128.6
      {"SRCCOLOR, INVSRCCOLOR", D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 0xA5588A},
      // src * dst/255 + dst: 31.4 + 40, 31.4 + 80, 31.4 + 160
      {"DESTCOLOR, ONE", D3DBLEND_DESTCOLOR, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x476FBF},
      {"ONE, ONE saturates", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xF0B4D2},
      {"reverse subtract clamps at zero", D3DBLEND_ONE, D3DBLEND_ONE, 3, 0x00006E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin(0x2850A0);
    dev.AlphaPreset();
    dev.Rs(D3DRS_SRCBLEND, c.src);
    dev.Rs(D3DRS_DESTBLEND, c.dst);
    dev.Rs(D3DRS_BLENDOP, c.op);
    dev.d->SetTexture(0, dev.Solid(0x40C86432));
    dev.Quad(0, 0, 640, 480, 0xFFFFFFFF);
    const uint32_t got = dev.At(dev.End(), 7, 7);
    EXPECT_LE(softtest::Diff(got, c.want), 1) << std::hex << got;
  }
}

TEST(SoftStage, ColourOperationsAndArguments) {
  // Texel (200, 100, 50), vertex colour (64, 128, 255).
  struct Case {
    const char* name;
    DWORD op, arg1, arg2;
    uint32_t want;
  } cases[] = {
      {"SELECTARG2 with diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x4080FF},
      {"complement of the texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0x379BCD},
      {"ADD saturates", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFE4FF},
      {"texture factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x123456},
      {"DISABLE draws the vertex colour", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x4080FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin();
    dev.Ts(D3DTSS_COLOROP, c.op);
    dev.Ts(D3DTSS_COLORARG1, c.arg1);
    dev.Ts(D3DTSS_COLORARG2, c.arg2);
    dev.Rs(D3DRS_TEXTUREFACTOR, 0xFF123456);
    dev.d->SetTexture(0, dev.Solid(0xFFC86432));
    dev.Quad(0, 0, 640, 480, 0xFF4080FF);
    EXPECT_EQ(dev.At(dev.End(), 7, 7), kOpaque | c.want);
  }
}

TEST(SoftInterpolation, ColourIsPerspectiveCorrect) {
  // A floor at y = -1 from z = 1 (grey 0) to z = 3 (grey 240) under a 90
  // degree projection: row Y sees z = 1 / (Y / 240 - 1). Perspective-correct
  // grey at z = 2 (row 360) is 120 (screen-linear would be 180); at z = 1.5
  // (row 400) it is 60.
  Dev dev;
  Begin3D(dev);
  V3 q[4] = {{-10, -1, 1, Grey(0), 0, 0}, {10, -1, 1, Grey(0), 0, 0},
             {-10, -1, 3, Grey(240), 0, 0}, {10, -1, 3, Grey(240), 0, 0}};
  dev.d->SetVertexShader(0x142);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V3));
  auto px = dev.End();
  for (UINT x : {100u, 320u, 555u}) {
    EXPECT_LE(softtest::Diff(dev.At(px, x, 360), Grey(120)), 1) << std::hex << dev.At(px, x, 360);
    EXPECT_LE(softtest::Diff(dev.At(px, x, 400), Grey(60)), 1) << std::hex << dev.At(px, x, 400);
  }
  EXPECT_EQ(dev.At(px, 320, 300), kOpaque);  // beyond z = 3
}

TEST(SoftInterpolation, PretransformedColourUsesRhw) {
  // Left edge rhw 1 grey 0, right edge rhw 1/3 grey 240: at x = 320 the
  // perspective-correct grey is (0.5 * 240 / 3) / (0.5 + 0.5 / 3) = 60.
  Dev dev;
  dev.Begin();
  const float r = 1.0f / 3.0f;
  TL q[4] = {{0, 0, 0.5f, 1, Grey(0), 0, 0}, {640, 0, 0.5f, r, Grey(240), 0, 0},
             {0, 480, 0.5f, 1, Grey(0), 0, 0}, {640, 480, 0.5f, r, Grey(240), 0, 0}};
  dev.d->SetVertexShader(0x144);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TL));
  auto px = dev.End();
  EXPECT_LE(softtest::Diff(dev.At(px, 320, 100), Grey(60)), 1) << std::hex << dev.At(px, 320, 100);
  EXPECT_LE(softtest::Diff(dev.At(px, 320, 400), Grey(60)), 1) << std::hex << dev.At(px, 320, 400);
}

TEST(SoftInterpolation, FlatShadingTakesTheFirstVertex) {
  Dev dev;
  dev.Begin();
  dev.Rs(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.Tris({{0, 0, 0.5f, 1, 0x102030, 0, 0}, {640, 0, 0.5f, 1, 0xFFFFFF, 0, 0}, {0, 480, 0.5f, 1, 0x0000FF, 0, 0},
            {640, 480, 0.5f, 1, 0x405060, 0, 0}, {0, 480, 0.5f, 1, 0xFF0000, 0, 0}, {640, 0, 0.5f, 1, 0x00FF00, 0, 0}});
  auto px = dev.End();
  EXPECT_EQ(dev.At(px, 10, 10), kOpaque | 0x102030);
  EXPECT_EQ(dev.At(px, 630, 470), kOpaque | 0x405060);
}

// ---------------------------------------------------------------------------
// Addressing and filtering.

TEST(SoftTexture, WrapShowsPictureTwiceFromSevenTenths) {
  // Texel (x, y) of an 8x5 picture encodes x and y; point sampling.
  Dev dev;
  dev.Begin();
  dev.Additive(false);
  dev.Filter(D3DTEXF_POINT);
  dev.d->SetTexture(0, dev.Texture(8, 5, 1, [](UINT, UINT x, UINT y) {
    return 0xFF000000u | (x << 16) | (y << 8);
  }));
  dev.Quad(0, 0, 640, 480, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, -7.3f, 2, -5.3f);
  auto px = dev.End();
  EXPECT_EQ(dev.At(px, 0, 0), 0xFF000300u);      // v = -7.3 samples 0.7 of the height: row 3.5
  EXPECT_EQ(dev.At(px, 330, 250), 0xFF000300u);  // second copy across and down
  int checked = 0;
  for (UINT y = 0; y < 480; y += 7)
    for (UINT x = 0; x < 640; x += 13) {
      double u = 2.0 * x / 640, v = -7.3 + 2.0 * y / 480;
      double su = (u - std::floor(u)) * 8, sv = (v - std::floor(v)) * 5;
      if (su - std::floor(su) < 1e-3 || su - std::floor(su) > 1 - 1e-3) continue;
      if (sv - std::floor(sv) < 1e-3 || sv - std::floor(sv) > 1 - 1e-3) continue;
      uint32_t want = 0xFF000000u | (uint32_t(su) << 16) | (uint32_t(sv) << 8);
      ASSERT_EQ(dev.At(px, x, y), want) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 2000);
}

TEST(SoftTexture, BilinearAtQuadOriginMixesWrappedNeighbours) {
  // u = i / 640 on a 640-wide picture: s = i - 0.5, so pixel 0 averages the
  // last and the first column.
  Dev dev;
  dev.Begin();
  dev.Additive(false);
  dev.Filter(D3DTEXF_LINEAR);
  dev.d->SetTexture(0, dev.Texture(640, 1, 1, [](UINT, UINT x, UINT) {
    return 0xFF000000u | (x % 2 ? 0xC8C8C8u : 0x646464u);
  }));
  dev.Quad(0, 0, 640, 480, 0xFFFFFF);
  auto px = dev.End();
  EXPECT_EQ(dev.At(px, 0, 0), kOpaque | Grey(150));  // (200 + 100) / 2
  EXPECT_EQ(dev.At(px, 77, 9), kOpaque | Grey(150));
}

TEST(SoftTexture, MipLevelChoiceOnMinifiedQuad) {
  // 64x64, every level one grey: 20 + 30 * level. A 16-pixel quad showing
  // the whole picture has rho = 4, lambda = 2; a 4-pixel one lambda = 4.
  struct Case {
    const char* name;
    float size;
    DWORD minmag, mip;
    float bias;
    DWORD maxLevel;
    int want;
  } cases[] = {
      {"linear mip, lambda 2", 16, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 0, 80},
      {"point mip, lambda 2", 16, D3DTEXF_LINEAR, D3DTEXF_POINT, 0, 0, 80},
      {"no mip uses level 0", 16, D3DTEXF_LINEAR, D3DTEXF_NONE, 0, 0, 20},
      {"anisotropic preset is trilinear", 16, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 0, 0, 80},
      {"linear mip between levels 1 and 2", 16, D3DTEXF_LINEAR, D3DTEXF_LINEAR, -0.4f, 0, 68},
      {"point mip rounds 1.6 to level 2", 16, D3DTEXF_POINT, D3DTEXF_POINT, -0.4f, 0, 80},
      {"strong minification, lambda 4", 4, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 0, 0, 140},
      {"MAXMIPLEVEL clamps to its level", 16, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 3, 110},
      {"MAXMIPLEVEL below the chosen level", 4, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 1, 140},
      {"magnified quad samples level 0", 256, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    dev.Begin();
    dev.Additive(false);
    dev.Ts(D3DTSS_MINFILTER, c.minmag);
    dev.Ts(D3DTSS_MAGFILTER, c.minmag);
    dev.Ts(D3DTSS_MIPFILTER, c.mip);
    float bias = c.bias;
    DWORD biasBits;
    std::memcpy(&biasBits, &bias, 4);
    dev.Ts(D3DTSS_MIPMAPLODBIAS, biasBits);
    dev.Ts(D3DTSS_MAXMIPLEVEL, c.maxLevel);
    auto* tex = dev.Texture(64, 64, 0, [](UINT l, UINT, UINT) { return kOpaque | Grey(20 + 30 * int(l)); });
    ASSERT_EQ(tex->GetLevelCount(), 7u);
    dev.d->SetTexture(0, tex);
    dev.Quad(0, 0, c.size, c.size, 0xFFFFFF);
    auto px = dev.End();
    EXPECT_EQ(dev.At(px, 1, 1), kOpaque | Grey(c.want));
    EXPECT_EQ(dev.At(px, UINT(c.size) - 1, UINT(c.size) - 1), kOpaque | Grey(c.want));
  }
}

// ---------------------------------------------------------------------------
// Camera-space-normal texture coordinates.

// A 4x4 picture whose texel (x, y) encodes x and y.
uint32_t Coded(UINT, UINT x, UINT y) { return kOpaque | (x << 16) | (y << 8) | 0x11; }

TEST(SoftTexgen, CameraSpaceNormalCoordinates) {
  // A flat quad facing the camera whose vertex normals all are
  // n = (0.3, 0.7, -1). u, v = first two components of
  // [n . transpose(inverse(W V)), 1] . TEXTURE0; 4x4 point sampling.
  struct Case {
    const char* name;
    DWORD fvf;
    D3DMATRIX world;
    float tx, ty;  // texture matrix translation (row 4)
    DWORD ttff;
    UINT col, row;
  } cases[] = {
      {"identity", 0x152, Diag(1, 1, 1), 0, 0, D3DTTFF_COUNT2, 1, 2},           // (0.3, 0.7)
      {"uniform scale halves", 0x152, Diag(2, 2, 2), 0, 0, D3DTTFF_COUNT2, 0, 1},  // (0.15, 0.35)
      {"inverse transpose of a stretch", 0x152, Diag(2, 4, 1), 0, 0, D3DTTFF_COUNT2, 0, 0},  // (0.15, 0.175)
      {"texture matrix applied", 0x152, Diag(1, 1, 1), 0.6f, 0.1f, D3DTTFF_COUNT2, 3, 3},  // (0.9, 0.8)
      {"texture matrix off without COUNT2", 0x152, Diag(1, 1, 1), 0.6f, 0.1f, D3DTTFF_DISABLE, 1, 2},
      {"no normal in 0x142: translation only", 0x142, Diag(1, 1, 1), 0.6f, 0.1f, D3DTTFF_COUNT2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dev dev;
    Begin3D(dev);
    dev.Additive(false);
    dev.Filter(D3DTEXF_POINT);
    dev.d->SetTexture(0, dev.Texture(4, 4, 1, Coded));
    dev.d->SetTransform(D3DTS_WORLD, &c.world);
    D3DMATRIX tm = Diag(1, 1, 1);
    tm._41 = c.tx, tm._42 = c.ty;
    dev.d->SetTransform(D3DTS_TEXTURE0, &tm);
    dev.Ts(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    dev.Ts(D3DTSS_TEXTURETRANSFORMFLAGS, c.ttff);
    const float s = 0.5f;  // world positions; the world matrix scales them
    const float z = 5.0f / c.world._33;
    if (c.fvf == 0x152) {
      Vn q[4] = {{-s, s, z, 0.3f, 0.7f, -1, 0xFFFFFF, 0, 0}, {s, s, z, 0.3f, 0.7f, -1, 0xFFFFFF, 0, 0},
                 {-s, -s, z, 0.3f, 0.7f, -1, 0xFFFFFF, 0, 0}, {s, -s, z, 0.3f, 0.7f, -1, 0xFFFFFF, 0, 0}};
      dev.d->SetVertexShader(0x152);
      dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vn));
    } else {
      V3 q[4] = {{-s, s, z, 0xFFFFFF, 0, 0}, {s, s, z, 0xFFFFFF, 0, 0},
                 {-s, -s, z, 0xFFFFFF, 0, 0}, {s, -s, z, 0xFFFFFF, 0, 0}};
      dev.d->SetVertexShader(0x142);
      dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V3));
    }
    auto px = dev.End();
    EXPECT_EQ(dev.At(px, 320, 240), Coded(0, c.col, c.row));
  }
}

TEST(SoftTexgen, NormalFacingCameraSamplesTopLeftCorner) {
  // A cap of a sphere around its front point (0, 0, 4), whose normal points
  // at the camera: n_c = (0, 0, -1) gives (u, v) = (0, 0), and bilinear
  // wrap there blends the four corner texels equally.
  Dev dev;
  dev.Begin();
  dev.Rs(D3DRS_LIGHTING, FALSE);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.Additive(false);
  dev.Filter(D3DTEXF_LINEAR);
  dev.d->SetTexture(0, dev.Texture(4, 4, 1, [](UINT, UINT x, UINT y) -> uint32_t {
    if (x == 0 && y == 0) return kOpaque | 0x000000;
    if (x == 3 && y == 0) return kOpaque | 0x284010;
    if (x == 0 && y == 3) return kOpaque | 0x50C820;
    if (x == 3 && y == 3) return kOpaque | 0x78F830;
    return 0xFFFFFFFF;
  }));
  D3DMATRIX proj = Projection();
  dev.d->SetTransform(D3DTS_PROJECTION, &proj);
  dev.Ts(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  dev.Ts(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  std::vector<Vn> fan;
  fan.push_back({0, 0, 4, 0, 0, -1, 0xFFFFFF, 0, 0});
  for (int k = 0; k <= 8; ++k) {
    float a = 2 * 3.14159265f * float(k) / 8;
    float x = std::cos(a), y = std::sin(a);
    fan.push_back({x, y, 4.3f, x * 0.7f, y * 0.7f, -0.714f, 0xFFFFFF, 0, 0});
  }
  dev.d->SetVertexShader(0x152);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 8, fan.data(), sizeof(Vn));
  auto px = dev.End();
  // Average of the corners: r (0+40+80+120)/4, g (0+64+200+248)/4, b (0+16+32+48)/4.
  EXPECT_LE(softtest::Diff(dev.At(px, 320, 240), 0x3C8018), 1) << std::hex << dev.At(px, 320, 240);
}

TEST(SoftTexgen, FlagIgnoredOnPretransformedVertices) {
  Dev dev;
  dev.Begin();
  dev.Additive(false);
  dev.Filter(D3DTEXF_POINT);
  dev.d->SetTexture(0, dev.Texture(4, 4, 1, Coded));
  dev.Ts(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  dev.Ts(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  dev.Quad(0, 0, 640, 480, 0xFFFFFF);
  auto px = dev.End();
  EXPECT_EQ(dev.At(px, 100, 100), Coded(0, 0, 0));
  EXPECT_EQ(dev.At(px, 639, 479), Coded(0, 3, 3));
}

// ---------------------------------------------------------------------------
// Determinism: thread count and instruction set do not change a pixel.

std::vector<uint32_t> BusyScene(int threads) {
  Dev dev(threads);
  dev.Begin();
  dev.Rs(D3DRS_LIGHTING, FALSE);
  auto* tex = dev.Texture(64, 32, 0, [](UINT l, UINT x, UINT y) {
    return 0xFF000000u | ((x * 37 + l * 50) & 255) << 16 | ((y * 91) & 255) << 8 | ((x ^ y) * 13 & 255);
  });
  dev.d->SetTexture(0, tex);
  dev.Filter(D3DTEXF_ANISOTROPIC);
  uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  };
  // A picture that is not a power of two, with mirror and clamp addressing.
  auto* odd = dev.Texture(48, 20, 0, [](UINT l, UINT x, UINT y) {
    return 0xFF000000u | ((x * 53 + l * 31) & 255) << 16 | ((y * 71) & 255) << 8 | ((x + y) * 29 & 255);
  });
  for (int layer = 0; layer < 4; ++layer) {
    if (layer == 2) {
      dev.d->SetTexture(0, odd);
      dev.Ts(D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR);
      dev.Ts(D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    if (layer == 3) {
      dev.Ts(D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
      dev.Ts(D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
      dev.Ts(D3DTSS_MAXANISOTROPY, 8);  // the anisotropic filter from here on
    }
    dev.Additive(layer > 0);
    dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
    std::vector<TL> v;
    for (int i = 0; i < 300; ++i) {
      float cx = rnd() * 700 - 30, cy = rnd() * 540 - 30;
      for (int k = 0; k < 3; ++k)
        v.push_back({cx + rnd() * 200 - 100, cy + rnd() * 200 - 100, rnd(), 0.5f + rnd(),
                     uint32_t(rnd() * 16777215.0f), rnd() * 4 - 2, rnd() * 4 - 2});
    }
    dev.Tris(v);
  }
  D3DMATRIX proj = Projection();
  dev.d->SetTransform(D3DTS_PROJECTION, &proj);
  std::vector<Vn> sv;
  std::vector<uint16_t> idx;
  Sphere(sv, idx, 4, 1.5f, 0xFFFFFF);
  dev.Additive(false);
  dev.d->SetVertexShader(0x152);
  dev.d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(sv.size()), UINT(idx.size() / 3),
                                idx.data(), D3DFMT_INDEX16, sv.data(), sizeof(Vn));
  dev.Ts(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  dev.Ts(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  dev.Additive(true);
  dev.d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(sv.size()), UINT(idx.size() / 3),
                                idx.data(), D3DFMT_INDEX16, sv.data(), sizeof(Vn));
  return dev.End();
}

// Draws large enough to be set up in pieces on several threads: a list
// whose every triangle is clipped into several (more than the pieces
// reserve room for), a strip and a fan whose pieces share vertices. The
// depth test is off, so every pixel shows the last triangle drawn over it:
// any change of order between the pieces changes pixels.
std::vector<uint32_t> LargeDraws(int threads) {
  Dev dev(threads);
  Begin3D(dev);
  dev.Rs(D3DRS_ZENABLE, D3DZB_FALSE);
  dev.Additive(false);
  auto color = [](int i) { return uint32_t(i) * 0x9E3779B1u & 0xFFFFFFu; };
  const std::vector<V3> list = softtest::CornerCuttingList(), strip = softtest::ZigzagStrip();
  dev.d->SetVertexShader(0x142);
  EXPECT_EQ(dev.d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 400, list.data(), sizeof(V3)), D3D_OK);
  EXPECT_EQ(dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 600, strip.data(), sizeof(V3)), D3D_OK);
  // A pre-transformed fan around the centre, reaching past the top and
  // bottom edges.
  std::vector<TL> fan{{320, 240, 0.5f, 1, 0xFFFFFF, 0, 0}};
  for (int k = 0; k <= 300; ++k) {
    const float a = float(k) * 0.0628f, r = 60.0f + float(k % 7) * 40.0f;
    fan.push_back({320 + r * std::cos(a), 240 + r * std::sin(a), 0.5f, 1, color(k + 2000), 0, 0});
  }
  dev.d->SetVertexShader(0x144);
  EXPECT_EQ(dev.d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 300, fan.data(), sizeof(TL)), D3D_OK);
  return dev.End();
}

// Most of the frame's triangles in one tile, which several threads then
// draw in bands of rows: small triangles across the bands' edges, opaque ones
// whose order shows, then additive ones that would show a pixel drawn twice.
// Their texture coordinates vary (over a one-texel texture), so that they
// take the general path rather than the one for axis-aligned quads.
std::vector<uint32_t> BusyTileOn(Dev& dev) {
  dev.Begin();
  dev.Rs(D3DRS_LIGHTING, FALSE);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.d->SetTexture(0, dev.Solid(0xFFFFFFFF));
  uint32_t seed = 777;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  };
  for (int layer = 0; layer < 2; ++layer) {
    dev.Additive(layer == 1);
    std::vector<TL> v;
    for (int i = 0; i < 150; ++i) {
      const float cx = 38.0f + rnd() * 20.0f, cy = 38.0f + rnd() * 20.0f;
      const uint32_t color = layer ? 0x00101010u : uint32_t(rnd() * 16777215.0f);
      for (int k = 0; k < 3; ++k)
        v.push_back({cx + rnd() * 12 - 6, cy + rnd() * 12 - 6, rnd(), 1, color, rnd(), rnd()});
    }
    dev.Tris(v);
  }
  return dev.End();
}
std::vector<uint32_t> BusyTile(int threads) {
  Dev dev(threads);
  return BusyTileOn(dev);
}
// The same frame again: binning now shares the tiles out by the first
// frame's bins, so one thread's run of tiles ends in the middle of a row
// just after the busy tile, and runs after it are empty.
std::vector<uint32_t> BusyTileAgain(int threads) {
  Dev dev(threads);
  BusyTileOn(dev);
  return BusyTileOn(dev);
}

// Work split over threads (draws set up in pieces, a tile drawn in bands)
// gives the pixels of one thread; each scene shows enough colours that a
// change of order would show.
TEST(SoftDeterminism, WorkSplitOverThreadsMatchesOneThread) {
  struct Case {
    const char* name;
    std::vector<uint32_t> (*draw)(int threads);
    size_t minColors;
  } cases[] = {
      {"large draws set up in pieces", LargeDraws, 500},
      {"a busy tile drawn in bands", BusyTile, 100},
      {"a busy tile binned by the last frame's bins", BusyTileAgain, 100},
  };
  for (const Case& c : cases) {
    const auto one = c.draw(1);
    std::set<uint32_t> colors(one.begin(), one.end());
    EXPECT_GT(colors.size(), c.minColors) << c.name;
    EXPECT_TRUE(one == c.draw(0)) << c.name;
    EXPECT_TRUE(one == c.draw(3)) << c.name;
  }
}

// Every instruction set gives the pixels of the widest one, on a scene of
// every kind of state and on small triangles, whose coverage the wide builds
// find in their own way.
TEST(SoftDeterminism, SamePixelsForAnyThreadCountAndInstructionSet) {
  struct Case {
    const char* name;
    std::vector<uint32_t> (*draw)(int threads);
    int minLit;
  } cases[] = {
      {"busy scene", BusyScene, 200000},
      {"small triangles in one tile", BusyTile, 300},
  };
  for (const Case& c : cases) {
    const auto one = c.draw(1);
    int lit = 0;
    for (uint32_t p : one) lit += p != kOpaque;
    EXPECT_GT(lit, c.minLit) << c.name;
    EXPECT_TRUE(one == c.draw(0)) << c.name;
    EXPECT_TRUE(one == c.draw(3)) << c.name;
    for (const char* isa : {"avx2", "sse4", "sse", "plain"}) {
      setenv("ZORVI_SOFT_SIMD", isa, 1);
      const auto narrower = c.draw(0);
      unsetenv("ZORVI_SOFT_SIMD");
      EXPECT_TRUE(one == narrower) << c.name << ", " << isa;
    }
  }
}

// The program's presets are drawn by kernels built for them, with their
// states fixed at compile time; the same arithmetic spelled with other states
// (arguments swapped, a factor that is also 1, the BOTH form of the alpha
// factors) goes through the general kernels. Both give the same pixels, on
// screen quads (the row path), triangles of every size and a perspective
// sphere, with a wrapping bilinear texture, a point-filtered one and none.
std::vector<uint32_t> PresetScene(void (*states)(Dev&, bool textured), int texture) {
  Dev dev(0, 256, 192);
  Begin3D(dev);
  auto* tex = dev.Texture(64, 32, 0, [](UINT l, UINT x, UINT y) {
    return ((x * 7 + y * 3 + l * 60) & 255) << 24 | ((x * 37 + l * 50) & 255) << 16 | ((y * 91) & 255) << 8 |
           ((x ^ y) * 13 & 255);
  });
  // An opaque layer underneath, so that blending reads varied pixels.
  dev.Additive(false);
  dev.d->SetTexture(0, tex);
  dev.Quad(0, 0, 256, 192, 0xFFFFFFFF, 0xFF808080, 0xFFC0C0C0, 0xFF404040);

  dev.d->SetTexture(0, texture == 2 ? nullptr : tex);
  dev.Filter(texture == 0 ? D3DTEXF_ANISOTROPIC : D3DTEXF_POINT);
  states(dev, texture != 2);
  dev.Quad(10.5f, 8.25f, 150.7f, 100.3f, 0x80FF8040, 0x40204080, 0xC0A0F020, 0x10FFFFFF, -0.3f, -0.2f, 2.7f, 1.9f,
           0.3f);
  dev.Quad(160, 4, 250, 90, 0x9070C0E0, 0x9070C0E0, 0x9070C0E0, 0x9070C0E0, 0.1f, 0.05f, 7.3f, 5.1f, 0.5f);
  uint32_t seed = 99;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  };
  std::vector<TL> v;
  for (int i = 0; i < 150; ++i) {
    const float cx = rnd() * 280 - 12, cy = rnd() * 210 - 9, size = i < 100 ? 8.0f : 60.0f;
    for (int k = 0; k < 3; ++k)
      v.push_back({cx + (rnd() - 0.5f) * size, cy + (rnd() - 0.5f) * size, rnd(), 0.5f + rnd(),
                   uint32_t(rnd() * 4294967295.0f), rnd() * 4 - 2, rnd() * 4 - 2});
  }
  dev.Tris(v);
  std::vector<Vn> sv;
  std::vector<uint16_t> idx;
  Sphere(sv, idx, 4, 1.5f, 0x80FFC040);
  dev.d->SetVertexShader(0x152);
  dev.d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(sv.size()), UINT(idx.size() / 3), idx.data(),
                                D3DFMT_INDEX16, sv.data(), sizeof(Vn));
  return dev.End();
}

TEST(SoftDeterminism, PresetKernelsMatchTheGeneralOnes) {
  struct Case {
    const char* name;
    void (*preset)(Dev&, bool textured);
    void (*general)(Dev&, bool textured);
  } cases[] = {
      {"additive, blending off; arguments swapped", [](Dev& dev, bool) { dev.Additive(false); },
       [](Dev& dev, bool textured) {
         dev.Additive(false);
         // Untextured, the preset passes the diffuse colour through.
         dev.Ts(D3DTSS_COLORARG1, D3DTA_DIFFUSE);
         if (textured)
           dev.Ts(D3DTSS_COLORARG2, D3DTA_TEXTURE);
         else
           dev.Ts(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
       }},
      {"additive, ONE ONE; destination factor DESTALPHA", [](Dev& dev, bool) { dev.Additive(true); },
       [](Dev& dev, bool) {
         dev.Additive(true);
         dev.Rs(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
       }},
      {"alpha; source factor BOTHSRCALPHA", [](Dev& dev, bool) { dev.AlphaPreset(); },
       [](Dev& dev, bool) {
         dev.AlphaPreset();
         dev.Rs(D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
       }},
  };
  const char* textures[] = {"wrapping bilinear texture", "point-filtered texture", "no texture"};
  for (const Case& c : cases)
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(std::string(c.name) + ", " + textures[t]);
      const auto preset = PresetScene(c.preset, t);
      std::set<uint32_t> colors(preset.begin(), preset.end());
      EXPECT_GT(colors.size(), 2000u);
      EXPECT_TRUE(preset == PresetScene(c.general, t));
    }
}

}  // namespace

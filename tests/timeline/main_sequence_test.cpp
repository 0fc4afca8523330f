// The main sequence and the closing overlays on a recording device: the
// layers of each worked moment, with their state, corners, colours and
// texture coordinates. Exact bounds are reached at the t level (a clock
// reading of 97000 ms is t = 97.0000076, not 97).
#include <gtest/gtest.h>

#include <cmath>

#include "assets/mesh_table.h"
#include "effects/tunnel.h"
#include "platform/d3dx/d3dx8.h"
#include "tests/timeline/frame_log.h"

namespace {

using Draw = framelog::LoggedDraw;
using framelog::Frame;

class MainSequence : public framelog::DemoFixture {
 protected:
  static std::vector<D3DCOLOR> Colours(const Draw& d) {
    std::vector<D3DCOLOR> c;
    for (const ScreenVertex& v : d.Screen()) c.push_back(v.diffuse);
    return c;
  }
  static void ExpectFullScreen(const Draw& d, float dx = 0.0f) {
    ASSERT_EQ(d.state.fvf, 0x144u);
    const auto v = d.Screen();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].x, dx);
    EXPECT_EQ(v[0].y, 0.0f);
    EXPECT_EQ(v[3].x, 640.0f + dx);
    EXPECT_EQ(v[3].y, 480.0f);
    EXPECT_EQ(d.Rs(D3DRS_ZENABLE), DWORD(D3DZB_FALSE));
  }
  static void ExpectTexRect(const Draw& d, float uL, float vT, float uR, float vB) {
    const auto v = d.Screen();
    EXPECT_EQ(v[0].u, uL);
    EXPECT_EQ(v[0].v, vT);
    EXPECT_EQ(v[3].u, uR);
    EXPECT_EQ(v[3].v, vB);
  }
};

TEST_F(MainSequence, LayersAtEachMoment) {
  // "-" is the empty "j" slot the first fade binds.
  struct Case {
    float t;
    const char* layers;
  } cases[] = {
      {97.0f, ""},                       // L = 0: the tunnel needs L > 0
      {97.0000076f, "grid.bmp"},         // the 97000 ms reading: L = 1.9e-5
      {100.0000076f, "grid.bmp"},
      {113.0f, "grid.bmp"},              // L = 40: no quote yet
      {115.0f, "grid.bmp quote.dds"},
      {128.0f, "grid.bmp zorvi.bmp"},
      {134.0f, "grid.bmp olut.dds"},
      {145.0f, ""},                      // L = 120: neither tunnel nor torus nor fade
      {146.0f, "water.bmp water.bmp torus1.bmp torus2.bmp -"},
      {150.0f, "water.bmp water.bmp torus1.bmp torus2.bmp zorvidemo2.bmp"},
      {165.0f, "water.bmp water.bmp torus1.bmp torus2.bmp zorvidemo2.bmp"},
      {170.0f, "water.bmp water.bmp torus1.bmp torus2.bmp olut.dds"},
      {177.0f, "water.bmp water.bmp torus1.bmp torus2.bmp olut.dds"},
      {183.0f, "water.bmp water.bmp torus1.bmp torus2.bmp"},
      {190.0f, "water.bmp water.bmp torus1.bmp torus2.bmp zorvi1.bmp"},
      {200.0f, "water.bmp water.bmp torus1.bmp torus2.bmp"},  // neither closing picture
      {205.0f, "water.bmp water.bmp torus1.bmp torus2.bmp credits.bmp"},
      {208.0f, "water.bmp balpha.dds credits.bmp"},  // the late tunnel and its fade
      {210.0f, "water.bmp credits.bmp"},
      {215.0f, "water.bmp"},
      {257.4f, "water.bmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(Main(c.t).Layers(), c.layers) << "t = " << c.t;
}

TEST_F(MainSequence, TheTunnelGetsItsOwnClock) {
  // 100000 ms: L = 2.5 (t - 97) = 7.50002 is the tunnel's time base, and the
  // tunnel leaves it in the scene time.
  const float t = 100000 * 0.001f;
  const float L = 2.5f * (t - 97.0f);
  EXPECT_NEAR(L, 7.50002f, 1e-5);
  const Frame f = Main(t);
  ASSERT_EQ(f.draws.size(), 1u);
  const int n = tunnelEffect.Build(L);
  ASSERT_GT(n, 0);
  EXPECT_EQ(f.draws[0].primitives, UINT(n / 3));
  EXPECT_EQ(0, std::memcmp(f.draws[0].vertices.data(), tunnelEffect.vertices, size_t(n) * 24));
  // The late tunnel runs on 3.5 x with the water picture.
  const Frame late = Main(220.0f);
  ASSERT_EQ(late.draws.size(), 1u);
  const int m = tunnelEffect.Build(3.5f * (220.0f - 97.0f));
  EXPECT_EQ(0, std::memcmp(late.draws[0].vertices.data(), tunnelEffect.vertices, size_t(m) * 24));
}

TEST_F(MainSequence, TunnelScenePictures) {
  {
    const Frame f = Main(115.0f);
    const auto quote = f.With("quote.dds");
    ASSERT_EQ(quote.size(), 1u);
    ExpectFullScreen(*quote[0]);
    ExpectTexRect(*quote[0], 0, 0, 1, 1);
    EXPECT_EQ(quote[0]->Blend(), "alpha");
    // The tunnel left culling off.
    EXPECT_EQ(quote[0]->Rs(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
  }
  {
    // L = 2.5 * 31 = 77.5: moved right by 50 sin(775).
    const Frame f = Main(128.0f);
    const auto shaking = f.With("zorvi.bmp");
    ASSERT_EQ(shaking.size(), 1u);
    const float dx = float(50 * std::sin(775.0));
    ExpectFullScreen(*shaking[0], dx);
    EXPECT_EQ(Colours(*shaking[0]), std::vector<D3DCOLOR>(4, 0x00FFFFFFu));
    EXPECT_EQ(shaking[0]->Blend(), "additive");
  }
  {
    // L = 92.5: trunc((sin(925) + 1) * 255) to its low byte, tiled 5 x 5.
    const Frame f = Main(134.0f);
    const auto flicker = f.With("olut.dds");
    ASSERT_EQ(flicker.size(), 1u);
    const int g = int((std::sin(925.0) + 1) * 255) & 0xFF;
    EXPECT_EQ(Colours(*flicker[0]), std::vector<D3DCOLOR>(4, Grey(g)));
    ExpectTexRect(*flicker[0], 0, 0, 5, 5);
    EXPECT_EQ(flicker[0]->Blend(), "additive");
  }
}

TEST_F(MainSequence, TorusSceneLayers) {
  const float t = 160.0f;  // L = 157.5, M = 472.5, P = 65.5
  const Frame f = Main(t);
  ASSERT_EQ(f.Layers(), "water.bmp water.bmp torus1.bmp torus2.bmp zorvidemo2.bmp");
  const float M = 472.5f;
  const Draw& w1 = f.draws[0];
  const Draw& w2 = f.draws[1];
  ExpectFullScreen(w1);
  ExpectFullScreen(w2);
  ExpectTexRect(w1, float(-0.05 * M), float(0.125 * M), float(-0.05 * M) + 1, float(0.125 * M) + 1);
  ExpectTexRect(w2, float(0.05 * M), float(0.2 * M), float(0.05 * M) + 1, float(0.2 * M) + 1);
  for (const Draw* w : {&w1, &w2})
    EXPECT_EQ(Colours(*w), (std::vector<D3DCOLOR>{0, 0, 0x00888888, 0x00888888}));
  EXPECT_EQ(w1.Blend(), "opaque");
  EXPECT_EQ(w2.Blend(), "additive");
  // The torus: main use, mesh time M, plain copy 0 in pass 1.
  const Draw& pass1 = f.draws[2];
  D3DXMATRIX world;
  D3DXMatrixRotationYawPitchRoll(&world, float(-0.2 * M), float(0.14285715 * M), float(-0.25 * M));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(pass1.state.world.m[r][c], world.m[r][c]);
  EXPECT_EQ(0, std::memcmp(pass1.vertices.data(), meshTable.meshes[0].parts[0].vertices,
                           pass1.vertices.size()));
  // O1 adds with the preset the torus left: no preset call of its own.
  const Draw& o1 = f.draws[4];
  ExpectFullScreen(o1);
  EXPECT_EQ(o1.Blend(), "additive");
  EXPECT_EQ(o1.Rs(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
}

TEST_F(MainSequence, TheFadesFallLinearly) {
  struct Case {
    float t;
    const char* name;
    int level;
    float tiles;
  } cases[] = {
      {146.0f, "-", 127, 5},          // L = 122.5: 255 (1 - 0.5)
      {145.5f, "-", 191, 5},          // L = 121.25
      {208.0f, "balpha.dds", 254, 5},  // y = 111.00001: as bright as it gets
      {209.0f, "balpha.dds", 127, 5},  // y = 112 up to rounding
  };
  for (const Case& c : cases) {
    const Frame f = Main(c.t);
    const Draw* fade = nullptr;
    for (const Draw& d : f.draws)
      if ((c.name == std::string("-") && d.texture.empty() && d.state.fvf == 0x144) ||
          (!d.texture.empty() && d.texture.find(c.name) != std::string::npos))
        fade = &d;
    ASSERT_NE(fade, nullptr) << c.t;
    EXPECT_NEAR(int(Colours(*fade)[0] & 0xFF), c.level, 1) << c.t;
    ExpectTexRect(*fade, 0, 0, c.tiles, c.tiles);
    EXPECT_EQ(fade->Blend(), "additive") << c.t;
    // The first fade comes after the whole torus scene of its frame.
    if (c.t < 188.0f) {
      EXPECT_EQ(&f.draws.back(), fade) << c.t;
    }
  }
}

TEST_F(MainSequence, TheFlickerWrapsAndTheCameraBacksAway) {
  {
    const Frame f = Main(170.0f);  // P = 89 + 1.5 (up to rounding): O3, tiled 4 x 4
    const auto o3 = f.With("olut.dds");
    ASSERT_EQ(o3.size(), 1u);
    ExpectTexRect(*o3[0], 0, 0, 4, 4);
    const float M = float(3.0f * float(2.5f * (170.0f - 97.0f)));
    const float P = float(0.33333334 * M) - 92.0f;
    const int g = int(float(float(std::sin(double(float(10.0f * P))) + 1.0) * 255.0f)) & 0xFF;
    EXPECT_EQ(Colours(*o3[0]), std::vector<D3DCOLOR>(4, Grey(g)));
  }
  struct Case {
    float t;
    float eyeZ;
  } cases[] = {{181.0f, 20.0f}, {183.0f, 2520.0f}, {187.0f, 12520.0f}};
  for (const Case& c : cases) {
    const Frame f = Main(c.t);
    const auto pass1 = f.With("torus1.bmp");
    ASSERT_EQ(pass1.size(), 1u) << c.t;
    // The view matrix's translation: -dot(axis, eye); with the eye moving
    // along +z, the camera backs away from the ring at the origin.
    const D3DMATRIX& v = pass1[0]->state.view;
    const double distance = std::sqrt(v._41 * v._41 + v._42 * v._42 + v._43 * v._43);
    const double expected = std::sqrt(110.0 * 110 + 20 * 20 + double(c.eyeZ) * c.eyeZ);
    EXPECT_NEAR(distance, expected, expected * 1e-3) << c.t;
  }
}

TEST_F(MainSequence, ClosingPicturesAddOverEverythingAndLeaveBlendingOff) {
  for (float t : {190.0f, 205.0f}) {
    const Frame f = Main(t);
    const Draw& last = f.draws.back();
    ExpectFullScreen(last);
    EXPECT_EQ(last.Blend(), "additive");
    EXPECT_NE(last.texture.find(t < 200 ? "zorvi1.bmp" : "credits.bmp"), std::string::npos);
    EXPECT_EQ(f.calls[f.calls.size() - 1], "SetRenderState ALPHABLENDENABLE 0");
    EXPECT_EQ(f.sceneTimeAfter, t);
  }
}

TEST_F(MainSequence, BeforeNinetySevenSecondsNothingIsDrawn) {
  for (float t : {0.0f, 50.0f, 96.99f}) {
    const Frame f = Main(t);
    EXPECT_TRUE(f.draws.empty()) << t;
    EXPECT_EQ(f.sceneTimeAfter, t);
  }
}

}  // namespace

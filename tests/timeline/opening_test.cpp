// The opening block on a recording device: which layers it draws at the
// worked moments, with which corners, colours, texture coordinates and state.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx/d3dx8.h"
#include "tests/timeline/frame_log.h"

namespace {

using Draw = framelog::LoggedDraw;
using framelog::Frame;

class OpeningBlock : public framelog::DemoFixture {
 protected:
  // The entry time s near `guess` whose block leaves the scene time exactly
  // at `value` (the last local clock it wrote: u, or the torus time w).
  // Whole-second moments of u are reached only by some single-precision s.
  static float EntryLeaving(float value, float guess) {
    float below = guess, above = guess;
    for (int i = 0; i < 400; ++i) {
      if (Opening(below).sceneTimeAfter == value) return below;
      if (Opening(above).sceneTimeAfter == value) return above;
      below = std::nextafter(below, -1e9f);
      above = std::nextafter(above, 1e9f);
    }
    ADD_FAILURE() << "no entry time near " << guess << " leaves " << value;
    return guess;
  }
  static void ExpectCorners(const Draw& d, float x0, float y0, float x1, float y1, float tol) {
    ASSERT_EQ(d.vertexCount, 4u);
    const auto v = d.Screen();
    EXPECT_NEAR(v[0].x, x0, tol);
    EXPECT_NEAR(v[0].y, y0, tol);
    EXPECT_NEAR(v[1].x, x1, tol);
    EXPECT_NEAR(v[1].y, y0, tol);
    EXPECT_NEAR(v[2].x, x0, tol);
    EXPECT_NEAR(v[2].y, y1, tol);
    EXPECT_NEAR(v[3].x, x1, tol);
    EXPECT_NEAR(v[3].y, y1, tol);
  }
  static std::vector<D3DCOLOR> Colours(const Draw& d) {
    std::vector<D3DCOLOR> c;
    for (const ScreenVertex& v : d.Screen()) c.push_back(v.diffuse);
    return c;
  }
};

TEST_F(OpeningBlock, LayersDrawnAtEachMoment) {
  struct Case {
    float s;
    const char* layers;
  } cases[] = {
      {0.0f, "torus1.bmp alku.bmp"},
      {9.9f, "torus1.bmp alku.bmp"},
      {15.0f, "torus1.bmp alku.bmp zorvidemo.bmp zorvidemo2.bmp"},
      // The torus: its two passes come last, over everything.
      {30.0f, "torus1.bmp alku.bmp zorvidemo.bmp zorvidemo2.bmp torus1.bmp torus2.bmp"},
      {36.2f, "alku.bmp zorvidemo.bmp zorvidemo2.bmp torus1.bmp torus2.bmp"},
      {37.1f, "alku.bmp zorvidemo.bmp zorvidemo2.bmp apina2.bmp"},
      {40.0f, "alku.bmp zorvidemo.bmp zorvidemo2.bmp apina2.bmp"},
      {68.25f, "alku.bmp zorvidemo.bmp zorvidemo2.bmp apina1.bmp stars.bmp luu.dds"},
      {77.5f, "alku.bmp zorvidemo.bmp zorvidemo2.bmp stars.bmp olut.dds pirxo.dds pirxo.dds"},
      {85.0f, "alku.bmp zorvidemo.bmp zorvidemo2.bmp stars.bmp olut.dds kaljaa.bmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(Opening(c.s).Layers(), c.layers) << "s = " << c.s;
}

TEST_F(OpeningBlock, BackdropCornersFlickerOnTheirOwnSines) {
  const Frame f = Opening(0.0f);
  const auto backdrop = f.With("torus1.bmp");
  ASSERT_EQ(backdrop.size(), 1u);
  ExpectCorners(*backdrop[0], 0, 0, 640, 480, 0);
  // Top left sin(0), top right sin(2), bottom left sin(1), bottom right sin(3).
  EXPECT_EQ(Colours(*backdrop[0]),
            (std::vector<D3DCOLOR>{0x00000000, 0x00E7E7E7, 0x00D6D6D6, 0x00232323}));
  EXPECT_EQ(backdrop[0]->Blend(), "opaque");
  // Just below the bound it is still drawn (the torus's first pass binds the
  // same picture, last).
  EXPECT_EQ(Opening(36.19f).Layers().substr(0, 10), "torus1.bmp");
  EXPECT_EQ(Opening(36.2f).Layers().substr(0, 8), "alku.bmp");
}

TEST_F(OpeningBlock, TitleZoomsFromTheCentreAndIsCulledWhileMirrored) {
  {
    const Frame f = Opening(0.0f);
    const auto title = f.With("alku.bmp");
    ASSERT_EQ(title.size(), 1u);
    const auto v = title[0]->Screen();
    // Zoom about -0.64: the left corner lies right of the right one.
    EXPECT_NEAR(v[0].x, 320 + 320 * 0.64, 3.0);
    EXPECT_GT(v[0].x, v[1].x);
    EXPECT_EQ(title[0]->Rs(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
  }
  {
    const Frame f = Opening(5.0f);
    const auto title = f.With("alku.bmp");
    ASSERT_EQ(title.size(), 1u);
    ExpectCorners(*title[0], 253.1f, 0, 386.9f, 480, 0.05f);
    EXPECT_EQ(Colours(*title[0]), (std::vector<D3DCOLOR>{Grey(124), Grey(145), Grey(120), Grey(149)}));
    EXPECT_EQ(title[0]->Blend(), "additive");
    const auto v = title[0]->Screen();
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);
  }
}

TEST_F(OpeningBlock, TitlePicturesFadeWithTheirOwnLevels) {
  const Frame f = Opening(15.0f);
  const auto title = f.With("alku.bmp");
  const auto first = f.With("zorvidemo.bmp");
  const auto second = f.With("zorvidemo2.bmp");
  ASSERT_EQ(title.size(), 1u);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(Colours(*title[0]), std::vector<D3DCOLOR>(4, Grey(0)));
  EXPECT_EQ(Colours(*first[0]), std::vector<D3DCOLOR>(4, Grey(255)));
  EXPECT_EQ(Colours(*second[0]), std::vector<D3DCOLOR>(4, Grey(85)));
  ExpectCorners(*first[0], 194.4f, 0, 445.6f, 480, 0.05f);
  ExpectCorners(*second[0], 194.4f, 0, 445.6f, 480, 0.05f);
  EXPECT_EQ(first[0]->Blend(), "additive");
  EXPECT_EQ(second[0]->Blend(), "additive");

  // The second picture: full at u = 16 exactly, gone by u = 17.
  struct Case {
    float u;
    int level;
  } levels[] = {{16.0f, 255}, {17.0f, 0}, {12.0f, 204}};
  for (const Case& c : levels) {
    const Frame at = Opening(EntryLeaving(c.u, c.u + 10.0f));
    ASSERT_EQ(at.With("zorvidemo2.bmp").size(), 1u) << c.u;
    EXPECT_EQ(Colours(*at.With("zorvidemo2.bmp")[0])[0], Grey(c.level)) << "u = " << c.u;
  }
}

TEST_F(OpeningBlock, CarouselZoomsInFromTheOriginAndSlidesOut) {
  {
    const Frame f = Opening(37.5f);
    const auto pic = f.With("apina2.bmp");
    ASSERT_EQ(pic.size(), 1u);
    ExpectCorners(*pic[0], -192.5f, -15.0f, 1407.5f, 1185.0f, 0.05f);
  }
  {
    const Frame f = Opening(40.0f);
    const auto pic = f.With("apina2.bmp");
    ASSERT_EQ(pic.size(), 1u);
    ExpectCorners(*pic[0], -77, -6, 563, 474, 0);
    EXPECT_EQ(Colours(*pic[0]), std::vector<D3DCOLOR>(4, 0xFFFFFFFF));
    EXPECT_EQ(pic[0]->Blend(), "opaque");
    EXPECT_EQ(pic[0]->Rs(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
  }
  {
    // u = 58.25 (s = 68.25): slid 375 pixels down, with the star field and
    // the sprite over it; the sine has picked apina1 at this moment.
    const Frame f = Opening(68.25f);
    const auto pic = f.With("apina1.bmp");
    ASSERT_EQ(pic.size(), 1u);
    ExpectCorners(*pic[0], -77, -6 + 375, 563, 474 + 375, 0);
    EXPECT_EQ(f.Layers().substr(f.Layers().find("apina1.bmp")), "apina1.bmp stars.bmp luu.dds");
  }
}

TEST_F(OpeningBlock, CarouselCyclesThroughThreePicturesOnItsSine) {
  // Between 39 and 42 the slot follows sin(7 (u + 634)): 7, 8 or 9.
  int seen[11] = {};
  for (float s = 49.05f; s < 52.0f; s += 0.05f) {
    const Frame f = Opening(s);
    for (int n : {7, 8, 9}) {
      const char* names[] = {"apina1.bmp", "apina3.bmp", "apina2.bmp"};
      const auto pic = f.With(names[n - 7]);
      if (pic.empty()) continue;
      ++seen[n];
      // Only apina3 sits at the origin; the others are offset by (-77, -6).
      const float x = n == 8 ? 0.0f : -77.0f;
      EXPECT_EQ(pic[0]->Screen()[0].x, x) << "s = " << s;
    }
  }
  EXPECT_GT(seen[7], 0);
  EXPECT_GT(seen[8], 0);
  EXPECT_GT(seen[9], 0);
}

TEST_F(OpeningBlock, StarFieldScrollsTwoTilesPerUnit) {
  const Frame f = Opening(EntryLeaving(61.0f, 71.0f));
  const auto stars = f.With("stars.bmp");
  ASSERT_EQ(stars.size(), 1u);
  const auto v = stars[0]->Screen();
  EXPECT_EQ(v[0].v, -122.0f);
  EXPECT_EQ(v[2].v, -120.0f);
  EXPECT_EQ(v[1].u, 2.0f);
  EXPECT_EQ(stars[0]->Blend(), "additive");
  ExpectCorners(*stars[0], 0, 0, 640, 480, 0);
}

TEST_F(OpeningBlock, SpriteTurnsAboutItsOwnOriginWithOneUnscaledCorner) {
  const float u = 61.0f;
  const Frame f = Opening(EntryLeaving(u, 71.0f));
  const auto sprite = f.With("luu.dds");
  ASSERT_EQ(sprite.size(), 1u);
  EXPECT_EQ(sprite[0]->Blend(), "alpha");
  const auto v = sprite[0]->Screen();
  const double S = 2 * (std::sin(u + 2.0) + 2);
  const double cx = 470 + 120 * std::cos(3.0 * u + 13), cy = 240 + 80 * std::sin(2.0 * u + 13);
  const double corners[4][2] = {{-32 * S, -32 * S}, {32 * S, -32 * S}, {-32, 32}, {32 * S, 32 * S}};
  for (int i = 0; i < 4; ++i) {
    const double x = corners[i][0], y = corners[i][1];
    EXPECT_NEAR(v[i].x, x * std::cos(double(u)) - y * std::sin(double(u)) + cx, 1e-3) << i;
    EXPECT_NEAR(v[i].y, x * std::sin(double(u)) + y * std::cos(double(u)) + cy, 1e-3) << i;
    EXPECT_EQ(v[i].diffuse, 0x00FFFFFFu);
  }
  // From u = 67 the other picture spins.
  EXPECT_EQ(Opening(EntryLeaving(67.0f, 77.0f)).With("olut.dds").size(), 1u);
}

TEST_F(OpeningBlock, BlinkingPictureFollowsFifteenthsOfASecond) {
  struct Case {
    float u;
    size_t draws;
  } cases[] = {{61.0f, 0}, {61.1f, 1}, {64.0f, 2}, {64.1f, 1}, {70.0f, 0}};
  for (const Case& c : cases) {
    const Frame f = Opening(EntryLeaving(c.u, c.u + 10.0f));
    const auto pic = f.With("pirxo.dds");
    EXPECT_EQ(pic.size(), c.draws) << "u = " << c.u;
    for (const Draw* d : pic) {
      ExpectCorners(*d, 100, 50, 255, 460, 0);
      EXPECT_EQ(d->Blend(), "alpha");
    }
  }
}

TEST_F(OpeningBlock, StrobeLevelWrapsToItsLowByte) {
  const Frame f = Opening(EntryLeaving(75.0f, 85.0f));
  const auto strobe = f.With("kaljaa.bmp");
  ASSERT_EQ(strobe.size(), 1u);
  // trunc((sin(750) + 1) * 255) = 444, low byte 188.
  EXPECT_EQ(Colours(*strobe[0]), std::vector<D3DCOLOR>(4, 0x00BCBCBCu));
  EXPECT_EQ(strobe[0]->Blend(), "additive");
}

TEST_F(OpeningBlock, TorusTimeFoldsBackAndTheRingIsDrawnLast) {
  // s = 35 reaches u = 25.0000038 (25 itself is out of reach of the float
  // steps from s): w = 33.0000076 folds back to just below 27.
  const Frame f = Opening(35.0f);
  EXPECT_NEAR(f.sceneTimeAfter, 27.0f, 1e-4);
  EXPECT_LT(f.sceneTimeAfter, 27.0f);
  ASSERT_GE(f.draws.size(), 2u);
  const Draw& pass1 = f.draws[f.draws.size() - 2];
  const Draw& pass2 = f.draws.back();
  EXPECT_EQ(pass1.state.fvf, 0x152u);
  EXPECT_EQ(pass1.Ts(D3DTSS_TEXCOORDINDEX), DWORD(D3DTSS_TCI_CAMERASPACENORMAL));
  EXPECT_EQ(pass1.Blend(), "opaque");
  EXPECT_EQ(pass2.Blend(), "additive");
  // The camera looks from (110, 20, 20) at the swept target for w = 27.
  D3DXMATRIX view;
  const float w = f.sceneTimeAfter;
  const D3DXVECTOR3 eye(110, 20, 20), up(0, 1, 0);
  const D3DXVECTOR3 at(float(100 + 30 * std::sin(0.5 * w) - 32 * (w - 17)),
                       float(20 * std::sin(0.33333334 * w)), float(30 * std::cos(0.5 * w)));
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pass1.state.view.m[r][c], view.m[r][c], 1e-4) << r << c;
}

// Whole frames through the clock: the warp and its bound.
TEST_F(OpeningBlock, WarpFramesShowUnrelatedMomentsOfTheOpening) {
  {
    // 95000 ms: scene time (sin(9500) + 1) * 74 = 61.100849, so u = 51.1:
    // the title layers at level 0 and apina2 steady; nothing else.
    const Frame f = AtMs(95000);
    EXPECT_EQ(f.Layers(), "alku.bmp zorvidemo.bmp zorvidemo2.bmp apina2.bmp");
    for (const char* name : {"alku.bmp", "zorvidemo.bmp", "zorvidemo2.bmp"}) {
      const auto title = f.With(name);
      ASSERT_FALSE(title.empty()) << name << " is not drawn at 95000 ms";
      EXPECT_EQ(Colours(*title[0]), std::vector<D3DCOLOR>(4, Grey(0))) << name;
    }
    const auto pic = f.With("apina2.bmp");
    ASSERT_FALSE(pic.empty()) << "apina2.bmp is not drawn at 95000 ms";
    ExpectCorners(*pic[0], -77, -6, 563, 474, 0);
  }
  {
    // 94000 ms gives t = 94.0000076, inside the warp: scene time 99.77421,
    // past the opening, so the frame is black for that reason.
    const Frame f = AtMs(94000);
    EXPECT_TRUE(f.draws.empty()) << f.Layers();
  }
}

TEST_F(OpeningBlock, DrawsTheSameWhateverThePreviousFrameLeft) {
  for (float s : {5.0f, 40.0f, 65.0f, 85.0f}) {
    const Frame clean = Opening(s);
    // Leave the device as the late tunnel and an alpha layer would.
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    device_->SetVertexShader(0x142);
    renderPresets.SetBlend(true);
    Take();
    const Frame again = Opening(s);
    ASSERT_EQ(again.draws.size(), clean.draws.size()) << s;
    for (size_t i = 0; i < clean.draws.size(); ++i) {
      const Draw& a = clean.draws[i];
      const Draw& b = again.draws[i];
      EXPECT_EQ(a.vertices, b.vertices) << s << " draw " << i;
      EXPECT_EQ(a.texture, b.texture);
      EXPECT_EQ(a.Blend(), b.Blend()) << s << " draw " << i;
      for (auto rs : {D3DRS_CULLMODE, D3DRS_ZENABLE, D3DRS_LIGHTING})
        EXPECT_EQ(a.Rs(rs), b.Rs(rs)) << s << " draw " << i;
      EXPECT_EQ(a.state.fvf, b.state.fvf);
    }
  }
}

}  // namespace

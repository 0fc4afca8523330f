// The gl device against the reference device on the reference device's own
// test scenes (tests/soft): every scene is recorded as a trace, replayed on
// both devices and compared frame by frame. Coverage, culling and depth
// decisions must agree exactly (no pixel drawn on one device only, no pixel
// off by more than the colour tolerance), colours within 2 levels per channel
// except at spots the rules leave to the implementation (point sampling
// exactly on a texel edge). Each frame's largest difference is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3dx/d3dx8.h"
#include "tests/gl/device_compare.h"
#include "tests/soft/soft_test_util.h"
#include "platform/d3d8/backends.h"

namespace {

using softtest::Begin3D;
using softtest::Dev;
using softtest::Diag;
using softtest::Projection;
using softtest::Sphere;
using softtest::TL;
using softtest::V3;
using softtest::Vn;

// Repeats one level in red, green and blue and leaves alpha 0: 0x30 becomes 0x303030. The level
// has to stay within 0 to 255, since a larger one carries into the neighbouring channel.
uint32_t Grey(int g) { return uint32_t(g) * 0x010101u; }

// A colour no scene draws: pixels left at it count as not drawn.
constexpr uint32_t kBackground = 0x0B1722;

// Closes what Begin or Begin3D opened and presents it. The frames of a trace are compared one by
// one, so a scene calls this exactly once per Begin.
void Show(Dev& dev) {
  dev.d->EndScene();
  dev.d->Present(nullptr, nullptr, nullptr, nullptr);
}

// The format code, the vertex struct and the stride have to agree: 0x152 goes with Vn, as 0x142
// goes with V3 and 0x144 with TL in the scenes below. The triangle count is the index count
// divided by 3.
void DrawMesh(Dev& dev, const std::vector<Vn>& v, const std::vector<uint16_t>& idx) {
  dev.d->SetVertexShader(0x152);
  dev.d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(idx.size() / 3), idx.data(),
                                D3DFMT_INDEX16, v.data(), sizeof(Vn));
}

// A 4x4 picture whose texel (x, y) encodes x and y, far apart.
uint32_t Coded(UINT, UINT x, UINT y) { return 0xFF000000u | (x * 85) << 16 | (y * 85) << 8 | 0x11; }

// A linear congruential step on the caller's seed, whose unsigned overflow simply wraps. Only the
// top 24 bits are used, which a float holds exactly, so the result is at least 0 and never rounds
// up to 1.
float Rnd(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return float(seed >> 8) / float(1 << 24);
}

// ---------------------------------------------------------------------------
// The scenes, one or more frames each.

struct Scene {
  const char* name;
  std::function<void(Dev&)> draw;  // Begin ... Show, once per frame
  // Size of the target, given both to the recording device and to the comparison. Scenes that draw
  // in fixed 640x480 coordinates keep the default.
  UINT width = 640, height = 480;
  // Says for a pixel (x, y) whether the rules leave its colour open. Such pixels are counted and
  // printed but do not fail the test; the empty default excuses none.
  devcompare::Ignore ignore = {};
  // Point sampling where texel edges are not known beforehand: at most this
  // many pixels over the frames may differ as a sample exactly on a texel
  // edge does (told apart by devcompare::Compare). Such ties are rare: a
  // drawing off by a fraction of a texel gives many more.
  int texelEdges = 0;
};

// Neighbouring quads share their edges exactly, and the drawing adds to the target. A pixel
// claimed by two quads comes out brighter than the rest and a pixel claimed by none keeps the
// background, so either mistake at a seam is visible.
void Tilings(Dev& dev) {
  // Each entry holds the x cuts and then the y cuts, and a quad is drawn for every cell: the third
  // grid gives 3 by 3 quads. Cuts at whole numbers run through pixel centres, where the fill rule
  // decides; cuts at .5 run halfway between centres. The last grid is one quad reaching tens of
  // millions of pixels past the screen, which strains the range of the edge arithmetic.
  const std::vector<std::vector<float>> grids[] = {
      {{0, 640}, {0, 480}},
      {{0, 320, 640}, {0, 480}},
      {{0, 213.7f, 401.25f, 640}, {0, 100.3f, 479.5f, 480}},
      {{0, 0.5f, 10.5f, 640}, {0, 0.5f, 33.5f, 480}},
      {{-3e7f, 640 + 3e7f}, {-2e7f, 480 + 2e7f}},
  };
  for (const auto& g : grids) {
    dev.Begin(kBackground);
    dev.Additive(true);
    dev.d->SetTexture(0, nullptr);
    for (size_t i = 0; i + 1 < g[0].size(); ++i)
      for (size_t j = 0; j + 1 < g[1].size(); ++j) dev.Quad(g[0][i], g[1][j], g[0][i + 1], g[1][j + 1], Grey(0x30));
    Show(dev);
  }
}

void Fan(Dev& dev) {
  dev.Begin(kBackground);
  dev.Additive(true);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  // The last point repeats the first to close the fan. Nine rim points and the centre make 10
  // vertices, hence 8 triangles. The uneven coordinates give the spokes slopes that rarely meet
  // pixel centres, while the outer edges lie on the screen's border.
  const float rim[][2] = {{0, 0}, {217.3f, 0}, {640, 0}, {640, 199.9f}, {640, 480}, {333.3f, 480}, {0, 480}, {0, 260.01f}, {0, 0}};
  std::vector<TL> v{{317.3f, 201.9f, 1, 1, Grey(0x30), 0, 0}};
  for (auto& r : rim) v.push_back({r[0], r[1], 1, 1, Grey(0x30), 0, 0});
  dev.d->SetVertexShader(0x144);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, UINT(v.size() - 2), v.data(), sizeof(TL));
  Show(dev);
}

void FillRuleMap(Dev& dev) {
  dev.Begin(kBackground);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.d->SetTexture(0, nullptr);
  // One colour for each of the top, left, right and bottom triangles, which meet at (3, 3) and
  // fill the rectangle from (2, 1) to (4, 5). All corners lie on pixel centres, so the colour of a
  // pixel names the triangle that won it. By the top-left rule the rectangle owns columns 2 to 3
  // and rows 1 to 4.
  const uint32_t T = 0x0000FF, L = 0x00FF00, R = 0xFF0000, B = 0xFFFF00;
  dev.Tris({{2, 1, 0.5f, 1, T, 0, 0}, {4, 1, 0.5f, 1, T, 0, 0}, {3, 3, 0.5f, 1, T, 0, 0},
            {2, 1, 0.5f, 1, L, 0, 0}, {3, 3, 0.5f, 1, L, 0, 0}, {2, 5, 0.5f, 1, L, 0, 0},
            {4, 1, 0.5f, 1, R, 0, 0}, {4, 5, 0.5f, 1, R, 0, 0}, {3, 3, 0.5f, 1, R, 0, 0},
            {3, 3, 0.5f, 1, B, 0, 0}, {4, 5, 0.5f, 1, B, 0, 0}, {2, 5, 0.5f, 1, B, 0, 0}});
  Show(dev);
}

void DiagonalSplits(Dev& dev) {
  // The diagonal from (0, 0) to (s, s) passes through the centre of every pixel it crosses. The
  // halves add red and green separately, so a diagonal pixel owned by both shows both colours and
  // one owned by neither stays background.
  for (float s : {5.0f, 12.0f}) {
    dev.Begin(kBackground);
    dev.Additive(true);
    dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.d->SetTexture(0, nullptr);
    dev.Tris({{0, 0, 0.5f, 1, 0x800000, 0, 0}, {s, 0, 0.5f, 1, 0x800000, 0, 0}, {s, s, 0.5f, 1, 0x800000, 0, 0},
              {0, s, 0.5f, 1, 0x008000, 0, 0}, {0, 0, 0.5f, 1, 0x008000, 0, 0}, {s, s, 0.5f, 1, 0x008000, 0, 0}});
    Show(dev);
  }
}

// Vertices off the 1/256-pixel grid: edges within 1/512 pixel of a pixel
// centre are snapped onto it (and the centre then belongs to the left or top
// edge) or just past it.
void Snapping(Dev& dev) {
  dev.Begin(kBackground);
  dev.Additive(true);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.d->SetTexture(0, nullptr);
  const float near = 0.0019f, past = 0.0021f;  // 1/512 = 0.00195
  // 0.0019 * 256 is 0.49, which rounds to 0, so these edges land on 100 and 200 and the quad
  // covers columns 100 to 199.
  dev.Quad(100 + near, 50 + near, 200 - near, 150 - near, 0x400000);
  // 0.0021 * 256 is 0.54, which rounds to 1, so the left edge lands on 300 + 1/256 and the right
  // one on 400 - 1/256. Column 300 is lost and the quad covers 301 to 399.
  dev.Quad(300 + past, 50 + past, 400 - past, 150 - past, 0x004000);
  dev.Quad(100 - near, 200 - near, 200 + near, 300 + near, 0x000040);
  // Growing by the same amount moves the right edge to 400 + 1/256, just past a centre, so column
  // 400 is gained and the quad covers 300 to 400.
  dev.Quad(300 - past, 200 - past, 400 + past, 300 + past, 0x404000);
  // Slanted edges through pixel centres once snapped.
  dev.Tris({{500 + near, 10 + near, 0.5f, 1, 0x004040, 0, 0}, {600 - near, 110 + near, 0.5f, 1, 0x004040, 0, 0},
            {500 - near, 210 - near, 0.5f, 1, 0x004040, 0, 0},
            {500 + past, 250 - past, 0.5f, 1, 0x400040, 0, 0}, {600 + past, 350 + past, 0.5f, 1, 0x400040, 0, 0},
            {500 - past, 450 + past, 0.5f, 1, 0x400040, 0, 0}});
  Show(dev);
}

void Culling(Dev& dev) {
  // Swapping x0 and x1 mirrors the quad and so reverses its winding. The last case has no width
  // and is drawn with culling off, so that only its empty area can keep it from showing.
  const struct {
    float x0, x1;
    DWORD cull;
  } cases[] = {{100, 400, D3DCULL_CCW}, {400, 100, D3DCULL_CCW}, {400, 100, D3DCULL_NONE},
               {100, 400, D3DCULL_CW},  {400, 100, D3DCULL_CW},  {320, 320, D3DCULL_NONE}};
  for (const auto& c : cases) {
    dev.Begin(kBackground);
    dev.Rs(D3DRS_CULLMODE, c.cull);
    dev.Quad(c.x0, 0, c.x1, 480, 0xFFFFFF);
    Show(dev);
  }
  // A strip of alternating windings and a mesh seen from both sides.
  for (DWORD cull : {D3DCULL_CCW, D3DCULL_CW}) {
    Begin3D(dev, kBackground);
    dev.Rs(D3DRS_CULLMODE, cull);
    std::vector<Vn> v;
    std::vector<uint16_t> idx;
    // The two cull modes drop opposite windings of the same mesh, so each frame shows the
    // triangles the other one leaves out.
    Sphere(v, idx, 4, 1.5f, 0x80C0FF);
    dev.Additive(false);
    DrawMesh(dev, v, idx);
    Show(dev);
  }
}

void Clipping(Dev& dev) {
  Begin3D(dev, kBackground);
  // The third corner has a negative z while the other two are in front of the camera. The triangle
  // has to be cut at the near plane before the division by w, because projecting the three corners
  // alone would give a wrong shape.
  V3 tri[3] = {{-1, -1, 2, 0xFFFFFF, 0, 0}, {1, -1, 2, 0xFFFFFF, 0, 0}, {0, -1, -2, 0xFFFFFF, 0, 0}};
  dev.d->SetVertexShader(0x142);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V3));
  // This one lies wholly at negative z. It is green so that any pixel it leaves stands out from
  // the white triangle.
  V3 behind[3] = {{-1, -1, -2, 0xFF00, 0, 0}, {1, -1, -2, 0xFF00, 0, 0}, {0, 1, -3, 0xFF00, 0, 0}};
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, behind, sizeof(V3));
  Show(dev);
  // Depths at the left and right side of a pre-transformed quad, on and beyond the limits of 0 to
  // 1. In the last pair the depth rises from 0.5 to 1.5 across 640 pixels and passes 1 at x = 320.
  const float zs[][2] = {{1, 1}, {1.5f, 1.5f}, {-0.25f, -0.25f}, {0.5f, 1.5f}};
  for (auto& z : zs) {
    dev.Begin(kBackground);
    // Without the depth test a pixel can be missing only through the handling of out-of-range
    // depths, not through a comparison with the buffer.
    dev.Rs(D3DRS_ZENABLE, D3DZB_FALSE);
    TL q[4] = {{0, 0, z[0], 1, 0xFFFFFF, 0, 0}, {640, 0, z[1], 1, 0xFFFFFF, 0, 0},
               {0, 480, z[0], 1, 0xFFFFFF, 0, 0}, {640, 480, z[1], 1, 0xFFFFFF, 0, 0}};
    dev.d->SetVertexShader(0x144);
    dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TL));
    Show(dev);
  }
}

void Depth(Dev& dev) {
  for (DWORD func : {D3DCMP_LESSEQUAL, D3DCMP_LESS}) {
    Begin3D(dev, kBackground);
    dev.Rs(D3DRS_ZENABLE, D3DZB_TRUE);
    dev.Rs(D3DRS_ZFUNC, func);
    std::vector<Vn> v;
    std::vector<uint16_t> idx;
    Sphere(v, idx, 5, 2, Grey(0x10));
    dev.Additive(false);
    DrawMesh(dev, v, idx);
    // Only the colour changes. The positions stay bit for bit the same, so the second pass meets
    // its own depths: LESSEQUAL lets it through and LESS rejects it. A device whose depths vary
    // between two equal draws would show speckles.
    for (auto& p : v) p.color = Grey(0x20);
    dev.Additive(true);
    DrawMesh(dev, v, idx);
    // Render states last beyond Present, so the comparison is put back for the frames that follow.
    dev.Rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Show(dev);
  }
  dev.Begin(kBackground);
  dev.Additive(false);
  dev.Rs(D3DRS_ALPHABLENDENABLE, FALSE);
  dev.Quad(100, 100, 200, 200, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0, 0, 1, 1, 0.25f);
  dev.Quad(0, 0, 640, 480, 0x00FF00);
  dev.Rs(D3DRS_ZENABLE, D3DZB_FALSE);
  dev.Quad(150, 150, 160, 160, 0x0000FF);
  dev.Rs(D3DRS_ZENABLE, D3DZB_TRUE);
  Show(dev);
  // Clears of rectangles between draws, colour and depth apart.
  dev.Begin(kBackground);
  dev.Quad(0, 0, 640, 480, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0, 0, 1, 1, 0.25f);
  // Rectangles leave out their right and bottom edge. In depthRect the depth goes back to 1, so
  // the later quad at 0.5 shows in columns 100 to 199 and rows 100 to 149; elsewhere the first
  // quad's 0.25 hides it.
  const D3DRECT depthRect{100, 100, 200, 150}, blueRect{300, 300, 310, 305}, corner{0, 0, 8, 8};
  dev.d->Clear(1, &depthRect, D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
  // Only the colour is cleared here, and the depth of 0.0 passed along must have no effect. The
  // stored 0.25 stays, so the quad at 0.5 fails and the blue survives.
  dev.d->Clear(1, &blueRect, D3DCLEAR_TARGET, 0x000000FF, 0.0f, 0);
  dev.Quad(0, 0, 640, 480, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0, 0, 1, 1, 0.5f);
  dev.d->Clear(1, &corner, D3DCLEAR_TARGET, 0x00123456, 1.0f, 0);
  Show(dev);
  // Layers at one depth around clears, over two frames.
  for (int frame = 0; frame < 2; ++frame) {
    dev.Begin(kBackground);
    dev.Additive(true);
    dev.Quad(0, 0, 640, 480, 0x200000, 0x200000, 0x200000, 0x200000, 0, 0, 1, 1, 1.0f);
    const D3DRECT half{96, 40, 400, 53};
    // Inside this rectangle the depth becomes 0.5, so the next layer at 0.75 or 0.8 fails there
    // and leaves a hole. The two frames use different layer depths but must show the same hole.
    dev.d->Clear(1, &half, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
    dev.Quad(0, 0, 640, 240, 0x002000, 0x002000, 0x002000, 0x002000, 0, 0, 1, 1, frame ? 0.8f : 0.75f);
    // A count of 0 with no rectangle clears the whole target. Against the new 0.25 the layer at
    // 0.25 passes by equality, the one at 0.3 fails and the one at 0.2 passes.
    dev.d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
    dev.Quad(0, 240, 640, 480, 0x000020, 0x000020, 0x000020, 0x000020, 0, 0, 1, 1, 0.25f);
    dev.Quad(0, 240, 320, 480, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 1, 1, 0.3f);
    dev.Quad(320, 240, 640, 480, 0x400000, 0x400000, 0x400000, 0x400000, 0, 0, 1, 1, 0.2f);
    // The triangle's depth is x / 1280, which reaches the cleared 0.25 at x = 320, so the depth
    // test cuts it off inside its own area. This checks interpolated depth against a cleared
    // value.
    if (frame == 1)
      dev.Tris({{0, 300, 0.0f, 1, 0x004000, 0, 0}, {640, 300, 0.5f, 1, 0x004000, 0, 0}, {0, 479, 0.0f, 1, 0x004000, 0, 0}});
    Show(dev);
  }
}

void Stage(Dev& dev) {
  dev.Begin(kBackground);
  dev.Additive(false);
  dev.d->SetTexture(0, dev.Solid(0xFFFFFFFF));
  dev.Quad(0, 0, 640, 480, Grey(0), Grey(255), Grey(240), Grey(128));
  Show(dev);
  dev.Begin(kBackground);
  dev.d->SetTexture(0, dev.Solid(0xFF808080));
  dev.Quad(0, 0, 640, 480, Grey(128));
  Show(dev);
  const struct {
    uint32_t texel, vertex;
    bool blend;
  } additive[] = {{0xFFFFFFFF, 0x00000000, true}, {0xFFFFFFFF, 0x00FFFFFF, true}, {0xFFFFFFFF, 0x00808080, true},
                  {0xFFFF4020, 0x00FFFFFF, true}, {0xFFFFFFFF, 0x00808080, false}};
  for (const auto& c : additive) {
    // Starting from a mid grey tells a sum from an overwrite: 0x80 added to 0x40 gives 0xC0, while
    // a plain write leaves 0x80.
    dev.Begin(0x404040);
    dev.Additive(c.blend);
    dev.d->SetTexture(0, dev.Solid(c.texel));
    dev.Quad(0, 0, 640, 480, c.vertex);
    Show(dev);
  }
  for (uint32_t vertex : {0x00000000u, 0xFFFFFFFFu, 0x80123456u}) {
    dev.Begin(0x0000FF);
    dev.AlphaPreset();
    dev.d->SetTexture(0, dev.Solid(0x80FF0000));
    dev.Quad(0, 0, 640, 480, vertex);
    Show(dev);
  }
  for (bool alphaPreset : {false, true}) {
    dev.Begin(kBackground);
    if (alphaPreset) dev.AlphaPreset();
    else dev.Additive(false);
    dev.d->SetTexture(0, nullptr);
    dev.Quad(0, 0, 640, 480, alphaPreset ? 0x80FFFFFF : 0x00336699);
    Show(dev);
  }
  // ALPHAOP DISABLE keeps the diffuse alpha, which the blend then reads;
  // an X8R8G8B8 texel reads alpha 1.
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    dev.Begin(0x0000FF);
    dev.Additive(true);
    dev.Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev.Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev.d->SetTexture(0, dev.Texture(1, 1, 1, [](UINT, UINT, UINT) { return 0x40FFC080u; }, format));
    dev.Quad(0, 0, 320, 480, 0xC0FFFFFF);
    // From here the texel's alpha replaces the diffuse alpha of 0xC0 (weight 0.75) used in the
    // left half. The right half blends with 0x40 (weight 0.25) in the A8R8G8B8 frame and with
    // weight 1 in the X8R8G8B8 one.
    dev.Ts(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev.Quad(320, 0, 640, 480, 0xC0FFFFFF);
    Show(dev);
  }
  for (bool on : {false, true}) {
    dev.Begin(kBackground);
    dev.AlphaPreset();
    dev.Rs(D3DRS_ALPHABLENDENABLE, FALSE);
    // The texel's alpha is 0, which is not greater than the reference of 0. With the test on the
    // quad vanishes; with it off the quad is written in full, as blending is disabled.
    dev.Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev.Rs(D3DRS_ALPHAREF, 0);
    dev.Rs(D3DRS_ALPHATESTENABLE, on);
    dev.d->SetTexture(0, dev.Solid(0x00FF0000));
    dev.Quad(0, 0, 640, 480, 0xFFFFFFFF);
    dev.Rs(D3DRS_ALPHATESTENABLE, FALSE);
    Show(dev);
  }
}

void Blending(Dev& dev) {
  const struct {
    DWORD src, dst, op;
  } cases[] = {{D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD},        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
               {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}, {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD},
               {D3DBLEND_DESTCOLOR, D3DBLEND_ONE, D3DBLENDOP_ADD},   {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
               {D3DBLEND_ONE, D3DBLEND_ONE, 3},                       {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD},
               {D3DBLEND_INVDESTCOLOR, D3DBLEND_DESTALPHA, 2},       {D3DBLEND_ONE, D3DBLEND_ONE, 5}};
  for (const auto& c : cases) {
    dev.Begin(0x2850A0);
    dev.AlphaPreset();
    dev.Rs(D3DRS_SRCBLEND, c.src);
    dev.Rs(D3DRS_DESTBLEND, c.dst);
    dev.Rs(D3DRS_BLENDOP, c.op);
    // The white vertex leaves the texel as the source colour. With SRCALPHA and INVSRCALPHA its
    // alpha of 0x40 weighs about a quarter: red becomes 200 * 0.25 + 40 * 0.75 = 80.
    dev.d->SetTexture(0, dev.Solid(0x40C86432));
    dev.Quad(0, 0, 640, 480, 0xFFFFFFFF);
    dev.Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    Show(dev);
  }
  // Channels masked off keep the target.
  dev.Begin(0x2850A0);
  // The mask 5 has the red and blue bits set, so white changes those two channels and green keeps
  // 0x50.
  dev.Rs(D3DRS_COLORWRITEENABLE, 5);
  dev.Quad(0, 0, 640, 480, 0xFFFFFF);
  dev.Rs(D3DRS_COLORWRITEENABLE, 15);
  Show(dev);
}

void Operations(Dev& dev) {
  const struct {
    DWORD op, arg1, arg2;
  } cases[] = {{D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
               {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE},
               {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE},
               {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE},
               {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
               {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE},
               {D3DTOP_MODULATE4X, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE},
               {D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE},
               {9, D3DTA_TEXTURE, D3DTA_DIFFUSE},
               {10, D3DTA_TEXTURE, D3DTA_DIFFUSE}};
  for (const auto& c : cases) {
    dev.Begin(kBackground);
    dev.Ts(D3DTSS_COLOROP, c.op);
    dev.Ts(D3DTSS_COLORARG1, c.arg1);
    dev.Ts(D3DTSS_COLORARG2, c.arg2);
    dev.Rs(D3DRS_TEXTUREFACTOR, 0xFF123456);
    // The texel's four channels all differ, so taking alpha for a colour or mixing up channels
    // shows. For MODULATE2X at the first corner, red is 2 * 200 * 64 / 255 = 100; where the vertex
    // is white it exceeds 255 and has to saturate.
    dev.d->SetTexture(0, dev.Solid(0xB0C86432));
    dev.Quad(0, 0, 640, 480, 0xFF4080FF, 0xFF102030, 0xFFFFFFFF, 0xFF808080);
    Show(dev);
  }
}

void Interpolation(Dev& dev) {
  Begin3D(dev, kBackground);
  V3 floor[4] = {{-10, -1, 1, Grey(0), 0, 0}, {10, -1, 1, Grey(0), 0, 0}, {-10, -1, 3, Grey(240), 0, 0}, {10, -1, 3, Grey(240), 0, 0}};
  dev.d->SetVertexShader(0x142);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, floor, sizeof(V3));
  Show(dev);
  dev.Begin(kBackground);
  // The reciprocal w of the right side stands for w = 3 against w = 1 on the left. Perspective
  // weighting makes the grey at x = 320 (0.5 * 240 / 3) / (0.5 + 0.5 / 3) = 60, where plain screen
  // interpolation would give 120.
  const float r = 1.0f / 3.0f;
  TL q[4] = {{0, 0, 0.5f, 1, Grey(0), 0, 0}, {640, 0, 0.5f, r, Grey(240), 0, 0},
             {0, 480, 0.5f, 1, Grey(0), 0, 0}, {640, 480, 0.5f, r, Grey(240), 0, 0}};
  dev.d->SetVertexShader(0x144);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TL));
  Show(dev);
  dev.Begin(kBackground);
  // With flat shading each triangle of the list takes its first vertex's colour, 0x102030 and
  // 0x405060 here. The bright colours of the other corners show at once if another vertex is used.
  dev.Rs(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.Tris({{0, 0, 0.5f, 1, 0x102030, 0, 0}, {640, 0, 0.5f, 1, 0xFFFFFF, 0, 0}, {0, 480, 0.5f, 1, 0x0000FF, 0, 0},
            {640, 480, 0.5f, 1, 0x405060, 0, 0}, {0, 480, 0.5f, 1, 0xFF0000, 0, 0}, {640, 0, 0.5f, 1, 0x00FF00, 0, 0}});
  // A flat fan: each triangle takes the centre's colour.
  std::vector<TL> fan{{320, 240, 0.5f, 1, 0x804020, 0, 0}};
  // Steps of 0.5236 are a twelfth of a turn, so the 13th rim point closes the circle and the fan
  // has 12 triangles. At k = 12 each channel is 12 * 0x13 = 0xE4, which still fits in a byte.
  for (int k = 0; k <= 12; ++k)
    fan.push_back({320 + 100 * std::cos(float(k) * 0.5236f), 240 + 100 * std::sin(float(k) * 0.5236f), 0.5f, 1,
                   uint32_t(k) * 0x131313u, 0, 0});
  dev.d->SetVertexShader(0x144);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 12, fan.data(), sizeof(TL));
  dev.Rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  Show(dev);
}

void Wrap(Dev& dev) {
  dev.Begin(kBackground);
  dev.Additive(false);
  dev.Filter(D3DTEXF_POINT);
  // Red holds x * 32 and green y * 32, so a pixel's colour names the texel it came from. The
  // height of 5 is not a power of two, which rules out wrapping by a bit mask.
  dev.d->SetTexture(0, dev.Texture(8, 5, 1, [](UINT, UINT x, UINT y) { return 0xFF000000u | (x << 21) | (y << 13); }));
  // The v range is negative, so wrapping has to round down rather than towards zero: -7.3 wraps to
  // 0.7, which times 5 is 3.5 and selects row 3.
  dev.Quad(0, 0, 640, 480, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, -7.3f, 2, -5.3f);
  Show(dev);
}

// Point sampling of Wrap: pixels whose coordinate lies within 1/1000 texel of
// a texel edge may show either texel.
bool OnTexelEdge(UINT x, UINT y) {
  // These formulas repeat the quad, texture size and target size of Wrap and have to change with
  // them. Pixel centres are whole numbers, so u moves 1/40 texel per column and every 40th column,
  // starting at 0, falls on an edge.
  const double u = 2.0 * x / 640, v = -7.3 + 2.0 * y / 480;
  const double su = (u - std::floor(u)) * 8, sv = (v - std::floor(v)) * 5;
  // Both sides of the whole number are tested because rounding can leave an exact edge slightly
  // below or above it.
  auto near = [](double s) { return s - std::floor(s) < 1e-3 || s - std::floor(s) > 1 - 1e-3; };
  return near(su) || near(sv);
}

void Filtering(Dev& dev) {
  dev.Begin(kBackground);
  dev.Additive(false);
  dev.Filter(D3DTEXF_LINEAR);
  // One texel per pixel, but pixel centres are at whole numbers and texel centres at halves. Each
  // sample therefore falls midway between a texel of 200 and one of 100, and linear filtering
  // gives an even 150.
  dev.d->SetTexture(0, dev.Texture(640, 1, 1, [](UINT, UINT x, UINT) { return 0xFF000000u | (x % 2 ? 0xC8C8C8u : 0x646464u); }));
  dev.Quad(0, 0, 640, 480, 0xFFFFFF);
  Show(dev);
  // The size is the edge of the quad in pixels, under a texture 64 texels wide: 16 pixels ask for
  // level 2, 4 pixels for level 4, and 256 pixels magnify level 0.
  const struct {
    float size;
    DWORD minmag, mip;
    float bias;
    DWORD maxLevel;
  } mips[] = {{16, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 0},  {16, D3DTEXF_LINEAR, D3DTEXF_POINT, 0, 0},
              {16, D3DTEXF_LINEAR, D3DTEXF_NONE, 0, 0},    {16, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 0, 0},
              {16, D3DTEXF_LINEAR, D3DTEXF_LINEAR, -0.4f, 0}, {16, D3DTEXF_POINT, D3DTEXF_POINT, -0.4f, 0},
              {4, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 0, 0}, {16, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 3},
              {4, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 1},   {256, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 0}};
  // Level l is a flat grey of 20 + 30 * l, so the colour reads back the level used. Level 2 shows
  // as 80; with the bias of -0.4 and linear mip filtering, level 1.6 shows as 68.
  auto* tex = dev.Texture(64, 64, 0, [](UINT l, UINT, UINT) { return 0xFF000000u | Grey(20 + 30 * int(l)); });
  for (const auto& c : mips) {
    dev.Begin(kBackground);
    dev.Additive(false);
    dev.Ts(D3DTSS_MINFILTER, c.minmag);
    dev.Ts(D3DTSS_MAGFILTER, c.minmag);
    dev.Ts(D3DTSS_MIPFILTER, c.mip);
    DWORD biasBits;
    // The state takes a DWORD that holds the bits of a float, so the bias is copied bit by bit; a
    // numeric conversion would lose it.
    std::memcpy(&biasBits, &c.bias, 4);
    dev.Ts(D3DTSS_MIPMAPLODBIAS, biasBits);
    // The finest level that may be used. At size 16 a limit of 3 overrides the computed level 2
    // and gives grey 110, while at size 4 a limit of 1 changes nothing, as level 4 is coarser
    // already.
    dev.Ts(D3DTSS_MAXMIPLEVEL, c.maxLevel);
    dev.d->SetTexture(0, tex);
    dev.Quad(0, 0, c.size, c.size, 0xFFFFFF);
    Show(dev);
  }
  // Texture stage states persist between frames, so a bias or level limit left here would affect
  // later ones.
  dev.Ts(D3DTSS_MIPMAPLODBIAS, 0);
  dev.Ts(D3DTSS_MAXMIPLEVEL, 0);
  // Mirror and clamp addressing on a picture that is not a power of two.
  dev.Begin(kBackground);
  dev.Filter(D3DTEXF_LINEAR);
  dev.d->SetTexture(0, dev.Texture(48, 20, 1, [](UINT, UINT x, UINT y) {
    return 0xFF000000u | ((x * 53) & 255) << 16 | ((y * 71) & 255) << 8 | ((x + y) * 29 & 255);
  }));
  dev.Ts(D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR);
  dev.Ts(D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  // u runs from -1.3 to 2.2, through mirrored and unmirrored repeats on both sides of zero, and v
  // passes both ends of the clamped range.
  dev.Quad(0, 0, 640, 480, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, -1.3f, -0.7f, 2.2f, 1.6f);
  dev.Ts(D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  dev.Ts(D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  Show(dev);
}

void Texgen(Dev& dev) {
  const struct {
    DWORD fvf;
    D3DMATRIX world;
    float tx, ty;
    DWORD ttff;
  } cases[] = {{0x152, Diag(1, 1, 1), 0, 0, D3DTTFF_COUNT2},       {0x152, Diag(2, 2, 2), 0, 0, D3DTTFF_COUNT2},
               {0x152, Diag(2, 4, 1), 0, 0, D3DTTFF_COUNT2},       {0x152, Diag(1, 1, 1), 0.6f, 0.1f, D3DTTFF_COUNT2},
               {0x152, Diag(1, 1, 1), 0.6f, 0.1f, D3DTTFF_DISABLE}, {0x142, Diag(1, 1, 1), 0.6f, 0.1f, D3DTTFF_COUNT2}};
  auto* coded = dev.Texture(4, 4, 1, Coded);
  for (const auto& c : cases) {
    Begin3D(dev, kBackground);
    dev.Additive(false);
    dev.Filter(D3DTEXF_POINT);
    dev.d->SetTexture(0, coded);
    dev.d->SetTransform(D3DTS_WORLD, &c.world);
    D3DMATRIX tm = Diag(1, 1, 1);
    // Generated coordinates come with three components and an implied 1 as the fourth, so the
    // translation sits in the fourth row. A normal of (0.3, 0.7) selects texel (1, 2); moved by
    // (0.6, 0.1) it becomes (0.9, 0.8) and selects texel (3, 3). With the transform disabled it
    // must stay at (1, 2).
    tm._41 = c.tx, tm._42 = c.ty;
    dev.d->SetTransform(D3DTS_TEXTURE0, &tm);
    dev.Ts(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    dev.Ts(D3DTSS_TEXTURETRANSFORMFLAGS, c.ttff);
    // Dividing by the world matrix's z scale puts the quad at z = 5 after the transform in every
    // case, for example 2.5 * 2.
    const float s = 0.5f, z = 5.0f / c.world._33;
    if (c.fvf == 0x152) {
      Vn q[4] = {{-s, s, z, 0.3f, 0.7f, -1, 0xFFFFFF, 0, 0}, {s, s, z, 0.3f, 0.7f, -1, 0xFFFFFF, 0, 0},
                 {-s, -s, z, 0.3f, 0.7f, -1, 0xFFFFFF, 0, 0}, {s, -s, z, 0.3f, 0.7f, -1, 0xFFFFFF, 0, 0}};
      dev.d->SetVertexShader(0x152);
      dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vn));
    } else {
      // These vertices carry no normal although the stage is set to generate coordinates from one,
      // so the case compares what both devices use in its place.
      V3 q[4] = {{-s, s, z, 0xFFFFFF, 0, 0}, {s, s, z, 0xFFFFFF, 0, 0}, {-s, -s, z, 0xFFFFFF, 0, 0}, {s, -s, z, 0xFFFFFF, 0, 0}};
      dev.d->SetVertexShader(0x142);
      dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V3));
    }
    Show(dev);
  }
  // The other generated coordinates, normalised normals, and a 2-D texture
  // matrix on the vertex's own coordinates (its translation in the third
  // row: the missing coordinates are (1, 0)).
  const struct {
    DWORD tci;
    bool normalize;
  } modes[] = {{D3DTSS_TCI_CAMERASPACENORMAL, true},
               {D3DTSS_TCI_CAMERASPACEPOSITION, false},
               {D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, false},
               {D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, true},
               {0, false}};
  D3DMATRIX tm = Diag(0.5f, 0.25f, 1);
  // The third and fourth rows hold different translations, so using the wrong row for
  // two-component or three-component coordinates moves the picture.
  tm._31 = 0.3f, tm._32 = 0.6f, tm._41 = 0.9f, tm._42 = 0.1f, tm._21 = 0.2f;
  for (const auto& m : modes) {
    Begin3D(dev, kBackground);
    dev.Additive(false);
    dev.Filter(D3DTEXF_POINT);
    dev.d->SetTexture(0, coded);
    // The scale of 1.5 leaves transformed normals at a length other than 1, which makes
    // NORMALIZENORMALS matter.
    const D3DMATRIX world = Diag(1.5f, 1.5f, 1.5f);
    dev.d->SetTransform(D3DTS_WORLD, &world);
    dev.d->SetTransform(D3DTS_TEXTURE0, &tm);
    dev.Rs(D3DRS_NORMALIZENORMALS, m.normalize);
    dev.Ts(D3DTSS_TEXCOORDINDEX, m.tci);
    dev.Ts(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    std::vector<Vn> v;
    std::vector<uint16_t> idx;
    Sphere(v, idx, 3, 1.2f, 0xFFFFFF);
    for (Vn& p : v) p.u *= 3, p.v *= 2;
    DrawMesh(dev, v, idx);
    dev.Rs(D3DRS_NORMALIZENORMALS, FALSE);
    Show(dev);
  }
  // Transforms outlive the frame. World and texture matrix go back to identity so that the cap
  // below samples with its bare normals.
  const D3DMATRIX identity = Diag(1, 1, 1);
  dev.d->SetTransform(D3DTS_WORLD, &identity);
  dev.d->SetTransform(D3DTS_TEXTURE0, &identity);
  dev.Ts(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  // A cap whose front normal faces the camera: the four corner texels mixed.
  Begin3D(dev, kBackground);
  dev.Additive(false);
  dev.Filter(D3DTEXF_LINEAR);
  // The centre's normal gives u = v = 0, the point where the four corner texels meet under
  // wrapping. Linear filtering averages them to 0x3C8018: red, for instance, is (0 + 40 + 80 +
  // 120) / 4 = 60. The white inner texels would brighten the result if the sample strayed.
  dev.d->SetTexture(0, dev.Texture(4, 4, 1, [](UINT, UINT x, UINT y) -> uint32_t {
    if (x == 0 && y == 0) return 0xFF000000;
    if (x == 3 && y == 0) return 0xFF284010;
    if (x == 0 && y == 3) return 0xFF50C820;
    if (x == 3 && y == 3) return 0xFF78F830;
    return 0xFFFFFFFF;
  }));
  dev.Ts(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  std::vector<Vn> fan{{0, 0, 4, 0, 0, -1, 0xFFFFFF, 0, 0}};
  for (int k = 0; k <= 8; ++k) {
    float a = 2 * 3.14159265f * float(k) / 8, x = std::cos(a), y = std::sin(a);
    fan.push_back({x, y, 4.3f, x * 0.7f, y * 0.7f, -0.714f, 0xFFFFFF, 0, 0});
  }
  dev.d->SetVertexShader(0x152);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 8, fan.data(), sizeof(Vn));
  Show(dev);
  // The flag left set on pre-transformed vertices does nothing.
  dev.Begin(kBackground);
  dev.Filter(D3DTEXF_POINT);
  dev.d->SetTexture(0, coded);
  // The range from 0.02 to 0.97 keeps texel edges away from pixel centres; the first one falls at
  // x = 154.9. Point sampling is then unambiguous here.
  dev.Quad(0, 0, 640, 480, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0.02f, 0.02f, 0.97f, 0.97f);
  dev.Ts(D3DTSS_TEXCOORDINDEX, 0);
  dev.Ts(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  Show(dev);
}

// Small triangles crowded into one tile, opaque then additive.
void SmallTriangles(Dev& dev) {
  dev.Begin(kBackground);
  dev.Rs(D3DRS_LIGHTING, FALSE);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  dev.d->SetTexture(0, dev.Solid(0xFFFFFFFF));
  uint32_t seed = 777;
  for (int layer = 0; layer < 2; ++layer) {
    dev.Additive(layer == 1);
    std::vector<TL> v;
    for (int i = 0; i < 150; ++i) {
      // Centres lie from 38 up to 58 and the corners stray at most 6 from them, so all triangles
      // fall between 32 and 64 in both directions.
      const float cx = 38.0f + Rnd(seed) * 20.0f, cy = 38.0f + Rnd(seed) * 20.0f;
      const uint32_t color = layer ? 0x00101010u : uint32_t(Rnd(seed) * 16777215.0f);
      // The values in a braced list are evaluated from left to right, so the calls to Rnd happen
      // in a fixed order and the scene is the same on every run.
      for (int k = 0; k < 3; ++k)
        v.push_back({cx + Rnd(seed) * 12 - 6, cy + Rnd(seed) * 12 - 6, Rnd(seed), 1, color, Rnd(seed), Rnd(seed)});
    }
    dev.Tris(v);
  }
  Show(dev);
}

// Large transformed triangles reaching past every side of the screen (a
// list cut at the corners, a zigzag strip), no depth test: the last drawn
// shows.
void LargeTriangles(Dev& dev) {
  Begin3D(dev, kBackground);
  dev.Rs(D3DRS_ZENABLE, D3DZB_FALSE);
  dev.Additive(false);
  dev.d->SetTexture(0, nullptr);
  // The draw calls below name 400 list triangles and 600 strip triangles, so the helpers have to
  // return at least 1200 and 602 vertices. NearCutEdges walks the same two lists and its mask fits
  // only while both use them unchanged.
  const std::vector<V3> list = softtest::CornerCuttingList(), strip = softtest::ZigzagStrip();
  dev.d->SetVertexShader(0x142);
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 400, list.data(), sizeof(V3));
  dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 600, strip.data(), sizeof(V3));
  Show(dev);
}

// The reference device cuts triangles at the sides of the screen and snaps
// the new corners to 1/256 pixel, which moves the edges it keeps by up to
// 1/512 pixel; GL rasterizes the uncut edges. Pixel centres that close to
// such an edge may go either way.
devcompare::Ignore NearCutEdges() {
  // One flag per pixel of a 640x480 target. It is shared so that copies of the returned function
  // refer to one mask, which lives as long as any of them.
  auto mask = std::make_shared<std::vector<bool>>(640 * 480, false);
  const D3DMATRIX p = Projection();
  // Projects a vertex to pixel coordinates with the projection matrix alone, pixel centres being
  // at whole numbers. It does no near-plane clipping, so it is meaningful only for vertices in
  // front of the camera.
  auto screen = [&](const V3& v, double* x, double* y) {
    const double w = v.z * double(p._34) + double(p._44);
    *x = 320.0 * (1.0 + (v.x * double(p._11)) / w);
    *y = 240.0 * (1.0 - (v.y * double(p._22)) / w);
  };
  auto edge = [&](const V3& a, const V3& b) {
    double x0, y0, x1, y1;
    screen(a, &x0, &y0);
    screen(b, &x1, &y1);
    const double len = std::hypot(x1 - x0, y1 - y0);
    auto near = [&](int px, int py) {
      if (px < 0 || px >= 640 || py < 0 || py >= 480) return;
      // The cross product divided by the edge's length is the centre's distance from the line. The
      // limit of 1/128 pixel is four times the largest shift of 1/512, which leaves some margin.
      if (std::abs((px - x0) * (y1 - y0) - (py - y0) * (x1 - x0)) / len < 1.0 / 128)
        (*mask)[size_t(py) * 640 + size_t(px)] = true;
    };
    // The pixel centres next to the edge, row by row (or column by column
    // for a flat edge).
    const bool steep = std::abs(y1 - y0) >= std::abs(x1 - x0);
    // Stepping along the axis in which the edge is longer keeps the slope at 1 or less, so one
    // crossing per row or column is enough and the division uses the larger difference.
    const double from = steep ? std::min(y0, y1) : std::min(x0, x1), to = steep ? std::max(y0, y1) : std::max(x0, x1);
    for (int i = std::max(0, int(std::ceil(from))); i <= std::min(steep ? 479 : 639, int(std::floor(to))); ++i) {
      const double c = steep ? x0 + (i - y0) * (x1 - x0) / (y1 - y0) : y0 + (i - x0) * (y1 - y0) / (x1 - x0);
      // The crossing may lie just below or just above a centre: 99.995 needs pixel 100 and 100.003
      // needs it too, so both neighbours are tried and the distance test picks.
      for (int j = int(std::floor(c)); j <= int(std::floor(c)) + 1; ++j) steep ? near(j, i) : near(i, j);
    }
  };
  auto outside = [&](const V3& v) {
    double x, y;
    screen(v, &x, &y);
    return x < 0 || x > 640 || y < 0 || y > 480;
  };
  auto triangle = [&](const V3& a, const V3& b, const V3& c) {
    // A triangle wholly on the screen is not cut, so its edges do not move and its pixels stay
    // under the exact comparison.
    if (!outside(a) && !outside(b) && !outside(c)) return;
    edge(a, b), edge(b, c), edge(c, a);
  };
  const std::vector<V3> list = softtest::CornerCuttingList(), strip = softtest::ZigzagStrip();
  // A list takes three new vertices per triangle, while each strip triangle below shares two with
  // the one before. Edges visited twice only set the same flags again.
  for (size_t i = 0; i + 2 < list.size(); i += 3) triangle(list[i], list[i + 1], list[i + 2]);
  for (size_t i = 0; i + 2 < strip.size(); ++i) triangle(strip[i], strip[i + 1], strip[i + 2]);
  return [mask](UINT x, UINT y) { return bool((*mask)[size_t(y) * 640 + x]); };
}

// The table is built at program start, so NearCutEdges computes its mask then, even if the test is
// skipped later. Entries without a size, mask or budget use the defaults of Scene.
const Scene kScenes[] = {
    {"coverage: tilings of the screen", Tilings},
    {"coverage: fan around an inner centre", Fan},
    {"coverage: fill-rule map", FillRuleMap, 8, 8},
    {"coverage: diagonal splits", DiagonalSplits, 16, 16},
    {"coverage: snapping to 1/256 pixel", Snapping},
    {"culling", Culling},
    {"clipping", Clipping},
    {"depth", Depth},
    {"stage 0 and presets", Stage},
    {"blending", Blending},
    {"colour operations", Operations},
    {"interpolation and flat shading", Interpolation},
    {"point sampling with wrap", Wrap, 640, 480, OnTexelEdge},
    {"filtering and mip levels", Filtering},
    {"camera-space-normal texture coordinates", Texgen, 640, 480, {}, 4},
    {"small triangles in one tile", SmallTriangles},
    {"large triangles cut at the screen's sides", LargeTriangles, 640, 480, NearCutEdges()},
};

TEST(GlAgainstReference, ReferenceScenesAgree) {
  SKIP_WITHOUT_GL();
  for (const Scene& s : kScenes) {
    SCOPED_TRACE(s.name);
    std::ostringstream trace;
    {
      // Every scene gets its own device and trace, so states one scene leaves set cannot reach the
      // next. The inner block destroys the recorder before the trace is read, so nothing more can
      // be written to it.
      Dev rec(platform::d3d8::DeviceOptions{"soft", 0, &trace, s.width, s.height});
      s.draw(rec);
    }
    // The replay uses the size the scene was recorded with. Texel-edge differences are told apart
    // only for scenes with a budget for them; in the others they count as ordinary differences.
    const devcompare::TraceDiff t =
        devcompare::CompareOnDevices(trace.str(), s.width, s.height, 2, kBackground, s.ignore, s.texelEdges > 0);
    ASSERT_EQ(t.error, "");
    // Without this check a trace with no frames would pass, since the loop below would compare
    // nothing.
    ASSERT_FALSE(t.frames.empty());
    int worst = 0, ignored = 0, ignoredOver = 0, texelEdges = 0;
    for (size_t f = 0; f < t.frames.size(); ++f) {
      const devcompare::FrameDiff& d = t.frames[f];
      worst = std::max(worst, d.maxChannel);
      ignored += d.ignored;
      ignoredOver += d.ignoredOver;
      texelEdges += d.texelEdges;
      // A failed expectation lets the remaining frames and scenes run, so one run reports every
      // bad frame. The assertions above instead end the whole test.
      EXPECT_EQ(d.over, 0) << "frame " << f << ": " << devcompare::Describe(d);
      EXPECT_EQ(d.coverage, 0) << "frame " << f << ": " << devcompare::Describe(d);
    }
    std::printf("[ gl vs soft ] %-42s %2zu frames, max channel difference %d", s.name, t.frames.size(), worst);
    if (ignored) std::printf("; %d implementation-defined pixels left out, %d of them differ", ignored, ignoredOver);
    if (texelEdges) std::printf("; %d pixels sampled on a texel edge differ", texelEdges);
    std::printf("\n");
    // The budget covers all frames of a scene together, not each one: the texture coordinate scene
    // may have 4 such pixels in total.
    EXPECT_LE(texelEdges, s.texelEdges) << "pixels that differ as if sampled exactly on a texel edge";
  }
}

}  // namespace

// Small helpers for driving a headless device in tests (the software one
// unless told otherwise).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3d8/backends.h"

namespace softtest {

struct TL {  // FVF 0x144
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
struct Vn {  // FVF 0x152
  float x, y, z, nx, ny, nz;
  uint32_t color;
  float u, v;
};
struct V3 {  // FVF 0x142
  float x, y, z;
  uint32_t color;
  float u, v;
};

class Dev {
 public:
  explicit Dev(int threads = 0, UINT width = 640, UINT height = 480)
      : Dev(platform::d3d8::DeviceOptions{"soft", threads, nullptr, width, height}) {}
  // Any backend, optionally recording a trace.
  explicit Dev(const platform::d3d8::DeviceOptions& o) : w(o.width), h(o.height) {
    std::string message;
    EXPECT_EQ(platform::d3d8::CreateHeadlessDevice(o, &d, &message), D3D_OK) << message;
  }
  ~Dev() {
    for (auto* t : textures) t->Release();
    if (d) d->Release();
  }
  Dev(const Dev&) = delete;
  Dev& operator=(const Dev&) = delete;

  void Begin(D3DCOLOR clear = 0) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    d->BeginScene();
  }
  std::vector<uint32_t> End() {
    d->EndScene();
    std::vector<uint32_t> px;
    UINT ww = 0, hh = 0;
    EXPECT_TRUE(platform::d3d8::ReadBackBuffer(d, px, ww, hh));
    EXPECT_EQ(ww, w);
    EXPECT_EQ(hh, h);
    return px;
  }
  void Rs(D3DRENDERSTATETYPE s, DWORD v) { d->SetRenderState(s, v); }
  void Ts(D3DTEXTURESTAGESTATETYPE s, DWORD v) { d->SetTextureStageState(0, s, v); }

  // The additive preset (blending off, MODULATE colour, alpha disabled),
  // optionally followed by ALPHABLENDENABLE TRUE.
  void Additive(bool blendOn) {
    Rs(D3DRS_ALPHABLENDENABLE, FALSE);
    Rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Rs(D3DRS_DESTBLEND, D3DBLEND_ONE);
    Ts(D3DTSS_COLOROP, D3DTOP_MODULATE);
    Ts(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    Ts(D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Ts(D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    if (blendOn) Rs(D3DRS_ALPHABLENDENABLE, TRUE);
  }
  // The alpha preset.
  void AlphaPreset() {
    Rs(D3DRS_ALPHABLENDENABLE, TRUE);
    Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Ts(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Ts(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    Ts(D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Ts(D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  }
  void Filter(DWORD f) {
    Ts(D3DTSS_MINFILTER, f);
    Ts(D3DTSS_MAGFILTER, f);
    Ts(D3DTSS_MIPFILTER, f);
  }

  // A texture whose level l texel (x, y) is fill(l, x, y).
  IDirect3DTexture8* Texture(UINT tw, UINT th, UINT levels,
                             const std::function<uint32_t(UINT, UINT, UINT)>& fill,
                             D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(d->CreateTexture(tw, th, levels, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
    for (UINT l = 0; l < t->GetLevelCount(); ++l) {
      D3DSURFACE_DESC desc;
      t->GetLevelDesc(l, &desc);
      D3DLOCKED_RECT r;
      EXPECT_EQ(t->LockRect(l, &r, nullptr, 0), D3D_OK);
      for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
          static_cast<uint32_t*>(r.pBits)[y * (r.Pitch / 4) + x] = fill(l, x, y);
      t->UnlockRect(l);
    }
    textures.push_back(t);
    return t;
  }
  IDirect3DTexture8* Solid(uint32_t c) {
    return Texture(1, 1, 1, [c](UINT, UINT, UINT) { return c; });
  }

  // A screen quad in the program's corner order, drawn as a strip.
  void Quad(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1, uint32_t c2,
            uint32_t c3, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1, float z = 1) {
    TL q[4] = {{x0, y0, z, 1, c0, u0, v0},
               {x1, y0, z, 1, c1, u1, v0},
               {x0, y1, z, 1, c2, u0, v1},
               {x1, y1, z, 1, c3, u1, v1}};
    d->SetVertexShader(0x144);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TL)), D3D_OK);
  }
  void Quad(float x0, float y0, float x1, float y1, uint32_t c) { Quad(x0, y0, x1, y1, c, c, c, c); }

  void Tris(const std::vector<TL>& v) {
    d->SetVertexShader(0x144);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(TL)),
              D3D_OK);
  }

  uint32_t At(const std::vector<uint32_t>& px, UINT x, UINT y) const { return px[y * w + x]; }

  IDirect3DDevice8* d = nullptr;
  UINT w, h;
  std::vector<IDirect3DTexture8*> textures;
};

// A 90-degree projection, near 0.1, far 100.
inline D3DMATRIX Projection() {
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, 1.5707964f, 1.0f, 0.1f, 100.0f);
  return p;
}

// A frame for transformed geometry: unlit, nothing culled, the projection
// above.
inline void Begin3D(Dev& dev, D3DCOLOR clear = 0) {
  dev.Begin(clear);
  dev.Rs(D3DRS_LIGHTING, FALSE);
  dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
  D3DMATRIX proj = Projection();
  dev.d->SetTransform(D3DTS_PROJECTION, &proj);
}

// A sphere of radius r around (0, 0, cz), 12 rings of 16 segments, with
// unit normals and coordinates over (0..1, 0..1).
inline void Sphere(std::vector<Vn>& v, std::vector<uint16_t>& idx, float cz, float r, uint32_t color) {
  const int rings = 12, segs = 16;
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j <= segs; ++j) {
      float th = 3.14159265f * float(i) / rings, ph = 2 * 3.14159265f * float(j) / segs;
      float nx = std::sin(th) * std::cos(ph), ny = std::cos(th), nz = std::sin(th) * std::sin(ph);
      v.push_back({r * nx, r * ny, cz + r * nz, nx, ny, nz, color, float(j) / segs, float(i) / rings});
    }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segs; ++j) {
      uint16_t a = uint16_t(i * (segs + 1) + j), b = uint16_t(a + 1), c = uint16_t(a + segs + 1),
               d = uint16_t(c + 1);
      idx.insert(idx.end(), {a, b, c, b, d, c});
    }
}

// 400 triangles for the projection above, each cut by the sides of the
// view: at z = 2 the view is 4 wide, and triangles of inradius 2 around its
// centre cut off its corners, 5 pieces each. Colours differ from one to
// the next.
inline std::vector<V3> CornerCuttingList() {
  std::vector<V3> list;
  for (int i = 0; i < 400; ++i) {
    const float a = float(i) * 0.37f, z = 2.0f + float(i) * 0.001f;
    for (int k = 0; k < 3; ++k) {
      const float b = a + float(k) * 2.0943951f;
      list.push_back({4.0f * std::cos(b), 4.0f * std::sin(b), z, uint32_t(i) * 0x9E3779B1u & 0xFFFFFFu, 0, 0});
    }
  }
  return list;
}

// A strip of 600 triangles: a zigzag band sweeping across the view and out
// of it.
inline std::vector<V3> ZigzagStrip() {
  std::vector<V3> strip;
  for (int i = 0; i < 602; ++i) {
    const float t = float(i) / 601.0f, x = -3.0f + 6.0f * t;
    strip.push_back({x, std::sin(t * 20.0f) * 1.5f + (i & 1 ? 0.3f : -0.3f), 2.5f,
                     uint32_t(i + 1000) * 0x9E3779B1u & 0xFFFFFFu, 0, 0});
  }
  return strip;
}

inline D3DMATRIX Diag(float a, float b, float c) {
  D3DMATRIX m{};
  m._11 = a, m._22 = b, m._33 = c, m._44 = 1;
  return m;
}

inline int Channel(uint32_t c, int shift) { return int((c >> shift) & 255); }

// Per-channel difference of two pixels, largest of r, g, b.
inline int Diff(uint32_t a, uint32_t b) {
  int m = 0;
  for (int s : {0, 8, 16}) m = std::max(m, std::abs(Channel(a, s) - Channel(b, s)));
  return m;
}

}  // namespace softtest

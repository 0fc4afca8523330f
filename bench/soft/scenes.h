// Synthetic frames for the rasterizer benchmarks, described as plain data so
// that the software device and the OpenGL comparison draw exactly the same
// work: same textures (every mip level given), same vertices, same states.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3dx/image_file.h"

namespace softbench {

struct Tex {
  UINT w = 0, h = 0;
  std::vector<std::vector<uint32_t>> levels;  // 0xAARRGGBB, full chain
};

// The defaults describe an untextured, opaque, pre-transformed strip: 0x144 is XYZRHW, DIFFUSE and
// TEX1, whose vertex takes the 28 bytes of stride. src and dst matter only once blend is set, and
// ONE with ONE then adds.
struct DrawSpec {
  DWORD fvf = 0x144;
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLESTRIP;
  UINT prims = 0;
  std::vector<uint8_t> verts;
  UINT stride = 28;
  UINT numVerts = 0;
  std::vector<uint16_t> idx;  // empty: not indexed
  // Index into SceneSpec::textures; a negative value binds no texture.
  int tex = -1;
  bool blend = false;
  DWORD src = D3DBLEND_ONE, dst = D3DBLEND_ONE;
  bool modulate = true;      // MODULATE + ALPHAOP DISABLE, else SELECTARG1 for both
  bool texgen = false;       // camera-space normal, COUNT2
  DWORD cull = D3DCULL_CCW;
  bool zenable = true;
  // SceneRenderer::Draw sends these only when fvf is not 0x144, so a draw in any other format must
  // fill both; left alone they are all zero.
  D3DMATRIX world{}, view{};
};

struct SceneSpec {
  std::vector<Tex> textures;
  std::vector<DrawSpec> draws;
  D3DMATRIX proj{};
  uint64_t pixels = 0;  // nominal pixels drawn (for Mpix/s of the quad)
};

struct TLV {
  float x, y, z, rhw;
  uint32_t c;
  float u, v;
};
struct V3 {
  float x, y, z;
  uint32_t c;
  float u, v;
};
struct VN {
  float x, y, z, nx, ny, nz;
  uint32_t c;
  float u, v;
};

inline D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

inline Tex MakeTexture(UINT w, UINT h, uint32_t seed, bool alpha = false) {
  Tex t;
  t.w = w, t.h = h;
  std::vector<uint32_t> l0(size_t(w) * h);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      // Texels depend only on position, seed and the alpha flag, so repeated runs draw identical
      // pictures. With seed 1 and no alpha, x = 2, y = 1 gives r = 23, g = 8, b = 1, stored as
      // 0xFF170801.
      uint32_t r = (x * 3 + seed * 17) & 255, g = (y * 5 + (x ^ y)) & 255,
               b = ((x * y) >> 4 ^ seed) & 255;
      uint32_t a = alpha ? ((x + y) * 2) & 255 : 255;
      l0[size_t(y) * w + x] = a << 24 | r << 16 | g << 8 | b;
    }
  // Further levels: the 2x2 box filter the texture loader uses.
  platform::d3dx::Image level{w, h, std::move(l0)};
  // Runs until both sides are 1, so 256x256 yields nine levels: eight pushed here and the 1x1 one
  // after the loop. The texels are moved out only after HalveBox has read them.
  while (level.width > 1 || level.height > 1) {
    platform::d3dx::Image next = platform::d3dx::HalveBox(level);
    t.levels.push_back(std::move(level.texels));
    level = std::move(next);
  }
  t.levels.push_back(std::move(level.texels));
  return t;
}

// Copies the vertices as raw bytes and leaves fvf alone, so the caller must set the format that
// matches V.
template <typename V>
void Put(DrawSpec& d, const std::vector<V>& v) {
  d.verts.resize(v.size() * sizeof(V));
  std::memcpy(d.verts.data(), v.data(), d.verts.size());
  d.stride = sizeof(V);
  d.numVerts = UINT(v.size());
}

inline DrawSpec ScreenQuad(int tex, uint32_t color, float u1, float v1) {
  DrawSpec d;
  d.fvf = 0x144;
  d.type = D3DPT_TRIANGLESTRIP;
  d.prims = 2;
  d.tex = tex;
  Put(d, std::vector<TLV>{{0, 0, 1, 1, color, 0, 0},
                          {640, 0, 1, 1, color, u1, 0},
                          {0, 480, 1, 1, color, 0, v1},
                          {640, 480, 1, 1, color, u1, v1}});
  return d;
}

inline D3DMATRIX ProgramProjection() {
  D3DXMATRIX p;
  // A field of view of 72 degrees, with aspect 1.0 even though the quads assume a 640x480 target.
  D3DXMatrixPerspectiveFovLH(&p, 1.2566371f, 1.0f, 0.1f, 10000.0f);
  return p;
}

// One full-screen additive quad, trilinear: a 1024x1024 picture over
// 640x480 is minified between levels 1 and 2.
inline SceneSpec QuadScene() {
  SceneSpec s;
  s.textures.push_back(MakeTexture(1024, 1024, 1));
  DrawSpec d = ScreenQuad(0, 0x00C0C0C0, 1, 1);
  d.blend = true;
  s.draws.push_back(d);
  s.proj = ProgramProjection();
  s.pixels = 640 * 480;
  return s;
}

// Six full-screen layers: opaque, additive, alpha-blended, tiled.
inline SceneSpec LayersScene() {
  SceneSpec s;
  s.textures.push_back(MakeTexture(1024, 512, 2));
  s.textures.push_back(MakeTexture(512, 512, 3));
  s.textures.push_back(MakeTexture(256, 256, 4, true));
  s.draws.push_back(ScreenQuad(0, 0x00FFFFFF, 1, 1));
  for (int i = 0; i < 3; ++i) {
    // Textures 1, 0, 1 with greys 0x202020, 0x404040 and 0x606060. Before the halving a channel
    // reaches 0xC0 at most, so no carry spills into its neighbour.
    DrawSpec d = ScreenQuad(1 - (i & 1), 0x00404040u * uint32_t(i + 1) / 2, 1, 1);
    d.blend = true;
    s.draws.push_back(d);
  }
  DrawSpec a = ScreenQuad(2, 0xFFFFFFFF, 1, 1);
  // Without modulate the texture's own alpha goes to the blender, which SRCALPHA needs; the vertex
  // colour is then ignored.
  a.blend = true, a.src = D3DBLEND_SRCALPHA, a.dst = D3DBLEND_INVSRCALPHA, a.modulate = false;
  s.draws.push_back(a);
  DrawSpec t = ScreenQuad(1, 0x00303030, 4, 4);
  t.blend = true;
  s.draws.push_back(t);
  s.proj = ProgramProjection();
  s.pixels = 6ull * 640 * 480;
  return s;
}

// A tube around the eye, 1,400 triangles, with large wrapping coordinates.
inline SceneSpec TunnelScene() {
  SceneSpec s;
  s.textures.push_back(MakeTexture(256, 256, 5));
  const int rings = 20, segs = 35;
  std::vector<V3> v;
  auto at = [&](int r, int k) {
    float a = 2 * 3.14159265f * float(k) / segs;
    // Works out as 20 + 15 r r, so the rings spread with distance: 20, 35, 80, and 6020 at r = 20,
    // inside the far plane of 10000.
    float z = 20.0f + 60.0f * float(r) * float(r) / 4;
    float x = 100 * std::cos(a), y = 100 * std::sin(a);
    // Grey falls by 12 a ring, from 255 at r = 0 to 15 at r = 20, with alpha 0.
    uint32_t g = uint32_t(255 - std::min(250, r * 12));
    return V3{x, y, z, g * 0x010101u, 740.0f + float(k) * 0.37f, 72.0f + float(r) * 0.9f};
  };
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < segs; ++k) {
      V3 a = at(r, k), b = at(r, k + 1), c = at(r + 1, k), d = at(r + 1, k + 1);
      v.insert(v.end(), {a, b, c, b, d, c});
    }
  DrawSpec d;
  d.fvf = 0x142;
  d.type = D3DPT_TRIANGLELIST;
  d.prims = UINT(v.size() / 3);
  d.tex = 0;
  d.cull = D3DCULL_NONE;
  Put(d, v);
  d.world = Identity();
  D3DXVECTOR3 eye{0, 0, 0}, target{0.2f, 0.1f, 1}, up{0, 1, 0};
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &target, &up);
  d.view = view;
  s.draws.push_back(d);
  s.proj = ProgramProjection();
  return s;
}

// A torus of 4,096 triangles, environment-mapped pass then additive pass.
inline SceneSpec TorusScene() {
  SceneSpec s;
  s.textures.push_back(MakeTexture(256, 256, 6));
  s.textures.push_back(MakeTexture(256, 256, 7));
  const int nu = 64, nv = 32;
  const float R = 40, r = 15;
  std::vector<VN> v;
  std::vector<uint16_t> idx;
  // Both loops include their end value, giving 65 x 33 = 2,145 vertices. The seam vertices are
  // doubled so that u can reach 4 and v 2 there instead of jumping back to 0.
  for (int i = 0; i <= nu; ++i)
    for (int j = 0; j <= nv; ++j) {
      float a = 2 * 3.14159265f * float(i) / nu, b = 2 * 3.14159265f * float(j) / nv;
      float nx = std::cos(a) * std::cos(b), ny = std::sin(a) * std::cos(b), nz = std::sin(b);
      v.push_back({(R + r * std::cos(b)) * std::cos(a), (R + r * std::cos(b)) * std::sin(a),
                   r * std::sin(b), nx, ny, nz, 0xFFFFFFFF, float(i) / nu * 4, float(j) / nv * 2});
    }
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      // p and q are the same j on neighbouring rings, 33 apart: i = 1, j = 2 gives 35 and 68, so
      // triangles 35 36 68 and 36 69 68. The highest index, 2144, fits 16 bits.
      uint16_t p = uint16_t(i * (nv + 1) + j), q = uint16_t(p + nv + 1);
      idx.insert(idx.end(), {p, uint16_t(p + 1), q, uint16_t(p + 1), uint16_t(q + 1), q});
    }
  D3DXVECTOR3 eye{0, 30, -95}, target{0, 0, 0}, up{0, 1, 0};
  D3DXMATRIX view, world;
  D3DXMatrixLookAtLH(&view, &eye, &target, &up);
  D3DXMatrixRotationYawPitchRoll(&world, 0.3f, 0.9f, 0.2f);
  // Both passes share vertices and matrices, so the additive one lands at the same depths as the
  // opaque one under it.
  for (int pass = 0; pass < 2; ++pass) {
    DrawSpec d;
    d.fvf = 0x152;
    d.type = D3DPT_TRIANGLELIST;
    d.prims = UINT(idx.size() / 3);
    d.idx = idx;
    Put(d, v);
    d.tex = pass;
    d.texgen = pass == 0;
    d.blend = pass == 1;
    d.cull = D3DCULL_NONE;
    d.world = world;
    d.view = view;
    s.draws.push_back(d);
  }
  s.proj = ProgramProjection();
  return s;
}

// The tunnel and the torus with no texture bound: what the frames cost
// without any texture filtering, on either device.
inline SceneSpec Untextured(SceneSpec s) {
  // The textures stay in the scene and are still uploaded; they are just not bound by its draws.
  for (DrawSpec& d : s.draws) d.tex = -1;
  return s;
}
inline SceneSpec UntexturedTunnelScene() { return Untextured(TunnelScene()); }
inline SceneSpec UntexturedTorusScene() { return Untextured(TorusScene()); }

}  // namespace softbench

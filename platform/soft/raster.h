// Internal data of the software rasterizer: what the front half (vertex
// processing, clipping, triangle set-up, binning; soft_backend.cpp) hands to
// the pixel kernels (raster_kernels.inc, compiled for AVX-512, AVX2 and plain
// SSE2 and chosen at run time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zd3d::soft {

// One level of a texture inside its contiguous texel copy.
struct TexLevel {
  int32_t w = 0, h = 0;
  uint32_t offset = 0;  // in texels from the start of TexCache::texels
  float wf = 0, hf = 0;
  int32_t shift = 0;  // log2(w) when w is a power of two
};

// The backend's copy of a texture: every level in one array so that a
// gather can reach any level from one base pointer. X8R8G8B8 texels are
// stored with alpha 0xFF, so the kernels never look at the format.
struct TexCache {
  uint32_t id = 0;
  uint64_t version = ~uint64_t(0);
  std::vector<uint32_t> texels;
  TexLevel level[16];
  // The same per level as columns, for looking up a level per lane.
  uint32_t colW[16] = {}, colH[16] = {}, colOff[16] = {}, colShift[16] = {}, colWf[16] = {},
           colHf[16] = {};
  int levels = 0;
  bool pow2 = false;  // every level has power-of-two sides
};

enum Filter : uint8_t { kPoint = 0, kLinear = 1 };
enum MipMode : uint8_t { kMipNone = 0, kMipPoint = 1, kMipLinear = 2 };
enum Address : uint8_t { kWrap = 0, kMirror = 1, kClamp = 2 };

// Argument of a stage operation, resolved for stage 0.
enum ArgSource : uint8_t { kArgDiffuse = 0, kArgTexture = 1, kArgFactor = 2, kArgZero = 3 };
struct Arg {
  ArgSource source = kArgDiffuse;
  bool complement = false;
  bool alphaReplicate = false;
};
// Stage operations the kernels know; everything else was mapped to one of
// these (or to kOpCurrent) when the draw was recorded.
enum Op : uint8_t {
  kOpCurrent = 0,  // pass the diffuse colour through (stage 0's CURRENT)
  kOpArg1,
  kOpArg2,
  kOpModulate,
  kOpModulate2x,
  kOpModulate4x,
  kOpAdd,
  kOpAddSigned,
  kOpAddSigned2x,
  kOpSubtract,
};

// Blend factors (the Direct3D numbering) and operations.
enum BlendOp : uint8_t { kBlendAdd = 1, kBlendSub = 2, kBlendRevSub = 3, kBlendMin = 4, kBlendMax = 5 };

// Everything one draw call's pixels depend on, fixed when it was recorded.
struct DrawRecord {
  const TexCache* tex = nullptr;  // null: no texture, or the stage never reads it
  Filter mag = kPoint, min = kPoint;
  MipMode mip = kMipNone;
  Address addrU = kWrap, addrV = kWrap;
  int baseLevel = 0;
  float lodBias = 0;
  bool needLod = false;  // more than one level could be chosen, or min != mag

  Op colorOp = kOpModulate, alphaOp = kOpArg1;
  Arg colorArg1, colorArg2, alphaArg1, alphaArg2;
  float factor[4] = {255, 255, 255, 255};  // TEXTUREFACTOR, r g b a, 0..255

  bool zTest = false;
  uint8_t zFunc = 4;
  bool zWrite = false;
  bool alphaTest = false;
  uint8_t alphaFunc = 8;
  int alphaRef = 0;
  bool blend = false;
  uint8_t srcBlend = 2, dstBlend = 1;
  uint8_t blendOp = kBlendAdd;
  uint32_t writeMask = 0xFFFFFFFFu;  // bits of the packed pixel that may change
};

// An attribute as a plane over the screen: value at pixel (x, y) is
// (a0 + dy * (y - Y0)) + dx * (x - X0), evaluated in that order in floats.
struct Plane {
  float a0 = 0, dx = 0, dy = 0;
};

struct Triangle {
  // Snapped screen positions in 1/256 pixel, reordered clockwise (y down).
  int64_t x[3], y[3];
  bool topLeft[3];  // edge k runs from vertex k to vertex k+1
  int32_t minX, minY, maxX, maxY;  // covered pixel range, inclusive-exclusive, in the viewport
  uint32_t draw;
  float X0, Y0;  // origin of the planes
  bool perspective;
  // Depth; 1/w (perspective only); colour r g b a and u v, premultiplied by
  // 1/w when perspective, in 0..255 for colour.
  Plane z, q, c[4], t[2];
  float lod;  // the level of detail when it is constant over the triangle
};

// The pixels are drawn in tiles of kTile x kTile pixels (the buffers'
// rows and columns are padded to whole tiles); a TileJob is one tile or a
// band of its rows.
constexpr int kTile = 32;

struct TileJob {
  uint32_t* color;
  uint16_t* depth;  // null without a depth buffer
  int stride;       // pixels per row of both buffers
  int x0, y0, x1, y1;
  const uint32_t* list;  // triangle indices in submission order
  uint32_t count;
  const Triangle* tris;
  const DrawRecord* draws;
  // Per 8 rows of the job, from y0: the depth code that every pixel of those
  // rows holds, or -1 when they may differ; with kDepthUnwritten added, the
  // buffer itself has not been given that value yet (a clear waiting for a
  // triangle that needs the buffer). Null: not tracked. The kernels keep it
  // up to date as they draw.
  int32_t* depthState;
};

constexpr int32_t kDepthUnwritten = 0x10000;

// The operations DepthCode clamps and truncates with, on one float; the
// kernels pass their own for a vector of floats (VectorOps, simd.h), which
// compute the same lane by lane.
struct FloatOps {
  static float Min(float a, float b) { return a < b ? a : b; }
  static float Max(float a, float b) { return a > b ? a : b; }
  static int32_t ToI(float a) { return int32_t(a); }  // truncates
};

// The 16-bit code the depth buffer holds for depth z: z * 65535 + 0.5
// rounded to float, then min(t, 65535) and max(0, t) (a NaN gives 65535),
// then truncated. Clears, depth tests and depth writes all quantise here.
template <typename Ops = FloatOps, typename F>
[[gnu::always_inline]] inline auto DepthCode(F z) {
  const F t = z * 65535.0f + 0.5f;
  return Ops::ToI(Ops::Max(F{} + 0.0f, Ops::Min(t, F{} + 65535.0f)));
}

// Writes the recorded depth of rows q of the job into the buffer if it is
// still waiting there.
inline void WriteDepthState(const TileJob& job, int q) {
  int32_t& state = job.depthState[q];
  if (state < 0 || !(state & kDepthUnwritten)) return;
  state &= 0xFFFF;
  for (int y = job.y0 + 8 * q; y < job.y0 + 8 * q + 8; ++y)
    for (int x = job.x0; x < job.x1; ++x) job.depth[size_t(y) * size_t(job.stride) + size_t(x)] = uint16_t(state);
}

namespace avx512 {
void RasterTile(const TileJob& job);
}
namespace avx2 {
void RasterTile(const TileJob& job);
}
namespace sse {
void RasterTile(const TileJob& job);
}

}  // namespace zd3d::soft

// Internal data of the software rasterizer: what the front half (vertex
// stage, clipping, triangle set-up: vertex_stage.h; binning:
// soft_backend.cpp) hands to the pixel kernels (raster_kernels.inc, compiled
// for each instruction set and chosen at run time), and the
// arithmetic both halves follow.
//
// ARITHMETIC
//
// Every value is computed in 32-bit floats, one rounded operation at a time
// in the order written below (no fused multiply-add: -ffp-contract=off), or
// in exact integers; set-up works in double where it says so. Every
// instruction set gives the same bits. Colours are stated in 0..255 units
// (combining holds them in fixed point, see Combining); D3D numbering is
// used for comparisons (1 NEVER .. 8 ALWAYS) and blend factors.
//
// Positions and coverage (vertex_stage.cpp, RasterTile). Screen positions
// are snapped to 1/256 pixel, floor(v * 256 + 0.5) in double. Pixel (i, j)
// is sampled at the point (i, j). A pixel is covered when every edge
// function, exact in 64-bit integers, is >= 0 for a top or left edge and
// > 0 for any other (the top-left rule).
//
// Attributes. Each is a Plane (below): a0 at the snapped first vertex
// (X0, Y0), dx and dy solved in double from the snapped positions and
// rounded to float once; at pixel (x, y) the value is
// (a0 + dy * (y - Y0)) + dx * (x - X0). Perspective triangles (the three
// 1/w not all equal) carry colour and u, v premultiplied by q = 1/w; the
// pixel's value is plane * (1 / qplane). The diffuse colour is each
// channel clamped to [0, 255] (max(0, min(c, 255))); with flat shading all
// three corners take the colour of the first corner of the triangle as it
// is set up (after clipping, that can be a cut point).
//
// Depth (DepthCode, below). z is the screen depth (MinZ + z/w * (MaxZ -
// MinZ), or a pre-transformed vertex's Z), interpolated without
// perspective. Its code is t = z * 65535 + 0.5, then min(t, 65535) and
// max(0, t), truncated to 16 bits; a clear's z is quantised the same way.
// The test compares the pixel's code with the stored one (new ZFUNC
// stored); the code is written when ZWRITEENABLE is on and the pixel passed
// the depth and alpha tests.
//
// Level of detail (FootprintOf and LodLog2, below; block_lod.h,
// vertex_stage.cpp). W x H is the base level (MAXMIPLEVEL, at most the last
// level). Every aligned 2x2 block of pixels, (2i, 2j) to (2i + 1, 2j + 1), has
// one footprint, which its four pixels share, from the differences ux = u(TR) -
// u(TL), vx = v(TR) - v(TL), uy = u(BL) - u(TL), vy = v(BL) - v(TL) between its
// pixels TL (2i, 2j), TR (2i + 1, 2j) and BL (2i, 2j + 1), whether the triangle
// covers them or not. In a perspective triangle u = U / Q (as under Attributes)
// and the differences are taken exactly from TL's plane values U0, Q0 (V0 for
// v) and the planes' slopes, TR's Q being Q1 = Q0 + dQ/dx and BL's Q2 = Q0 +
// dQ/dy: r = 1 / ((Q0 * Q1) * Q2), ux = (dU/dx * Q0 - U0 * dQ/dx) * (Q2 * r),
// uy = (dU/dy * Q0 - U0 * dQ/dy) * (Q1 * r), likewise for v. An affine triangle
// (Q = 1, no slopes) gets its planes' slopes from that, ux = dU/dx and so on,
// the same for every block: its footprint is found once, at set-up, from the
// slopes, by the same rule. Then, in floats: dudx = ux * W, dvdx = vx * H, dudy
// = uy * W, dvdy = vy * H; rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy +
// dvdy * dvdy; major = rx > ry ? rx : ry. Without the anisotropic filter,
// lambda = LodLog2(major) * 0.5 + LODBIAS. With it (the MIN filter ANISOTROPIC
// and MAXANISOTROPY m > 1, m at most 16): minor = rx < ry ? rx : ry, ratio =
// sqrt(major / minor), the sample count N = ceil(min(ratio, m)) when ratio > 1,
// else 1 (also for NaN); lambda = LodLog2(q) * 0.5 + LODBIAS with q = minor >
// major / (m * m) ? minor : major / (m * m), the minor axis unless the ratio
// passes m (then the major axis over m, so that the samples still cover it);
// the major axis (du, dv) is (ux, vx) when rx >= ry, else (uy, vy). LodLog2(x)
// = e + ((lo + f2 * hi) + (f2 * f2) * -0.07844067364931107) with e the exponent
// of x (its field minus 127), f its mantissa in [1, 2) minus 1, f2 = f * f, lo
// = f * 1.4368748664855957 + 0.00011457996151875705, hi = f *
// 0.3122694790363312 - 0.6708827018737793: within 1.2e-4 of log2 for normal x >
// 0; x <= 0 gives -1e30, x >= 3e38 or NaN gives 128. When only one level can be
// chosen, MIN equals MAG and the anisotropic filter is off, no lambda is used.
//
// Levels and filters (SampleLanes lane by lane; PlanOf, for SampleUniform
// and the row path, for a whole triangle: the same choice). lambda <= 0
// (or NaN): the base level, MAG filter. Otherwise the MIN filter, on:
// MIPFILTER NONE, the base level; POINT, the base level if lambda <= 0.5,
// else ceil(base + lambda + 0.5) - 1, at most the last; LINEAR (and the
// undefined values above it), d = min(base + lambda, last), levels floor(d)
// and floor(d) + 1 blended with the 8-bit weight w8 = trunc((d - floor(d))
// * 256) (one level when w8 is 0 or floor(d) is the last). Point sampling
// takes texel floor(u * W); bilinear (LINEAR and ANISOTROPIC) takes
// floor(s) and floor(s) + 1 with s = u * W - 0.5 and weight s - floor(s);
// u * W and s are first clamped to +-2^24 (NaN to 2^24); the same in v.
// Indices wrap (modulo the size), mirror, or clamp to the edge (CLAMP and
// BORDER). The anisotropic filter takes N such samples, all with the
// pixel's lambda, sample k = 0 .. N - 1 at (u + t * du, v + t * dv) with
// t = (2k + 1 - N) / (2N) (N = 1: at (u, v) itself), evenly spaced along
// the major axis and centred on the pixel, and their mean. With
// MAXANISOTROPY 1, or a MIN filter other than ANISOTROPIC, it is off: one
// sample; a MAG filter of ANISOTROPIC is bilinear.
//
// Filter arithmetic (Packed, Weight, Weight8, LerpP, SampleAniso). Texel
// channels become 16-bit values times 128 (7 fractional bits). A bilinear
// weight f in [0, 1) becomes min(trunc(f * 32768 + 0.5), 32767) (15 bits);
// the trilinear weight is w8 * 128. Each blend of two values is
// a + ((b - a) * w + 2^14) >> 15: first along u on both rows, then along
// v, then between the two levels. The anisotropic mean, per channel, is
// (sum + N div 2) div N over the N samples' values (round to nearest,
// halves up; as trunc((sum + N div 2) / N) in floats, exact for these
// integers below 2^24). The result, divided by 128 (exactly), is the
// texel colour as a float.
//
// Combining (shading.h: Stage, Output, and the alpha test in ShadeVec).
// Stage 0, the alpha test, blending and output run in 16-bit fixed point
// (below); every channel they store is within one level of the rule that
// follows, worked in floats.
//
// The rule, in 0..255 units, with k = 1/255 as a float and clamp =
// max(0, min(x, 255)). Stage 0, colour and alpha alike, per channel.
// Arguments: the diffuse colour (DIFFUSE and CURRENT), the texel, TFACTOR,
// or 0; ALPHAREPLICATE copies alpha into r, g, b, then COMPLEMENT gives
// 255 - c. SELECTARG1 a, SELECTARG2 b, MODULATE a * b * k, MODULATE2X
// clamp(a * b * k * 2), MODULATE4X clamp(a * b * k * 4), ADD clamp(a + b),
// ADDSIGNED clamp(a + b - 127.5), ADDSIGNED2X clamp((a + b - 127.5) * 2),
// SUBTRACT clamp(a - b); DISABLE and what is not offered pass the diffuse
// value. Alpha test: trunc(clamp(alpha) + 0.5) ALPHAFUNC (ALPHAREF & 0xFF).
// Blending: src the stage's channel clamped, dst the target's 8-bit
// channel, as the stage's alpha; factors ZERO 0, ONE 1, SRCCOLOR src * k,
// INVSRCCOLOR 1 - src * k, SRCALPHA as * k, INVSRCALPHA 1 - as * k,
// DESTALPHA 1 and INVDESTALPHA 0 (the target stores no alpha), DESTCOLOR
// dst * k, INVDESTCOLOR 1 - dst * k, SRCALPHASAT 0, BOTHSRCALPHA and
// BOTHINVSRCALPHA as SRCALPHA / INVSRCALPHA with the destination factor
// the other one, anything else 1; ADD src * fs + dst * fd, SUBTRACT src *
// fs - dst * fd, REVSUBTRACT dst * fd - src * fs, MIN and MAX of src and
// dst; then clamp. Output: each channel (with blending, the blend's
// result) clamped, then trunc(c + 0.5); alpha is stored as 0xFF; channels
// that COLORWRITEENABLE leaves off keep the target's bits.
//
// The fixed point (Unorm). A channel c is held as v = c * 257 in 16 bits,
// a fraction of full scale: 65535 is 255 and an 8-bit level n is n * 257
// exactly. Into it go: the diffuse channel, clamped, as trunc(c * 257 +
// 0.5) in floats; the filtered texel T = t * 128 as 2 * T + (T >> 7)
// (below t * 257 by less than 1); TFACTOR's and the target's bytes n as
// n * 257. With m(a, b) = (a * b) >> 16 and + and - held to 0..65535 at
// each step: COMPLEMENT 65535 - v, ALPHAREPLICATE copies alpha; SELECTARG1
// a, SELECTARG2 b, MODULATE p = m(a, b), MODULATE2X p + p, MODULATE4X
// (p + p) + (p + p), ADD a + b, ADDSIGNED q = (max(a - 32767, 0) + b) -
// max(32767 - a, 0), which is a + b - 32767 clamped, ADDSIGNED2X q + q,
// SUBTRACT a - b. The level of v is L(v) = round(v / 257) (no ties: 257 is
// odd), computed as ((min(v + 128, 65535) * 0xFF01) >> 16) >> 8. Alpha
// test: L(alpha) ALPHAFUNC (ALPHAREF & 0xFF). Blending: each side is its
// channels v times its factor: 0 for ZERO, INVDESTALPHA and SRCALPHASAT,
// v itself for ONE, DESTALPHA and anything else, otherwise m(v, f) with f
// = src, 65535 - src, as, 65535 - as, dst or 65535 - dst as the rule
// names them; ADD, SUBTRACT and REVSUBTRACT combine the two sides, MIN and
// MAX take src and dst, all held to 0..65535 (ONE, ONE, ADD is worked as
// min(L(src) + n, 255) on the target's bytes n, the same value). Output: L
// of each channel.
//
// Why within one level: every input is within 1 of c * 257 (under 1/257 of
// a level), each m loses less than 2 and 32767 stands for 32767.5; the
// stage at most quadruples an error (MODULATE4X) and blending at most
// doubles it (SRCCOLOR on both sides), so before L the value is within 32
// of 257 times the rule's unrounded one, an eighth of a level; L and
// trunc(c + 0.5) each round to the nearest level. Inputs rounded to 8 bits
// would not do: MODULATE4X would turn their half a level into two.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::d3d8::soft {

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
  bool needLod = false;  // more than one level could be chosen, min != mag, or anisotropy
  int aniso = 1;  // most samples of the anisotropic filter (1: off)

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
  // The footprint when it is constant over the triangle (affine ones):
  // lambda, and for the anisotropic filter the samples and the major axis.
  float lod;
  int32_t samples;
  float axisU, axisV;
};

// The pixels are drawn in tiles of kTile x kTile pixels (the buffers'
// rows and columns are padded to whole tiles); a TileJob is one tile or a
// band of its rows. Each triangle costs its coverage set-up once per tile
// it touches, and one split across tiles fills its vectors less, so larger
// tiles draw faster on one thread; beyond 64, a 640x480 frame has too few
// tiles to keep eight threads busy.
constexpr int kTile = 64;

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

// The operations DepthCode, LodLog2 and FootprintOf work with, on one
// float; the kernels pass their own for a vector of floats (VectorOps,
// simd.h), which compute the same lane by lane.
struct FloatOps {
  using I = int32_t;
  static float Min(float a, float b) { return a < b ? a : b; }
  static float Max(float a, float b) { return a > b ? a : b; }
  static int32_t ToI(float a) { return int32_t(a); }  // truncates
  static float ToF(int32_t a) { return float(a); }
  static float Sqrt(float a) { return std::sqrt(a); }
  static float Ceil(float a) { return std::ceil(a); }  // for |a| < 2^31
};

// The 16-bit code the depth buffer holds for depth z: z * 65535 + 0.5
// rounded to float, then min(t, 65535) and max(0, t) (a NaN gives 65535),
// then truncated. Clears, depth tests and depth writes all quantise here.
template <typename Ops = FloatOps, typename F>
[[gnu::always_inline]] inline auto DepthCode(F z) {
  const F t = z * 65535.0f + 0.5f;
  return Ops::ToI(Ops::Max(F{} + 0.0f, Ops::Min(t, F{} + 65535.0f)));
}

// log2 for the level of detail, the same float operations for one float
// and for a vector: the exponent plus a quartic in f = m - 1 for the
// mantissa m in [1, 2) (fitted at Chebyshev points), within 1.2e-4 of
// log2 for positive normal x, far below the 1/256 of a level that the
// trilinear weight keeps. Zero or less (no change of the coordinates)
// gives -1e30, i.e. magnification; 3e38 and above, and NaN, give 128.
template <typename Ops = FloatOps, typename F>
[[gnu::always_inline]] inline F LodLog2(F x) {
  using I = typename Ops::I;
  I bits;
  std::memcpy(&bits, &x, sizeof bits);
  const I e = ((bits >> 23) & 255) - 127;
  const I mb = (bits & 0x007FFFFF) | 0x3F800000;
  F f;
  std::memcpy(&f, &mb, sizeof f);
  f = f - 1.0f;
  // In pairs rather than Horner's scheme, for a shorter chain.
  const F f2 = f * f;
  const F lo = f * 1.4368748664855957f + 0.00011457996151875705f;
  const F hi = f * 0.3122694790363312f - 0.6708827018737793f;
  F r = Ops::ToF(e) + ((lo + f2 * hi) + (f2 * f2) * -0.07844067364931107f);
  r = x > 0.0f ? r : F{} - 1e30f;
  return x < 3.0e38f ? r : F{} + 128.0f;
}

// What the filter needs to know of a pixel's footprint on the texture.
template <typename F, typename I>
struct Footprint {
  F lambda;
  I samples;           // of the anisotropic filter; 1 without it
  F axisU, axisV;      // its major axis, in texture coordinates per pixel
};

// The footprint from the differences of u and v across a 2x2 block (x:
// top-left to top-right pixel, y: top-left to bottom-left), for a base
// level of w x h texels, the bias and at most `aniso` samples: the rule
// stated above, under "Level of detail", for a triangle (set-up) and for
// a vector of blocks (the kernels).
template <typename Ops = FloatOps, typename F>
[[gnu::always_inline]] inline Footprint<F, typename Ops::I> FootprintOf(F ux, F vx, F uy, F vy, float w, float h,
                                                                        float bias, int aniso) {
  using I = typename Ops::I;
  const F dudx = ux * w, dvdx = vx * h, dudy = uy * w, dvdy = vy * h;
  const F rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
  const F major = Ops::Max(rx, ry);
  if (aniso <= 1) return {LodLog2<Ops>(major) * 0.5f + bias, I{} + 1, F{}, F{}};
  const F minor = Ops::Min(rx, ry);
  const float most = float(aniso);
  const F ratio = Ops::Sqrt(major / minor);
  const F n = ratio > 1.0f ? Ops::Ceil(Ops::Min(ratio, F{} + most)) : F{} + 1.0f;
  const F lambda = LodLog2<Ops>(Ops::Max(minor, major / (most * most))) * 0.5f + bias;
  const auto xMajor = rx >= ry;
  return {lambda, Ops::ToI(n), xMajor ? ux : uy, xMajor ? vx : vy};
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
namespace sse4 {
void RasterTile(const TileJob& job);
}
namespace base {
void RasterTile(const TileJob& job);
}
namespace plain {
void RasterTile(const TileJob& job);
}

}  // namespace platform::d3d8::soft

// Shading in the pixel kernels: one vector of pixels of a triangle, from
// its planes to the buffers (ShadeVec: depth test, diffuse colour, texel,
// stage 0, alpha test, blending, colour write mask, depth write), with the
// pieces it is made of, and the draw states that kernels are also built for
// with the state fixed at compile time (Fixed). The rules are stated in
// raster.h, under "Depth" and "Colour"; this is where they are written.
#pragma once

#ifndef ZSOFT_NS
#error "shading.h is part of the pixel kernels: included by raster_kernels.inc, which defines ZSOFT_NS"
#endif

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/soft/raster.h"
#include "platform/soft/sampling.h"
#include "platform/soft/simd.h"

namespace zd3d::soft::ZSOFT_NS {
namespace {

// The stage and blending (ZSOFT_SHADE) are inlined into every kernel too,
// except in light builds, which only call them (see ZSOFT_SAMPLE in
// sampling.h): the baseline build keeps them inlined so that its row path
// kernels for the program's presets are specialised as in the others.
#if ZSOFT_LIGHT
#define ZSOFT_SHADE [[gnu::noinline]]
#else
#define ZSOFT_SHADE [[gnu::always_inline]] inline
#endif

// ---------------------------------------------------------------------------
// Stage 0 and blending.

[[gnu::always_inline]] inline vf Clamp255(vf x) { return Max(Splat(0.0f), Min(x, Splat(255.0f))); }

[[gnu::always_inline]] inline Color ArgValue(const Arg& a, const Color& diffuse, const Color& tex, const float* factor) {
  Color c;
  switch (a.source) {
    case kArgTexture: c = tex; break;
    case kArgFactor: c = Color{Splat(factor[0]), Splat(factor[1]), Splat(factor[2]), Splat(factor[3])}; break;
    case kArgZero: c = Color{Splat(0), Splat(0), Splat(0), Splat(0)}; break;
    case kArgDiffuse:
    default: c = diffuse; break;
  }
  if (a.alphaReplicate) c.r = c.g = c.b = c.a;
  if (a.complement) c = Color{255.0f - c.r, 255.0f - c.g, 255.0f - c.b, 255.0f - c.a};
  return c;
}

[[gnu::always_inline]] inline vf ApplyOp(Op op, vf a, vf b, vf current) {
  const float k = 1.0f / 255.0f;
  switch (op) {
    case kOpArg1: return a;
    case kOpArg2: return b;
    case kOpModulate: return a * b * k;
    case kOpModulate2x: return Clamp255(a * b * k * 2.0f);
    case kOpModulate4x: return Clamp255(a * b * k * 4.0f);
    case kOpAdd: return Clamp255(a + b);
    case kOpAddSigned: return Clamp255(a + b - 127.5f);
    case kOpAddSigned2x: return Clamp255((a + b - 127.5f) * 2.0f);
    case kOpSubtract: return Clamp255(a - b);
    case kOpCurrent:
    default: return current;
  }
}

[[gnu::always_inline]] inline vf Factor(uint8_t f, const Color& s, vf dstChannel, vf srcChannel, vf as, bool dest) {
  const float k = 1.0f / 255.0f;
  switch (f) {
    case 1: return Splat(0.0f);                    // ZERO
    case 2: return Splat(1.0f);                    // ONE
    case 3: return srcChannel * k;                 // SRCCOLOR
    case 4: return 1.0f - srcChannel * k;          // INVSRCCOLOR
    case 5: return as * k;                         // SRCALPHA
    case 6: return 1.0f - as * k;                  // INVSRCALPHA
    case 7: return Splat(1.0f);                    // DESTALPHA: X8 target reads 1
    case 8: return Splat(0.0f);                    // INVDESTALPHA
    case 9: return dstChannel * k;                 // DESTCOLOR
    case 10: return 1.0f - dstChannel * k;         // INVDESTCOLOR
    case 11: return Splat(0.0f);                   // SRCALPHASAT: min(As, 1 - Ad) = 0
    case 12: return dest ? 1.0f - as * k : as * k;  // BOTHSRCALPHA
    case 13: return dest ? as * k : 1.0f - as * k;  // BOTHINVSRCALPHA
    default: (void)s; return Splat(1.0f);
  }
}

[[gnu::always_inline]] inline vf BlendChannel(const DrawRecord& d, const Color& s, vf src, vf dst) {
  uint8_t sf = d.srcBlend, df = d.dstBlend;
  // BOTH* source factors override the destination factor.
  if (sf == 12 || sf == 13) df = sf;
  vf fs = Factor(sf, s, dst, src, s.a, false);
  vf fd = Factor(df, s, dst, src, s.a, true);
  vf r;
  switch (d.blendOp) {
    case kBlendSub: r = src * fs - dst * fd; break;
    case kBlendRevSub: r = dst * fd - src * fs; break;
    case kBlendMin: r = Min(src, dst); break;
    case kBlendMax: r = Max(src, dst); break;
    case kBlendAdd:
    default: r = src * fs + dst * fd; break;
  }
  return Clamp255(r);
}

[[gnu::always_inline]] inline vi Compare(uint8_t func, vi a, vi b) {
  switch (func) {
    case 1: return SplatI(0);
    case 2: return a < b;
    case 3: return a == b;
    case 4: return a <= b;
    case 5: return a > b;
    case 6: return a != b;
    case 7: return a >= b;
    default: return SplatI(-1);
  }
}

// The stage's colour and alpha from the diffuse colour and the texel.
ZSOFT_SHADE Color Stage(const DrawRecord& d, const Color& diffuse, const Color& texel) {
  Color a1 = ArgValue(d.colorArg1, diffuse, texel, d.factor);
  Color a2 = ArgValue(d.colorArg2, diffuse, texel, d.factor);
  Color out;
  out.r = ApplyOp(d.colorOp, a1.r, a2.r, diffuse.r);
  out.g = ApplyOp(d.colorOp, a1.g, a2.g, diffuse.g);
  out.b = ApplyOp(d.colorOp, a1.b, a2.b, diffuse.b);
  if (d.alphaOp == d.colorOp && d.alphaArg1.source == d.colorArg1.source &&
      d.alphaArg2.source == d.colorArg2.source && !d.alphaArg1.complement &&
      !d.alphaArg2.complement && !d.colorArg1.complement && !d.colorArg2.complement) {
    out.a = ApplyOp(d.alphaOp, a1.a, a2.a, diffuse.a);
  } else {
    Color b1 = ArgValue(d.alphaArg1, diffuse, texel, d.factor);
    Color b2 = ArgValue(d.alphaArg2, diffuse, texel, d.factor);
    out.a = ApplyOp(d.alphaOp, b1.a, b2.a, diffuse.a);
  }
  return out;
}

// The packed pixels that the stage's output `out` gives over the target's
// pixels `old`: blended, rounded and masked by the colour write mask.
ZSOFT_SHADE vi Output(const DrawRecord& d, Color out, vi old) {
  if (d.blend) {
    Color dst = Unpack(old);
    vf r = BlendChannel(d, out, Clamp255(out.r), dst.r);
    vf g = BlendChannel(d, out, Clamp255(out.g), dst.g);
    vf b = BlendChannel(d, out, Clamp255(out.b), dst.b);
    out.r = r, out.g = g, out.b = b;
  }
  // Blending leaves the channels clamped already (clamping again would
  // change nothing).
  auto level = [&](vf c) { return ToI((d.blend ? c : Clamp255(c)) + 0.5f); };
  vi px = SplatI(int32_t(0xFF000000u)) | (level(out.r) << 16) | (level(out.g) << 8) | level(out.b);
  if (d.writeMask != 0xFFFFFFFFu) {
    const vi wm = SplatI(int32_t(d.writeMask));
    px = (px & wm) | (old & ~wm);
  }
  return px;
}

// ---------------------------------------------------------------------------
// A vector of pixels: its planes, its place in the buffers, its shading.

// A plane along the row(s) of the pixels in hand: a0 + dy * (y - Y0) per
// lane (one value for a span, one per lane for packed pixels), then
// + dx * (x - X0).
struct RowPlane {
  vf row;
  float dx;
};
[[gnu::always_inline]] inline RowPlane Row(const Plane& p, float fy) { return RowPlane{Splat(p.a0 + p.dy * fy), p.dx}; }
[[gnu::always_inline]] inline RowPlane Row(const Plane& p, vf fy) { return RowPlane{p.a0 + p.dy * fy, p.dx}; }
[[gnu::always_inline]] inline vf Eval(const RowPlane& p, vf fx) { return p.row + p.dx * fx; }

// The planes of a triangle at the rows in hand.
struct Rows {
  RowPlane z, q, c[4], t[2];
};
template <typename F>
[[gnu::always_inline]] inline Rows RowsOf(const Triangle& tr, F fy) {
  return Rows{Row(tr.z, fy), Row(tr.q, fy), {Row(tr.c[0], fy), Row(tr.c[1], fy), Row(tr.c[2], fy), Row(tr.c[3], fy)},
              {Row(tr.t[0], fy), Row(tr.t[1], fy)}};
}

// Pixels of a span: kLanes consecutive pixels of one row, inside the tile.
struct SpanMem {
  uint32_t* c;
  uint16_t* z;
  [[gnu::always_inline]] vi LoadC() const {
    vi v;
    std::memcpy(&v, c, sizeof v);
    return v;
  }
  [[gnu::always_inline]] void StoreC(vi v) const { std::memcpy(c, &v, sizeof v); }
  [[gnu::always_inline]] vi LoadZ() const {
    vh h;
    std::memcpy(&h, z, sizeof h);
    return __builtin_convertvector(h, vi);
  }
  [[gnu::always_inline]] void StoreZ(vi v) const {
    vh h = __builtin_convertvector(v, vh);
    std::memcpy(z, &h, sizeof h);
  }
};


// Pixels anywhere in the tile, one per lane: lane n at element offset[n] of
// both buffers. Only the lanes in `valid` are written (their pixels are
// distinct); every lane's offset is a pixel of the tile. Depths are read as
// the aligned pair that holds them, so no read passes the buffer's end.
struct LaneMem {
  uint32_t* c;
  uint16_t* z;
  vi offset;
  uint32_t valid;
  [[gnu::always_inline]] vi LoadC() const { return Gather(c, offset); }
  [[gnu::always_inline]] void StoreC(vi v) const {
#if ZSOFT_512
    _mm512_mask_i32scatter_epi32(c, __mmask16(valid), (__m512i)offset, (__m512i)v, 4);
#else
    for (uint32_t m = valid; m; m &= m - 1) {
      const int i = __builtin_ctz(m);
      c[offset[i]] = uint32_t(v[i]);
    }
#endif
  }
  [[gnu::always_inline]] vi LoadZ() const {
    const vi pair = Gather(reinterpret_cast<const uint32_t*>(z), offset >> 1);
    return (pair >> ((offset & 1) << 4)) & 0xFFFF;
  }
  [[gnu::always_inline]] void StoreZ(vi v) const {
    for (uint32_t m = valid; m; m &= m - 1) {
      const int i = __builtin_ctz(m);
      z[offset[i]] = uint16_t(v[i]);
    }
  }
};

// Draw states the kernels are also built for with the state fixed at compile
// time, so that the per-pixel switches fold away (the operations are the
// same as in the general build). Which combinations are built is decided in
// KernelsFor below.
enum StageKind : int {
  kStageAny = 0,
  kStageModulate,   // colour TEXTURE x DIFFUSE, alpha the diffuse alpha
  kStageTexture,    // colour and alpha SELECTARG1 TEXTURE
  kStageDiffuse,    // colour and alpha the diffuse ones (no texture read)
};
enum BlendKind : int {
  kBlendAny = 0,
  kBlendOff,
  kBlendOneOne,     // ONE, ONE, ADD
  kBlendSrcAlpha,   // SRCALPHA, INVSRCALPHA, ADD
};

inline bool PlainArg(const Arg& a, ArgSource s) {
  return a.source == s && !a.complement && !a.alphaReplicate;
}

inline int StageOf(const DrawRecord& d) {
  if (d.colorOp == kOpModulate && d.alphaOp == kOpCurrent && PlainArg(d.colorArg1, kArgTexture) &&
      PlainArg(d.colorArg2, kArgDiffuse))
    return kStageModulate;
  if (d.colorOp == kOpArg1 && d.alphaOp == kOpArg1 && PlainArg(d.colorArg1, kArgTexture) &&
      PlainArg(d.alphaArg1, kArgTexture))
    return kStageTexture;
  if (d.colorOp == kOpCurrent && d.alphaOp == kOpCurrent) return kStageDiffuse;
  return kStageAny;
}

inline int BlendOf(const DrawRecord& d) {
  if (!d.blend) return kBlendOff;
  if (d.blendOp != kBlendAdd) return kBlendAny;
  if (d.srcBlend == 2 && d.dstBlend == 2) return kBlendOneOne;
  if (d.srcBlend == 5 && d.dstBlend == 6) return kBlendSrcAlpha;
  return kBlendAny;
}

inline bool WrapLinearOf(const DrawRecord& d) {
  return d.tex && d.tex->pow2 && d.addrU == kWrap && d.addrV == kWrap && d.mag == kLinear &&
         d.min == kLinear;
}

// The draw record with the states a build fixes replaced by constants.
template <int kStage, int kBlend, bool kWL>
[[gnu::always_inline]] inline DrawRecord Fixed(const DrawRecord& dr) {
  DrawRecord d = dr;
  if constexpr (kStage == kStageModulate) {
    d.colorOp = kOpModulate, d.alphaOp = kOpCurrent;
    d.colorArg1 = Arg{kArgTexture, false, false}, d.colorArg2 = Arg{kArgDiffuse, false, false};
  } else if constexpr (kStage == kStageTexture) {
    d.colorOp = kOpArg1, d.alphaOp = kOpArg1;
    d.colorArg1 = d.alphaArg1 = Arg{kArgTexture, false, false};
  } else if constexpr (kStage == kStageDiffuse) {
    d.colorOp = d.alphaOp = kOpCurrent;
  }
  if constexpr (kBlend == kBlendOff) {
    d.blend = false;
  } else if constexpr (kBlend == kBlendOneOne) {
    d.blend = true, d.blendOp = kBlendAdd, d.srcBlend = 2, d.dstBlend = 2;
  } else if constexpr (kBlend == kBlendSrcAlpha) {
    d.blend = true, d.blendOp = kBlendAdd, d.srcBlend = 5, d.dstBlend = 6;
  }
  if constexpr (kWL) d.addrU = d.addrV = kWrap, d.mag = d.min = kLinear;
  return d;
}

// One vector of pixels: fx = x - X0 per lane, `mask` the covered lanes.
// `texFn`, when given, returns the filtered texels of these pixels (the row
// path of raster_rows.h); otherwise they are sampled here. `flat`, when
// given, is the diffuse colour of a triangle whose colour planes have no
// slope (the value every pixel would compute, up to the sign of a zero).
template <bool kPersp, bool kTex, bool kWL, typename Mem, typename TexFn = std::nullptr_t>
[[gnu::always_inline]] inline void ShadeVec(const Triangle& tr, const DrawRecord& d, const Rows& rows, vf fx, vi mask,
                                            bool depthOn, const Mem& mem, const TexFn& texFn = nullptr,
                                            const Color* flat = nullptr) {
  const RowPlane& pz = rows.z;
  const RowPlane& pq = rows.q;
  const RowPlane* pc = rows.c;
  const RowPlane* pt = rows.t;
  {
    vi zcode{}, zold{};
    if (depthOn) {
      zcode = DepthCode<VectorOps>(Eval(pz, fx));
      zold = mem.LoadZ();
      if (d.zTest) mask &= Compare(d.zFunc, zcode, zold);
      if (!Any(mask)) return;
    }

    vf inv{};
    if constexpr (kPersp) inv = 1.0f / Eval(pq, fx);
    auto attr = [&](const RowPlane& p) {
      if constexpr (kPersp)
        return Eval(p, fx) * inv;
      else
        return Eval(p, fx);
    };
    Color diffuse = flat ? *flat
                         : Color{Clamp255(attr(pc[0])), Clamp255(attr(pc[1])), Clamp255(attr(pc[2])),
                                 Clamp255(attr(pc[3]))};

    Color texel = diffuse;
    if constexpr (!std::is_same_v<TexFn, std::nullptr_t>) {
      texel = ToColor(texFn());
    } else if constexpr (kTex) {
      texel = ToColor(SampleAt<kPersp, kWL>(tr, d, attr(pt[0]), attr(pt[1]), inv, mask));
    }

    Color out = Stage(d, diffuse, texel);
    if (d.alphaTest) {
      vi ab = ToI(Clamp255(out.a) + 0.5f);
      mask &= Compare(d.alphaFunc, ab, SplatI(d.alphaRef));
      if (!Any(mask)) return;
    }

    const vi old = mem.LoadC();
    const vi px = mask ? Output(d, out, old) : old;
    mem.StoreC(px);
    if (depthOn && d.zWrite) mem.StoreZ(mask ? zcode : zold);
  }
}

}  // namespace
}  // namespace zd3d::soft::ZSOFT_NS

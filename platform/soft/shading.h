// Shading in the pixel kernels: one vector of pixels of a triangle, from
// its planes to the buffers (ShadeVec: depth test, diffuse colour, texel,
// stage 0, alpha test, blending, colour write mask, depth write), with the
// pieces it is made of, and the draw states that kernels are also built for
// with the state fixed at compile time (Fixed). The rules are stated in
// raster.h, under "Depth" and "Combining"; this is where they are written.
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

namespace platform::d3d8::soft::ZSOFT_NS {
namespace {

// The stage and blending (ZSOFT_SHADE) are inlined into every kernel too,
// except in light builds, which only call them (see ZSOFT_SAMPLE in
// sampling.h).
#if ZSOFT_LIGHT
#define ZSOFT_SHADE [[gnu::noinline]]
#else
#define ZSOFT_SHADE [[gnu::always_inline]] inline
#endif

// ---------------------------------------------------------------------------
// Stage 0, the alpha test, blending and output, in fixed point (raster.h,
// "Combining").

[[gnu::always_inline]] inline vf Clamp255(vf x) { return Max(Splat(0.0f), Min(x, Splat(255.0f))); }

// A vector of pixels' channels as 16-bit fractions of full scale: channel c
// (0..255 units) is held as c * 257, so 65535 is 255 and an 8-bit level is
// exact. Two channels share a 32-bit lane as in Packed: red and blue in rb,
// alpha and green in ag, the first of each pair in the high half.
struct Unorm {
  vu rb, ag;
};

// The diffuse colour, each channel already clamped to [0, 255]: trunc(c *
// 257 + 0.5).
[[gnu::always_inline]] inline Unorm ToUnorm(const Color& c) {
  auto q = [](vf x) { return ToI(x * 257.0f + 0.5f); };
  return Unorm{(vu)((q(c.r) << 16) | q(c.b)), (vu)((q(c.a) << 16) | q(c.g))};
}

// A filtered texel (t * 128): (t * 128) * 2 + (t * 128) >> 7, below t * 257
// by less than one (255 gives 65535).
[[gnu::always_inline]] inline vu TexelHalf(vs p) { return ((vu)p << 1) + ((vu)p >> 7); }
[[gnu::always_inline]] inline Unorm ToUnorm(const Packed& p) { return Unorm{TexelHalf(p.rb), TexelHalf(p.ag)}; }

// The target's packed pixels: each 8-bit level c as c * 257, exactly.
[[gnu::always_inline]] inline Unorm TargetUnorm(vi px) {
  const vi rb = px & 0x00FF00FF, ag = (px >> 8) & 0x00FF00FF;
  return Unorm{(vu)(rb | (rb << 8)), (vu)(ag | (ag << 8))};
}

// The 8-bit level of each half: round(v / 257), which is
// ((min(v + 128, 65535) * 0xFF01) >> 16) >> 8 for every v (a half cannot
// occur: 257 is odd).
[[gnu::always_inline]] inline vu Level(vu v) { return MulHi(AddSat(v, vu{} + 128), vu{} + 0xFF01) >> 8; }

// The packed pixels of channels c: L of each, alpha 0xFF.
// MulHi's result in Level is L(v) * 256 plus less than 256, so green's
// level is taken where the pixel wants it, without the shift.
[[gnu::always_inline]] inline vi PackLevels(const Unorm& c) {
  const vu half = vu{} + 128, k = vu{} + 0xFF01;
  const vi rb = (vi)(MulHi(AddSat(c.rb, half), k) >> 8), g = (vi)MulHi(AddSat(c.ag, half), k) & 0xFF00;
  return rb | g | int32_t(0xFF000000u);
}

// The alpha (high half of ag) in both halves of each lane.
[[gnu::always_inline]] inline vu AlphaBoth(vu ag) {
  const vi a = (vi)ag & int32_t(0xFFFF0000u);
  return (vu)(a | ((a >> 16) & 0xFFFF));
}

// a + b - 127.5 (32767.5 here, taken as 32767) held to 0..65535, without
// leaving 16 bits: (max(a - H, 0) + b, at most 65535) - max(H - a, 0),
// at least 0.
[[gnu::always_inline]] inline vu AddSigned(vu a, vu b) {
  const vu h = vu{} + 32767;
  return SubSat(AddSat(SubSat(a, h), b), SubSat(h, a));
}

[[gnu::always_inline]] inline Unorm ArgValue(const Arg& a, const Unorm& diffuse, const Unorm& tex, const float* factor) {
  Unorm c;
  switch (a.source) {
    case kArgTexture: c = tex; break;
    case kArgFactor: {
      const Color f{Splat(factor[0]), Splat(factor[1]), Splat(factor[2]), Splat(factor[3])};
      c = ToUnorm(f);
      break;
    }
    case kArgZero: c = Unorm{vu{}, vu{}}; break;
    case kArgDiffuse:
    default: c = diffuse; break;
  }
  if (a.alphaReplicate) c.rb = c.ag = AlphaBoth(c.ag);
  if (a.complement) c = Unorm{~c.rb, ~c.ag};  // 255 - c is 65535 - v
  return c;
}

[[gnu::always_inline]] inline vu ApplyOp(Op op, vu a, vu b, vu current) {
  switch (op) {
    case kOpArg1: return a;
    case kOpArg2: return b;
    case kOpModulate: return MulHi(a, b);
    case kOpModulate2x: {
      const vu p = MulHi(a, b);
      return AddSat(p, p);
    }
    case kOpModulate4x: {
      vu p = MulHi(a, b);
      p = AddSat(p, p);
      return AddSat(p, p);
    }
    case kOpAdd: return AddSat(a, b);
    case kOpAddSigned: return AddSigned(a, b);
    case kOpAddSigned2x: {
      const vu s = AddSigned(a, b);  // clamping first changes nothing: 2 * 65535 saturates too
      return AddSat(s, s);
    }
    case kOpSubtract: return SubSat(a, b);
    case kOpCurrent:
    default: return current;
  }
}

// Channels v times blend factor f: 0, v itself, or MulHi(v, factor).
// `src`, `dst` and `as` are the source and target channels and the source
// alpha; `dest` tells the BOTH factors which side they are on.
[[gnu::always_inline]] inline vu Term(uint8_t f, vu v, vu src, vu dst, vu as, bool dest) {
  switch (f) {
    case 1: return vu{};                           // ZERO
    case 2: return v;                              // ONE
    case 3: return MulHi(v, src);                  // SRCCOLOR
    case 4: return MulHi(v, ~src);                 // INVSRCCOLOR
    case 5: return MulHi(v, as);                   // SRCALPHA
    case 6: return MulHi(v, ~as);                  // INVSRCALPHA
    case 7: return v;                              // DESTALPHA: X8 target reads 1
    case 8: return vu{};                           // INVDESTALPHA
    case 9: return MulHi(v, dst);                  // DESTCOLOR
    case 10: return MulHi(v, ~dst);                // INVDESTCOLOR
    case 11: return vu{};                          // SRCALPHASAT: min(As, 1 - Ad) = 0
    case 12: return MulHi(v, dest ? ~as : as);     // BOTHSRCALPHA
    case 13: return MulHi(v, dest ? as : ~as);     // BOTHINVSRCALPHA
    default: return v;
  }
}

[[gnu::always_inline]] inline vu BlendChannels(const DrawRecord& d, vu src, vu dst, vu as) {
  uint8_t sf = d.srcBlend, df = d.dstBlend;
  // BOTH* source factors override the destination factor.
  if (sf == 12 || sf == 13) df = sf;
  switch (d.blendOp) {
    case kBlendSub: return SubSat(Term(sf, src, src, dst, as, false), Term(df, dst, src, dst, as, true));
    case kBlendRevSub: return SubSat(Term(df, dst, src, dst, as, true), Term(sf, src, src, dst, as, false));
    case kBlendMin: return MinU(src, dst);
    case kBlendMax: return MaxU(src, dst);
    case kBlendAdd:
    default: return AddSat(Term(sf, src, src, dst, as, false), Term(df, dst, src, dst, as, true));
  }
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
ZSOFT_SHADE Unorm Stage(const DrawRecord& d, const Unorm& diffuse, const Unorm& texel) {
  const Unorm a1 = ArgValue(d.colorArg1, diffuse, texel, d.factor);
  const Unorm a2 = ArgValue(d.colorArg2, diffuse, texel, d.factor);
  Unorm out{ApplyOp(d.colorOp, a1.rb, a2.rb, diffuse.rb), ApplyOp(d.colorOp, a1.ag, a2.ag, diffuse.ag)};
  // The colour operation's alpha half is the stage's alpha when the alpha
  // operation is the same on the same arguments (replicating alpha leaves
  // alpha as it is); otherwise alpha is worked out on its own.
  auto same = [](const Arg& x, const Arg& y) { return x.source == y.source && x.complement == y.complement; };
  if (!(d.alphaOp == d.colorOp && same(d.alphaArg1, d.colorArg1) && same(d.alphaArg2, d.colorArg2))) {
    const Unorm b1 = ArgValue(d.alphaArg1, diffuse, texel, d.factor);
    const Unorm b2 = ArgValue(d.alphaArg2, diffuse, texel, d.factor);
    const vi a = (vi)ApplyOp(d.alphaOp, b1.ag, b2.ag, diffuse.ag);
    out.ag = (vu)(((vi)out.ag & 0xFFFF) | (a & int32_t(0xFFFF0000u)));
  }
  return out;
}

// The packed pixels that the stage's output `out` gives over the target's
// pixels `old`: blended, rounded and masked by the colour write mask.
ZSOFT_SHADE vi Output(const DrawRecord& d, Unorm out, vi old) {
  vi px;
  if (d.blend && d.srcBlend == 2 && d.dstBlend == 2 && d.blendOp == kBlendAdd) {
    // ONE, ONE, ADD: for a target level n, L(min(v + 257 n, 65535)) is
    // min(L(v) + n, 255), so the source's levels are added to the target's
    // bytes, each held to 255 (alpha stays 0xFF): the same pixels.
    px = AddSatBytes(PackLevels(out), old);
  } else {
    if (d.blend) {
      const Unorm dst = TargetUnorm(old);
      const vu as = AlphaBoth(out.ag);
      out = Unorm{BlendChannels(d, out.rb, dst.rb, as), BlendChannels(d, out.ag, dst.ag, as)};
    }
    px = PackLevels(out);
  }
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
// Stores write the whole vector.
struct SpanMem {
  static constexpr bool kLaneStores = false;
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
// both buffers; every lane's offset is a pixel of the tile. Stores write
// only the lanes that are in `valid` (their pixels are distinct) and set in
// `which`: the others keep what the buffers hold. Depths are read as the
// aligned pair that holds them, so no read passes the buffer's end.
struct LaneMem {
  static constexpr bool kLaneStores = true;
  uint32_t* c;
  uint16_t* z;
  vi offset;
  uint32_t valid;
  [[gnu::always_inline]] vi LoadC() const { return Gather(c, offset); }
  [[gnu::always_inline]] void StoreC(vi v, vi which) const {
#if ZSOFT_512
    _mm512_mask_i32scatter_epi32(c, __mmask16(valid & LaneBits(which)), (__m512i)offset, (__m512i)v, 4);
#else
    for (uint32_t m = valid & LaneBits(which); m; m &= m - 1) {
      const int i = __builtin_ctz(m);
      c[offset[i]] = uint32_t(v[i]);
    }
#endif
  }
  [[gnu::always_inline]] vi LoadZ() const {
    const vi pair = Gather(reinterpret_cast<const uint32_t*>(z), offset >> 1);
    return (pair >> ((offset & 1) << 4)) & 0xFFFF;
  }
  [[gnu::always_inline]] void StoreZ(vi v, vi which) const {
    for (uint32_t m = valid & LaneBits(which); m; m &= m - 1) {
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
                                            const Unorm* flat = nullptr) {
  const RowPlane& pz = rows.z;
  const RowPlane& pq = rows.q;
  const RowPlane* pc = rows.c;
  const RowPlane* pt = rows.t;
  {
    vi zcode{}, zold{};
    if (depthOn) {
      zcode = DepthCode<VectorOps>(Eval(pz, fx));
      // (Lane stores leave the other lanes alone: then the old depths only
      // serve the test.)
      if (d.zTest || !Mem::kLaneStores) zold = mem.LoadZ();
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
    const Unorm diffuse =
        flat ? *flat
             : ToUnorm(Color{Clamp255(attr(pc[0])), Clamp255(attr(pc[1])), Clamp255(attr(pc[2])),
                             Clamp255(attr(pc[3]))});

    Unorm texel = diffuse;
    if constexpr (!std::is_same_v<TexFn, std::nullptr_t>) {
      texel = ToUnorm(texFn());
    } else if constexpr (kTex) {
      texel = ToUnorm(SampleAt<kPersp, kWL>(tr, d, attr(pt[0]), attr(pt[1]), inv, mask));
    }

    const Unorm out = Stage(d, diffuse, texel);
    if (d.alphaTest) {
      const vi ab = (vi)Level(out.ag) >> 16;
      mask &= Compare(d.alphaFunc, ab, SplatI(d.alphaRef));
      if (!Any(mask)) return;
    }

    if constexpr (Mem::kLaneStores) {
      // Only the lanes in the mask are stored, so the target's pixels are
      // read only when blending or the write mask needs them (packed
      // pixels gather them).
      const bool readsTarget = d.blend || d.writeMask != 0xFFFFFFFFu;
      mem.StoreC(Output(d, out, readsTarget ? mem.LoadC() : vi{}), mask);
      if (depthOn && d.zWrite) mem.StoreZ(zcode, mask);
    } else {
      const vi old = mem.LoadC();
      const vi px = mask ? Output(d, out, old) : old;
      mem.StoreC(px);
      if (depthOn && d.zWrite) mem.StoreZ(mask ? zcode : zold);
    }
  }
}

}  // namespace
}  // namespace platform::d3d8::soft::ZSOFT_NS

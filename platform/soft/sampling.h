// Texture sampling in the pixel kernels, a vector of pixels at a time: the
// fixed-point form filtered texels are kept in (Packed), the choice of
// levels for a level of detail, texel addressing and the filters (point,
// bilinear, the blend of two levels, the anisotropic mean). The rules these
// functions follow are stated in raster.h, under "Levels and filters" and
// "Filter arithmetic"; this is where they are written. The level of detail
// itself comes from FootprintOf (raster.h), for a triangle (set-up) or for
// each 2x2 block (block_lod.h).
#pragma once

#ifndef ZSOFT_NS
#error "sampling.h is part of the pixel kernels: included by raster_kernels.inc, which defines ZSOFT_NS"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/soft/raster.h"
#include "platform/soft/simd.h"

namespace platform::d3d8::soft::ZSOFT_NS {
namespace {

// The texture sampling functions marked ZSOFT_SAMPLE are inlined, like the
// helpers of simd.h, into every kernel. Light builds (ZSOFT_LIGHT, for
// sanitizer and debug builds) call one copy of each instead: there every
// access is instrumented, and inlined copies in each kernel took the file
// minutes to compile. The same operations either way.
#if ZSOFT_LIGHT
#define ZSOFT_SAMPLE [[gnu::noinline]]
#else
#define ZSOFT_SAMPLE [[gnu::always_inline]] inline
#endif

// The channels of a vector of pixels as floats, in 0..255 units.
struct Color {
  vf r, g, b, a;
};

// Filtered texels are kept as pairs of 16-bit channels per pixel, blue and
// red in one 32-bit lane, green and alpha in the other, each the channel
// value times 128 (7 fractional bits). Filter weights have 15 fractional
// bits. Each interpolation step rounds to 1/128 of a unit, so a filtered
// value is within 1/32 of a unit of the exact one.
struct Packed {
  vs rb, ag;
};

[[gnu::always_inline]] inline Packed Split(vi t) {
  // (t & 0x00FF00FF) << 7 and ((t >> 8) & 0x00FF00FF) << 7, one step shorter.
  return Packed{(vs)((t << 7) & 0x7F807F80), (vs)((t >> 1) & 0x7F807F80)};
}

// A weight in [0, 1) as 15-bit fixed point in both halves of each lane.
[[gnu::always_inline]] inline vs Weight(vf f) {
  vi w = MinI(ToI(f * 32768.0f + 0.5f), SplatI(32767));
  return (vs)(w | (w << 16));
}

// The weight of the second level of a trilinear blend, kept to 8 bits:
// trunc(f * 256) for f in [0, 1), used as the 15-bit weight (that) * 128.
[[gnu::always_inline]] inline vs Weight8(vi w8) {
  const vi w = w8 << 7;
  return (vs)(w | (w << 16));
}
[[gnu::always_inline]] inline vi Trilinear8(vf f) { return ToI(f * 256.0f); }

[[gnu::always_inline]] inline vs LerpS(vs a, vs b, vs w) { return a + MulHrs(b - a, w); }
[[gnu::always_inline]] inline Packed LerpP(const Packed& a, const Packed& b, vs w) {
  return Packed{LerpS(a.rb, b.rb, w), LerpS(a.ag, b.ag, w)};
}

// ---------------------------------------------------------------------------
// Texture sampling.

struct LevelV {
  vi w, h, off;
  vf wf, hf;
  vi shift;  // log2 of w when the texture is all powers of two
};

[[gnu::always_inline]] inline LevelV LevelOf(const TexCache& t, int l) {
  const TexLevel& L = t.level[l];
  return LevelV{SplatI(L.w), SplatI(L.h), SplatI(int32_t(L.offset)), Splat(L.wf), Splat(L.hf),
                SplatI(L.shift)};
}

[[gnu::always_inline]] inline LevelV LevelOf(const TexCache& t, vi l) {
#if ZSOFT_512
  // At most 16 levels: each column is one register, looked up by a permute.
  auto column = [&](const uint32_t* c) {
    return (vi)_mm512_permutexvar_epi32((__m512i)l, _mm512_loadu_si512(c));
  };
  LevelV r;
  r.w = column(t.colW);
  r.h = column(t.colH);
  r.off = column(t.colOff);
  r.shift = column(t.colShift);
  vi wf = column(t.colWf), hf = column(t.colHf);
  std::memcpy(&r.wf, &wf, sizeof wf);
  std::memcpy(&r.hf, &hf, sizeof hf);
  return r;
#else
  if (AllEqual(l)) return LevelOf(t, l[0]);
  LevelV r;
  r.w = Gather(t.colW, l);
  r.h = Gather(t.colH, l);
  r.off = Gather(t.colOff, l);
  r.shift = Gather(t.colShift, l);
  vi wf = Gather(t.colWf, l), hf = Gather(t.colHf, l);
  std::memcpy(&r.wf, &wf, sizeof wf);
  std::memcpy(&r.hf, &hf, sizeof hf);
  return r;
#endif
}

// i mod size, for size > 0 and |i| < 2^24.
[[gnu::always_inline]] inline vi Mod(vi i, vi size) {
  vi q = ToI(Floor(ToF(i) / ToF(size)));
  vi r = i - q * size;
  r = r < 0 ? r + size : r;
  r = r >= size ? r - size : r;
  return r;
}

[[gnu::always_inline]] inline vi AddressIndex(vi i, vi size, Address mode, bool pow2) {
  switch (mode) {
    case kClamp:
      return MaxI(SplatI(0), MinI(i, size - 1));
    case kMirror: {
      vi m = Mod(i, size + size);
      return m >= size ? size + size - 1 - m : m;
    }
    case kWrap:
    default:
      return pow2 ? (i & (size - 1)) : Mod(i, size);
  }
}

// Texture coordinate scaled to texels, kept where floor and the integer
// conversion are exact (a NaN ends up at the upper bound).
[[gnu::always_inline]] inline vf Scaled(vf c, vf size, float offset) {
  vf s = c * size - offset;
  return Max(Splat(-16777216.0f), Min(s, Splat(16777216.0f)));
}

// kWL: the draw is known to wrap in both directions on an all-power-of-two
// texture with LINEAR min and mag filters (the same operations, fixed at
// compile time).
template <bool kWL>
ZSOFT_SAMPLE Packed SamplePoint(const TexCache& t, const DrawRecord& d, const LevelV& L, vf u, vf v) {
  const bool pow2 = kWL || t.pow2;
  const Address au = kWL ? kWrap : d.addrU, av = kWL ? kWrap : d.addrV;
  vi i = ToI(Floor(Scaled(u, L.wf, 0.0f)));
  vi j = ToI(Floor(Scaled(v, L.hf, 0.0f)));
  i = AddressIndex(i, L.w, au, pow2);
  j = AddressIndex(j, L.h, av, pow2);
  vi row = pow2 ? (j << L.shift) : j * L.w;
  return Split(Gather(t.texels.data(), L.off + row + i));
}

template <bool kWL>
ZSOFT_SAMPLE Packed SampleLinear(const TexCache& t, const DrawRecord& d, const LevelV& L, vf u, vf v) {
  const bool pow2 = kWL || t.pow2;
  const Address au = kWL ? kWrap : d.addrU, av = kWL ? kWrap : d.addrV;
  vf s = Scaled(u, L.wf, 0.5f);
  vf r = Scaled(v, L.hf, 0.5f);
  vf fs = Floor(s), fr = Floor(r);
  vs wu = Weight(s - fs), wv = Weight(r - fr);
  vi i0 = ToI(fs), j0 = ToI(fr);
  vi i1 = AddressIndex(i0 + 1, L.w, au, pow2);
  vi j1 = AddressIndex(j0 + 1, L.h, av, pow2);
  i0 = AddressIndex(i0, L.w, au, pow2);
  j0 = AddressIndex(j0, L.h, av, pow2);
  vi row0 = L.off + (pow2 ? (j0 << L.shift) : j0 * L.w);
  vi row1 = L.off + (pow2 ? (j1 << L.shift) : j1 * L.w);
  const uint32_t* base = t.texels.data();
  vi t00, t10, t01, t11;
  GatherPair(base, row0 + i0, row0 + i1, t00, t10);
  GatherPair(base, row1 + i0, row1 + i1, t01, t11);
  Packed c00 = Split(t00), c10 = Split(t10), c01 = Split(t01), c11 = Split(t11);
  return LerpP(LerpP(c00, c10, wu), LerpP(c01, c11, wu), wv);
}

template <bool kWL>
[[gnu::always_inline]] inline Packed SampleWith(Filter f, const TexCache& t, const DrawRecord& d, const LevelV& L, vf u,
                        vf v) {
  if (kWL || f == kLinear) return SampleLinear<kWL>(t, d, L, u, v);
  return SamplePoint<kWL>(t, d, L, u, v);
}

[[gnu::always_inline]] inline Packed Select(vi m, const Packed& a, const Packed& b) {
  const vs ms = (vs)m;
  return Packed{ms ? a.rb : b.rb, ms ? a.ag : b.ag};
}

// Which levels a level of detail for the whole vector samples, with which
// filter, and the 8-bit weight of the second level: the choice SampleLanes
// makes lane by lane (the row path, raster_rows.h, uses it too).
struct LevelPlan {
  int count = 1;  // 1 or 2
  int level[2] = {0, 0};
  Filter filter = kPoint;
  int weight = 0;  // trunc(frac * 256) of the second level
};

inline LevelPlan PlanOf(const TexCache& t, const DrawRecord& d, float lambda) {
  const int base = d.baseLevel, last = t.levels - 1;
  LevelPlan p;
  p.level[0] = p.level[1] = base;
  p.filter = d.mag;
  if (!d.needLod || !(lambda > 0.0f)) return p;
  p.filter = d.min;
  switch (d.mip) {
    case kMipNone:
      return p;
    case kMipPoint: {
      int l = base;
      if (lambda > 0.5f) l = int(std::ceil(float(base) + lambda + 0.5f)) - 1;
      if (l > last) l = last;
      p.level[0] = l;
      return p;
    }
    case kMipLinear:
    default: {
      const float dd = std::min(float(base) + lambda, float(last));
      const float fl = std::floor(dd);
      const int l0 = int(fl);
      const int w8 = int((dd - fl) * 256.0f);
      p.level[0] = l0;
      if (w8 == 0 || l0 >= last) return p;
      p.count = 2;
      p.level[1] = l0 + 1;
      p.weight = w8;
      return p;
    }
  }
}

// One level of detail for the whole vector.
template <bool kWL>
[[gnu::always_inline]] inline Packed SampleUniform(const TexCache& t, const DrawRecord& d, vf u, vf v, float lambda) {
  const LevelPlan p = PlanOf(t, d, lambda);
  const Packed c0 = SampleWith<kWL>(p.filter, t, d, LevelOf(t, p.level[0]), u, v);
  if (p.count == 1) return c0;
  const Packed c1 = SampleWith<kWL>(p.filter, t, d, LevelOf(t, p.level[1]), u, v);
  return LerpP(c0, c1, Weight8(SplatI(p.weight)));
}

// A level of detail per lane.
template <bool kWL>
ZSOFT_SAMPLE Packed SampleLanes(const TexCache& t, const DrawRecord& d, vf u, vf v, vf lambda) {
  const int base = d.baseLevel, last = t.levels - 1;
  vi mag = !(lambda > 0.0f);
  if (!Any(~mag)) return SampleWith<kWL>(d.mag, t, d, LevelOf(t, base), u, v);
  vf lam = Max(lambda, Splat(0.0f));
  vi l0 = SplatI(base), l1 = l0;
  vf fr = Splat(0.0f);
  if (d.mip == kMipPoint) {
    vf x = float(base) + lam + 0.5f;
    vi up = ToI(-Floor(-x)) - 1;
    l0 = lam > 0.5f ? MinI(up, SplatI(last)) : l0;
  } else if (d.mip == kMipLinear) {
    vf dd = Min(float(base) + lam, Splat(float(last)));
    vf fl = Floor(dd);
    l0 = ToI(fl);
    fr = dd - fl;
    l1 = MinI(l0 + 1, SplatI(last));
  }
  l0 = mag ? SplatI(base) : l0;
  l1 = mag ? SplatI(base) : l1;
  fr = mag ? Splat(0.0f) : fr;
  LevelV L0 = LevelOf(t, l0);
  Packed c0;
  if (kWL || d.mag == d.min || !Any(mag))
    c0 = SampleWith<kWL>(Any(mag) ? d.mag : d.min, t, d, L0, u, v);
  else
    c0 = Select(mag, SampleWith<kWL>(d.mag, t, d, L0, u, v), SampleWith<kWL>(d.min, t, d, L0, u, v));
  const vi w8 = Trilinear8(fr);
  if (!Any(w8 > 0)) return c0;
  Packed c1 = SampleWith<kWL>(d.min, t, d, LevelOf(t, l1), u, v);
  return LerpP(c0, c1, Weight8(w8));
}

using FootprintV = Footprint<vf, vi>;

// The anisotropic filter: the mean of n[lane] samples of SampleLanes (n > 1
// in some lane, at most `most`), sample i at (u, v) + t * axis with
// t = (2i + 1 - n) / (2n) (a lane of one sample at (u, v) itself). Channel
// sums of the 7-bit fixed-point values are exact integers; the mean is
// (sum + n / 2) / n, truncated (the quotient of two integers below 2^24 is
// exact enough in a float for that).
template <bool kWL>
ZSOFT_SAMPLE Packed SampleAniso(const TexCache& t, const DrawRecord& d, vf u, vf v, const FootprintV& fp, vi n,
                                int most) {
  vi r{}, g{}, b{}, a{};
  const vf twice = ToF(n + n);
  const vi one = n == 1;
  for (int i = 0; i < most; ++i) {
    const vf at = ToF((2 * i + 1) - n) / twice;
    const vf su = one ? u : u + at * fp.axisU, sv = one ? v : v + at * fp.axisV;
    const Packed s = SampleLanes<kWL>(t, d, su, sv, fp.lambda);
    const vi in = SplatI(i) < n;
    const vi rb = (vi)s.rb, ag = (vi)s.ag;
    r += in & (rb >> 16);
    b += in & (rb & 0xFFFF);
    a += in & (ag >> 16);
    g += in & (ag & 0xFFFF);
  }
  const vf count = ToF(n);
  const vi half = n >> 1;
  auto mean = [&](vi sum) { return ToI(ToF(sum + half) / count); };
  return Packed{(vs)((mean(r) << 16) | mean(b)), (vs)((mean(a) << 16) | mean(g))};
}

// The texels of one vector of pixels at (u, v) with their footprints;
// `mask` the covered lanes.
template <bool kWL>
[[gnu::always_inline]] inline Packed SampleFootprint(const TexCache& t, const DrawRecord& d, vf u, vf v,
                                                     const FootprintV& fp, vi mask) {
  if (d.aniso > 1) {
    const vi n = mask ? fp.samples : SplatI(1);
    const int most = MaxLane(n);
    if (most > 1) return SampleAniso<kWL>(t, d, u, v, fp, n, most);
  }
  return SampleLanes<kWL>(t, d, u, v, fp.lambda);
}

// The texels of one vector of pixels of an affine triangle at (u, v), with
// the triangle's footprint (`inv`, 1/q, is not needed). Perspective
// triangles take theirs per 2x2 block instead (PerspectiveTexel,
// block_lod.h).
template <bool kPersp, bool kWL>
ZSOFT_SAMPLE Packed SampleAt(const Triangle& tr, const DrawRecord& d, vf u, vf v, [[maybe_unused]] vf inv, vi mask) {
  static_assert(!kPersp, "perspective pixels take their level of detail from their 2x2 block");
  const TexCache& tex = *d.tex;
  if (!d.needLod) return SampleWith<kWL>(d.mag, tex, d, LevelOf(tex, d.baseLevel), u, v);
  if (tr.samples > 1)
    return SampleFootprint<kWL>(tex, d, u, v,
                                FootprintV{Splat(tr.lod), SplatI(tr.samples), Splat(tr.axisU), Splat(tr.axisV)}, mask);
  return SampleUniform<kWL>(tex, d, u, v, tr.lod);
}

}  // namespace
}  // namespace platform::d3d8::soft::ZSOFT_NS

// Texture sampling in the pixel kernels, a vector of pixels at a time: the
// fixed-point form filtered texels are kept in (Packed), the level of
// detail, the choice of levels, texel addressing and the filters (point,
// bilinear, and the blend of two levels). The rules these functions follow
// are stated in raster.h, under "Sampling"; this is where they are written.
#pragma once

#ifndef ZSOFT_NS
#error "sampling.h is part of the pixel kernels: included by raster_kernels.inc, which defines ZSOFT_NS"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/soft/raster.h"
#include "platform/soft/simd.h"

namespace zd3d::soft::ZSOFT_NS {
namespace {

// The texture sampling functions marked ZSOFT_SAMPLE are inlined, like the
// helpers of simd.h, into every kernel in the two wide builds. The baseline
// build, a fallback for processors without AVX2, and light builds
// (ZSOFT_LIGHT, for sanitizer and debug builds) call one copy of each
// instead: there the eight-lane vectors are emulated in pairs of registers,
// or every access is instrumented, and inlined copies in each kernel took
// the file minutes to compile. The same operations either way.
#if ZSOFT_LIGHT || !defined(__AVX2__)
#define ZSOFT_SAMPLE [[gnu::noinline]]
#else
#define ZSOFT_SAMPLE [[gnu::always_inline]] inline
#endif

// The channels of a vector of pixels as floats, in 0..255 units.
struct Color {
  vf r, g, b, a;
};

[[gnu::always_inline]] inline Color Unpack(vi t) {
  return Color{ToF((t >> 16) & 255), ToF((t >> 8) & 255), ToF(t & 255), ToF((t >> 24) & 255)};
}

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

[[gnu::always_inline]] inline vs LerpS(vs a, vs b, vs w) { return a + MulHrs(b - a, w); }
[[gnu::always_inline]] inline Packed LerpP(const Packed& a, const Packed& b, vs w) {
  return Packed{LerpS(a.rb, b.rb, w), LerpS(a.ag, b.ag, w)};
}

[[gnu::always_inline]] inline Color ToColor(const Packed& p) {
  const vi rb = (vi)p.rb, ag = (vi)p.ag;
  const float k = 1.0f / 128.0f;
  return Color{ToF(rb >> 16) * k, ToF(ag & 0xFFFF) * k, ToF(rb & 0xFFFF) * k, ToF(ag >> 16) * k};
}

// log2 for the level of detail, the same float operations in every build:
// exponent plus an odd series in t = (m - 1) / (m + 1) for the mantissa m in
// [sqrt(1/2), sqrt(2)); within a few units in the last place of log2f.
// Zero (no change of the coordinates) gives -1e30, i.e. magnification.
[[gnu::always_inline]] inline vf Log2(vf x) {
  vi bits;
  std::memcpy(&bits, &x, sizeof bits);
  vi e = ((bits >> 23) & 255) - 127;
  vi mb = (bits & 0x007FFFFF) | 0x3F800000;
  vf m;
  std::memcpy(&m, &mb, sizeof m);
  vi big = m > 1.41421356f;
  m = big ? m * 0.5f : m;
  e = big ? e + 1 : e;
  vf t = (m - 1.0f) / (m + 1.0f);
  vf t2 = t * t;
  vf p = Splat(1.0f / 9.0f);
  p = p * t2 + 1.0f / 7.0f;
  p = p * t2 + 1.0f / 5.0f;
  p = p * t2 + 1.0f / 3.0f;
  p = p * t2 + 1.0f;
  vf r = ToF(e) + (p * t) * 2.8853900817779268f;  // 2 / ln 2
  r = x > 0.0f ? r : Splat(-1e30f);
  return x < 3.0e38f ? r : Splat(128.0f);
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

// Level selection follows the isotropic rule: lambda <= 0 magnifies (base
// level, MAG filter); otherwise MIN filter on the level(s) the mip mode picks
// from base + lambda, clamped to the last level.
template <bool kWL>
[[gnu::always_inline]] inline Packed SampleUniform(const TexCache& t, const DrawRecord& d, vf u, vf v, float lambda) {
  const int base = d.baseLevel, last = t.levels - 1;
  if (!(lambda > 0.0f)) return SampleWith<kWL>(d.mag, t, d, LevelOf(t, base), u, v);
  switch (d.mip) {
    case kMipNone:
      return SampleWith<kWL>(d.min, t, d, LevelOf(t, base), u, v);
    case kMipPoint: {
      int l = base;
      if (lambda > 0.5f) l = int(std::ceil(float(base) + lambda + 0.5f)) - 1;
      if (l > last) l = last;
      return SampleWith<kWL>(d.min, t, d, LevelOf(t, l), u, v);
    }
    case kMipLinear:
    default: {
      float dd = std::min(float(base) + lambda, float(last));
      float fl = std::floor(dd);
      int l0 = int(fl);
      float fr = dd - fl;
      Packed c0 = SampleWith<kWL>(d.min, t, d, LevelOf(t, l0), u, v);
      if (!(fr > 0.0f) || l0 >= last) return c0;
      Packed c1 = SampleWith<kWL>(d.min, t, d, LevelOf(t, l0 + 1), u, v);
      return LerpP(c0, c1, Weight(Splat(fr)));
    }
  }
}

template <bool kWL>
Packed SampleLanes(const TexCache& t, const DrawRecord& d, vf u, vf v, vf lambda) {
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
  if (!Any(fr > 0.0f)) return c0;
  Packed c1 = SampleWith<kWL>(d.min, t, d, LevelOf(t, l1), u, v);
  return LerpP(c0, c1, Weight(fr));
}

// log2(x) to within 1.2e-4 for positive normal x (exponent plus a quartic in
// the mantissa, fitted at Chebyshev points), far enough from Log2's own
// errors that a margin of 3e-4 on half of it contains lambda. Cheaper and
// shorter than Log2, so the levels can be picked while lambda is computed.
[[gnu::always_inline]] inline vf Log2Estimate(vf x) {
  vi bits;
  std::memcpy(&bits, &x, sizeof bits);
  vi e = ((bits >> 23) & 255) - 127;
  vi mb = (bits & 0x007FFFFF) | 0x3F800000;
  vf f;
  std::memcpy(&f, &mb, sizeof f);
  f = f - 1.0f;
  // In pairs rather than Horner's scheme, for a shorter chain.
  const vf f2 = f * f;
  const vf lo = f * 1.4368748664855957f + 0.00011457996151875705f;
  const vf hi = f * 0.3122694790363312f - 0.6708827018737793f;
  return ToF(e) + ((lo + f2 * hi) + (f2 * f2) * -0.07844067364931107f);
}

// Trilinear sampling with lambda = Log2(rho2) / 2 + bias, for MIN and MAG
// filters alike: the result of SampleLanes, with the level pair chosen from
// Log2Estimate so that the texel fetches need not wait for the series and
// its division. The exact level is still computed and must agree on every
// covered lane (it does unless lambda lies within the margin of a level
// boundary); otherwise, or when the estimate cannot tell, SampleLanes runs.
template <bool kWL>
[[gnu::always_inline]] inline Packed SampleTrilinear(const TexCache& t, const DrawRecord& d, vf u, vf v, vf rho2,
                                                     vi mask) {
  const int base = d.baseLevel, last = t.levels - 1;
  const vf fbase = Splat(float(base)), flast = Splat(float(last));
  // floor(min(base + max(lam, 0), last)), by truncation and a bound below.
  auto levelAt = [&](vf lam) { return MaxI(ToI(Min(fbase + lam, flast)), SplatI(base)); };
  const vf guess = Log2Estimate(rho2) * 0.5f + d.lodBias;
  const vi l0 = levelAt(guess - 3e-4f);
  const vf lambda = Log2(rho2) * 0.5f + d.lodBias;
  if (Any((l0 != levelAt(guess + 3e-4f)) & mask)) return SampleLanes<kWL>(t, d, u, v, lambda);
  const Packed c0 = SampleWith<kWL>(d.min, t, d, LevelOf(t, l0), u, v);
  const Packed c1 = SampleWith<kWL>(d.min, t, d, LevelOf(t, MinI(l0 + 1, SplatI(last))), u, v);
  // The level and fraction as SampleLanes finds them; a zero weight (MAG
  // lanes, the last level) leaves c0 as it is.
  const vi mag = !(lambda > 0.0f);
  const vf dd = Min(float(base) + Max(lambda, Splat(0.0f)), Splat(float(last)));
  const vi exact = mag ? SplatI(base) : ToI(Floor(dd));
  // floor(dd) is l0 wherever the check below passes, and known earlier.
  const vf fr = mag ? Splat(0.0f) : dd - ToF(l0);
  if (Any((exact != l0) & mask)) return SampleLanes<kWL>(t, d, u, v, lambda);
  return LerpP(c0, c1, Weight(fr));
}

// The texels of one vector of pixels at (u, v); `inv` is 1/q (perspective
// only), `mask` the covered lanes.
template <bool kPersp, bool kWL>
ZSOFT_SAMPLE Packed SampleAt(const Triangle& tr, const DrawRecord& d, vf u, vf v, [[maybe_unused]] vf inv,
                             [[maybe_unused]] vi mask) {
  const TexCache& tex = *d.tex;
  if (!d.needLod) return SampleWith<kWL>(d.mag, tex, d, LevelOf(tex, d.baseLevel), u, v);
  if constexpr (!kPersp) {
    return SampleUniform<kWL>(tex, d, u, v, tr.lod);
  } else {
    // Exact derivatives of u = U/Q: du/dx = (dU/dx - u dQ/dx) / Q.
    const TexLevel& B = tex.level[d.baseLevel];
    vf dudx = (tr.t[0].dx - u * tr.q.dx) * inv, dudy = (tr.t[0].dy - u * tr.q.dy) * inv;
    vf dvdx = (tr.t[1].dx - v * tr.q.dx) * inv, dvdy = (tr.t[1].dy - v * tr.q.dy) * inv;
    dudx = dudx * B.wf, dudy = dudy * B.wf;
    dvdx = dvdx * B.hf, dvdy = dvdy * B.hf;
    // lambda = log2(rho) = log2(rho^2) / 2.
    vf rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
    const vf rho2 = Max(rx, ry);
    if (d.mip == kMipLinear && (kWL || d.mag == d.min)) return SampleTrilinear<kWL>(tex, d, u, v, rho2, mask);
    return SampleLanes<kWL>(tex, d, u, v, Log2(rho2) * 0.5f + d.lodBias);
  }
}

}  // namespace
}  // namespace zd3d::soft::ZSOFT_NS

// The row path of the pixel kernels, for axis-aligned affine triangles.
//
// A screen quad whose texture rectangle is not rotated has u depending on x
// only and v on y only (the u plane has no y slope, the v plane no x slope),
// and its level of detail is one value for the whole triangle. The bilinear
// filter then separates: the column indices and horizontal weights of a
// level are the same on every row, and a texture row filtered horizontally
// at the tile's columns serves every screen row that reads it. Those rows are
// kept while the tile's rows are walked top to bottom, and each pixel only
// blends two of them vertically (and two levels). The operations are exactly
// those of SampleLinear / SamplePoint / SampleUniform (with PlanOf), in the
// same order, so the pixels are the same as on the general path; only
// repeated work is skipped.
#pragma once

#ifndef ZSOFT_NS
#error "raster_rows.h is part of the pixel kernels: included by raster_kernels.inc, which defines ZSOFT_NS"
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/soft/raster.h"
#include "platform/soft/sampling.h"
#include "platform/soft/shading.h"
#include "platform/soft/simd.h"

namespace platform::d3d8::soft::ZSOFT_NS {
namespace {

// Chunks of kLanes columns in a tile.
constexpr int kRowChunks = kTile / kLanes;
// Texels that two vectors hold.
constexpr int kWindow = 2 * kLanes;

// One texture row of one level filtered horizontally at the tile's columns.
struct FilteredRow {
  int32_t key = -1;    // offset of the texture row in TexCache::texels
  uint32_t valid = 0;  // chunks computed so far
  Packed h[kRowChunks];
};

// The wide builds read a chunk's texels from a window of two vector loads
// where they can (RowLevel::win).
#if ZSOFT_512 || ZSOFT_256
#define ZSOFT_WINDOWS 1
#endif

struct RowLevel {
  LevelV L;
  vi i0[kRowChunks], i1[kRowChunks];  // column indices (i1 = i0 for point filtering)
  vs wu[kRowChunks];
#if ZSOFT_WINDOWS
  // Chunks whose texels lie within kWindow consecutive ones from winLo: those
  // are loaded as two vectors and picked by permutes instead of gathered (the
  // same texels). (With 128-bit vectors, picking four texels out of two
  // loads by byte shuffles was slower than loading them.)
  int32_t winLo[kRowChunks];
  bool win[kRowChunks];
  vi w0[kRowChunks], w1[kRowChunks];  // i0 - winLo, i1 - winLo
#endif
  // Per row of the tile: offsets of the two texture rows and the vertical
  // weight (both halves), as computed for a lane on that row.
  alignas(64) int32_t row0[kTile], row1[kTile], wv[kTile];
  FilteredRow rows[2];
};

struct RowsState {
  const uint32_t* texels;
  size_t texelCount;
  bool linear;
  Address addrU, addrV;
  bool pow2;
  LevelPlan plan;
  vs levelWeight;
  int x0;  // first column of the tile
  int y0;  // first row of the tables
  int rows;  // rows of the tables
  int c0, c1;  // first and last chunk of the triangle's columns
  bool flat;  // no colour plane has a slope
  Unorm diffuse;  // then the triangle's diffuse colour
  RowLevel lv[2];
  // Per screen row: the filtered rows to blend and the vertical weight.
  vs wv[2];
  FilteredRow* slot0[2];
  FilteredRow* slot1[2];
};

// Whether the triangle can take the row path (not with more than one
// sample of the anisotropic filter).
inline bool RowsApply(const Triangle& tr, const DrawRecord& d) {
  return !tr.perspective && d.tex && tr.t[0].dy == 0.0f && tr.t[1].dx == 0.0f && tr.samples <= 1;
}

// Set-up for the columns [cx0, cx1) and rows [y, y1) of the tile starting at
// column tileX (y1 - y <= kTile).
inline void RowsBegin(RowsState& st, const Triangle& tr, const DrawRecord& d, int tileX, int cx0, int cx1, int y,
                      int y1) {
  const TexCache& t = *d.tex;
  st.texels = t.texels.data();
  st.texelCount = t.texels.size();
  st.plan = PlanOf(t, d, tr.lod);
  st.linear = st.plan.filter == kLinear;
  st.addrU = d.addrU, st.addrV = d.addrV;
  st.pow2 = t.pow2;
  st.levelWeight = Weight8(SplatI(st.plan.weight));
  st.x0 = tileX;
  st.y0 = y;
  st.flat = true;
  for (const Plane& c : tr.c) st.flat = st.flat && c.dx == 0.0f && c.dy == 0.0f;
  if (st.flat) {
    auto at = [&](const Plane& c) { return Clamp255(Splat(c.a0)); };
    st.diffuse = ToUnorm(Color{at(tr.c[0]), at(tr.c[1]), at(tr.c[2]), at(tr.c[3])});
  }
  const RowPlane pu = Row(tr.t[0], float(y) - tr.Y0);
  const int c0 = (cx0 - tileX) / kLanes, c1 = (cx1 - 1 - tileX) / kLanes;
  st.rows = y1 - y, st.c0 = c0, st.c1 = c1;
  for (int k = 0; k < st.plan.count; ++k) {
    RowLevel& R = st.lv[k];
    R.L = LevelOf(t, st.plan.level[k]);
    R.rows[0].key = R.rows[1].key = -1;
    R.rows[0].valid = R.rows[1].valid = 0;
    for (int c = c0; c <= c1; ++c) {
      const vf fx = ToF(tileX + c * kLanes + kLane) - tr.X0;
      const vf u = Eval(pu, fx);
      if (st.linear) {
        vf s = Scaled(u, R.L.wf, 0.5f);
        vf fs = Floor(s);
        R.wu[c] = Weight(s - fs);
        vi i0 = ToI(fs);
        R.i1[c] = AddressIndex(i0 + 1, R.L.w, st.addrU, st.pow2);
        R.i0[c] = AddressIndex(i0, R.L.w, st.addrU, st.pow2);
      } else {
        R.i0[c] = AddressIndex(ToI(Floor(Scaled(u, R.L.wf, 0.0f))), R.L.w, st.addrU, st.pow2);
        R.i1[c] = R.i0[c];
      }
#if ZSOFT_WINDOWS
#if ZSOFT_512
      const __m512i a = (__m512i)R.i0[c], b = (__m512i)R.i1[c];
      const int lo = std::min(_mm512_reduce_min_epi32(a), _mm512_reduce_min_epi32(b));
      const int hi = std::max(_mm512_reduce_max_epi32(a), _mm512_reduce_max_epi32(b));
#else
      int lo = R.i0[c][0], hi = lo;
      for (int n = 0; n < kLanes; ++n) {
        lo = std::min(lo, std::min(R.i0[c][n], R.i1[c][n]));
        hi = std::max(hi, std::max(R.i0[c][n], R.i1[c][n]));
      }
#endif
      R.win[c] = hi - lo < kWindow;
      R.winLo[c] = lo;
      R.w0[c] = R.i0[c] - lo;
      R.w1[c] = R.i1[c] - lo;
#endif
    }
    // The rows, kLanes at a time: lane n works on row y + n, at the tile's
    // first column (v does not change along a row).
    const LevelV& L = R.L;
    const vf fx = ToF(SplatI(tileX)) - tr.X0;
    for (int r = 0; r < y1 - y; r += kLanes) {
      const vf fy = ToF(y + r + kLane) - tr.Y0;
      const vf v = Eval(Row(tr.t[1], fy), fx);
      vi row0, row1, w;
      if (st.linear) {
        vf sr = Scaled(v, L.hf, 0.5f);
        vf fr = Floor(sr);
        w = (vi)Weight(sr - fr);
        vi j0 = ToI(fr);
        vi j1 = AddressIndex(j0 + 1, L.h, st.addrV, st.pow2);
        j0 = AddressIndex(j0, L.h, st.addrV, st.pow2);
        row0 = L.off + (st.pow2 ? (j0 << L.shift) : j0 * L.w);
        row1 = L.off + (st.pow2 ? (j1 << L.shift) : j1 * L.w);
      } else {
        vi j = AddressIndex(ToI(Floor(Scaled(v, L.hf, 0.0f))), L.h, st.addrV, st.pow2);
        row0 = row1 = L.off + (st.pow2 ? (j << L.shift) : j * L.w);
        w = SplatI(0);
      }
      std::memcpy(R.row0 + r, &row0, sizeof row0);
      std::memcpy(R.row1 + r, &row1, sizeof row1);
      std::memcpy(R.wv + r, &w, sizeof w);
    }
  }
}

inline FilteredRow* RowSlot(RowLevel& R, int32_t key, int32_t keep) {
  for (FilteredRow& r : R.rows)
    if (r.key == key) return &r;
  FilteredRow* r = R.rows[0].key == keep ? &R.rows[1] : &R.rows[0];
  r->key = key;
  r->valid = 0;
  return r;
}

// The texture rows and vertical weight of screen row y.
inline void RowsAt(RowsState& st, int y) {
  const int r = y - st.y0;
  for (int k = 0; k < st.plan.count; ++k) {
    RowLevel& R = st.lv[k];
    const int32_t a = R.row0[r], b = R.row1[r];
    st.wv[k] = (vs)SplatI(R.wv[r]);
    st.slot0[k] = RowSlot(R, a, b);
    st.slot1[k] = a == b ? st.slot0[k] : RowSlot(R, b, a);
#if ZSOFT_WINDOWS
    // The texels of the next row's windows are asked for now: a texture row
    // is mostly read by one or two screen rows, and is then not in the first
    // level cache yet.
    if (r + 1 < st.rows)
      for (int c = st.c0; c <= st.c1; ++c)
        for (const int32_t at : {R.row0[r + 1], R.row1[r + 1]}) {
          const uint32_t* p = st.texels + at + R.winLo[c];
          __builtin_prefetch(p);
          __builtin_prefetch(p + kWindow - 1);
        }
#endif
  }
}

inline const Packed& Filtered(RowsState& st, RowLevel& R, FilteredRow& fr, int c) {
  if (!(fr.valid >> c & 1)) {
    const vi row = SplatI(fr.key);
#if ZSOFT_512
    const size_t from = size_t(fr.key) + size_t(R.winLo[c]);
    if (R.win[c] && from + kWindow <= st.texelCount) {
      const __m512i lo = _mm512_loadu_si512(st.texels + from), hi = _mm512_loadu_si512(st.texels + from + 16);
      const vi a = (vi)_mm512_permutex2var_epi32(lo, (__m512i)R.w0[c], hi);
      if (st.linear) {
        const vi b = (vi)_mm512_permutex2var_epi32(lo, (__m512i)R.w1[c], hi);
        fr.h[c] = LerpP(Split(a), Split(b), R.wu[c]);
      } else {
        fr.h[c] = Split(a);
      }
      fr.valid |= 1u << c;
      return fr.h[c];
    }
#elif ZSOFT_256
    const size_t from = size_t(fr.key) + size_t(R.winLo[c]);
    if (R.win[c] && from + kWindow <= st.texelCount) {
      const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(st.texels + from));
      const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(st.texels + from + 8));
      // Texel w of the window: w & 7 of the first or the second vector.
      auto pick = [&](vi w) {
        const __m256i i = (__m256i)w;
        return (vi)_mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, i), _mm256_permutevar8x32_epi32(hi, i),
                                      _mm256_cmpgt_epi32(i, _mm256_set1_epi32(7)));
      };
      const vi a = pick(R.w0[c]);
      if (st.linear) {
        fr.h[c] = LerpP(Split(a), Split(pick(R.w1[c])), R.wu[c]);
      } else {
        fr.h[c] = Split(a);
      }
      fr.valid |= 1u << c;
      return fr.h[c];
    }
#endif
    if (st.linear) {
      vi a, b;
      GatherPair(st.texels, row + R.i0[c], row + R.i1[c], a, b);
      fr.h[c] = LerpP(Split(a), Split(b), R.wu[c]);
    } else {
      fr.h[c] = Split(Gather(st.texels, row + R.i0[c]));
    }
    fr.valid |= 1u << c;
  }
  return fr.h[c];
}

// The filtered texel of chunk c on the current row.
[[gnu::always_inline]] inline Packed RowsTexel(RowsState& st, int c) {
  // The bilinear cases spelled out, two levels (minified, trilinear) and
  // one: the same operations as the loop below.
  if (st.linear && st.plan.count == 2) {
    RowLevel &R0 = st.lv[0], &R1 = st.lv[1];
    const Packed& a0 = Filtered(st, R0, *st.slot0[0], c);
    const Packed& b0 = Filtered(st, R0, *st.slot1[0], c);
    const Packed& a1 = Filtered(st, R1, *st.slot0[1], c);
    const Packed& b1 = Filtered(st, R1, *st.slot1[1], c);
    return LerpP(LerpP(a0, b0, st.wv[0]), LerpP(a1, b1, st.wv[1]), st.levelWeight);
  }
  // One level, bilinear (magnified, or a texture without levels).
  if (st.linear && st.plan.count == 1)
    return LerpP(Filtered(st, st.lv[0], *st.slot0[0], c), Filtered(st, st.lv[0], *st.slot1[0], c), st.wv[0]);
  Packed out[2];
  for (int k = 0; k < st.plan.count; ++k) {
    RowLevel& R = st.lv[k];
    const Packed& a = Filtered(st, R, *st.slot0[k], c);
    if (st.linear) {
      const Packed& b = Filtered(st, R, *st.slot1[k], c);
      out[k] = LerpP(a, b, st.wv[k]);
    } else {
      out[k] = a;
    }
  }
  if (st.plan.count == 1) return out[0];
  return LerpP(out[0], out[1], st.levelWeight);
}

// Rows y0 to y1 of the tile, row y covering [lo[y - y0], hi[y - y0]).
template <int kStage, int kBlend, bool kFlat>
void ShadeRows(const TileJob& job, const Triangle& tr, const DrawRecord& dr, RowsState& st, int y0, int y1,
               const int32_t* lo, const int32_t* hi) {
  const DrawRecord d = Fixed<kStage, kBlend, false>(dr);
  const bool depthOn = job.depth && (d.zTest || d.zWrite);
  for (int y = y0; y < y1; ++y) {
    const int sx = lo[y - y0], ex = hi[y - y0];
    if (sx >= ex) continue;
    const float fy = float(y) - tr.Y0;
    const Rows rows = RowsOf(tr, fy);
    uint32_t* crow = job.color + size_t(y) * job.stride;
    uint16_t* drow = job.depth ? job.depth + size_t(y) * job.stride : nullptr;
    RowsAt(st, y);
    for (int cx = sx & ~(kLanes - 1); cx < ex; cx += kLanes) {
      vi xi = cx + kLane;
      vi mask = (xi >= sx) & (xi < ex);
      vf fx = ToF(xi) - tr.X0;
      const int c = (cx - st.x0) / kLanes;
      ShadeVec<false, true, false>(tr, d, rows, fx, mask, depthOn, SpanMem{crow + cx, drow ? drow + cx : nullptr},
                                   [&] { return RowsTexel(st, c); }, kFlat ? &st.diffuse : nullptr);
    }
  }
}

}  // namespace
}  // namespace platform::d3d8::soft::ZSOFT_NS

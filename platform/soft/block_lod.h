// The level of detail of perspective triangles in the pixel kernels, one
// per aligned 2x2 block of pixels: the footprints of a triangle's blocks
// within a tile (BlockLods), found before its pixels are drawn, and the
// texels of a vector of pixels with them (PerspectiveTexel). The rule is
// stated in raster.h, under "Level of detail"; FootprintOf (raster.h)
// writes it, this header feeds it the differences.
#pragma once

#ifndef ZSOFT_NS
#error "block_lod.h is part of the pixel kernels: included by raster_kernels.inc, which defines ZSOFT_NS"
#endif

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/soft/raster.h"
#include "platform/soft/sampling.h"
#include "platform/soft/shading.h"
#include "platform/soft/simd.h"

namespace zd3d::soft::ZSOFT_NS {
namespace {

// Block rows a tile's pixels can reach (one more than half its rows when
// its first row is odd).
constexpr int kBlockRows = kTile / 2 + 1;

// The footprints of one triangle's blocks over one tile: row k holds the
// blocks of pixel rows y0 + 2k and y0 + 2k + 1 (y0 even), one entry per
// pixel column from the tile's first column x0, the two columns of a block
// holding the same values. Only the entries that the triangle's pixels
// read, a whole vector of columns at a time, are filled.
struct BlockLods {
  int x0 = 0, y0 = 0;
  alignas(64) float lambda[kBlockRows][kTile];
  // With the anisotropic filter only.
  alignas(64) int32_t samples[kBlockRows][kTile];
  alignas(64) float axisU[kBlockRows][kTile];
  alignas(64) float axisV[kBlockRows][kTile];

  // The footprints of the kLanes pixels from (cx, y) on (cx a multiple of
  // kLanes) or of the pixels (x[n], y[n]).
  [[gnu::always_inline]] FootprintV At(const DrawRecord& d, int cx, int y) const {
    const int k = (y - y0) >> 1, c = cx - x0;
    FootprintV f{};
    std::memcpy(&f.lambda, &lambda[k][c], sizeof f.lambda);
    if (d.aniso > 1) {
      std::memcpy(&f.samples, &samples[k][c], sizeof f.samples);
      std::memcpy(&f.axisU, &axisU[k][c], sizeof f.axisU);
      std::memcpy(&f.axisV, &axisV[k][c], sizeof f.axisV);
    }
    return f;
  }
  [[gnu::always_inline]] FootprintV At(const DrawRecord& d, vi x, vi y) const {
    const vi at = ((y - y0) >> 1) * kTile + (x - x0);
    auto gather = [&](const void* table) {
      const vi bits = Gather(static_cast<const uint32_t*>(table), at);
      vf f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    };
    FootprintV f{};
    f.lambda = gather(lambda);
    if (d.aniso > 1) {
      f.samples = Gather(reinterpret_cast<const uint32_t*>(samples), at);
      f.axisU = gather(axisU);
      f.axisV = gather(axisV);
    }
    return f;
  }
};

// The blocks of pixel rows y and y + 1 (y even), columns [cx0, cx1) widened
// to whole vectors. Every pixel of a block is evaluated, covered or not: u
// and v exactly as ShadeVec finds them for a pixel there.
inline void FillBlockRow(BlockLods& b, const Triangle& tr, const DrawRecord& d, int y, int cx0, int cx1) {
  const TexLevel& base = d.tex->level[d.baseLevel];
  const int k = (y - b.y0) >> 1;
  const float fy0 = float(y) - tr.Y0, fy1 = float(y + 1) - tr.Y0;
  const RowPlane q0 = Row(tr.q, fy0), u0 = Row(tr.t[0], fy0), v0 = Row(tr.t[1], fy0);
  const RowPlane q1 = Row(tr.q, fy1), u1 = Row(tr.t[0], fy1), v1 = Row(tr.t[1], fy1);
  for (int cx = cx0 & ~(kLanes - 1); cx < cx1; cx += kLanes) {
    const vf fx = ToF(cx + kLane) - tr.X0;
    const vf inv0 = 1.0f / Eval(q0, fx), inv1 = 1.0f / Eval(q1, fx);
    const vf top = Eval(u0, fx) * inv0, topV = Eval(v0, fx) * inv0;
    const vf bottom = Eval(u1, fx) * inv1, bottomV = Eval(v1, fx) * inv1;
    // Lanes 2j and 2j + 1 are the left and right pixels of one block.
    const vf tlU = DupEven(top), tlV = DupEven(topV);
    const FootprintV f = FootprintOf<VectorOps>(DupOdd(top) - tlU, DupOdd(topV) - tlV, DupEven(bottom) - tlU,
                                                DupEven(bottomV) - tlV, base.wf, base.hf, d.lodBias, d.aniso);
    const int c = cx - b.x0;
    std::memcpy(&b.lambda[k][c], &f.lambda, sizeof f.lambda);
    if (d.aniso > 1) {
      std::memcpy(&b.samples[k][c], &f.samples, sizeof f.samples);
      std::memcpy(&b.axisU[k][c], &f.axisU, sizeof f.axisU);
      std::memcpy(&b.axisV[k][c], &f.axisV, sizeof f.axisV);
    }
  }
}

// The blocks that the triangle's pixels in rows [y0, y1) of the tile
// starting at column tileX read: row y covers [lo[y - y0], hi[y - y0]),
// or, without lo and hi, every column of [x0, x1).
inline void FillBlocks(BlockLods& b, const Triangle& tr, const DrawRecord& d, int tileX, int x0, int x1, int y0,
                       int y1, const int32_t* lo, const int32_t* hi) {
  b.x0 = tileX, b.y0 = y0 & ~1;
  for (int y = b.y0; y < y1; y += 2) {
    int from = INT_MAX, to = INT_MIN;
    for (int r = std::max(y, y0); r < std::min(y + 2, y1); ++r) {
      const int l = lo ? lo[r - y0] : x0, h = hi ? hi[r - y0] : x1;
      if (l < h) from = std::min(from, l), to = std::max(to, h);
    }
    if (from < to) FillBlockRow(b, tr, d, y, from, to);
  }
}

// The texels of one vector of pixels of a perspective triangle (`rows`
// its planes at the pixels' rows, fx = x - X0); `footprint` gives their
// blocks' footprints, and is not called when the draw needs no level of
// detail.
template <bool kWL, typename FootprintFn>
[[gnu::always_inline]] inline Packed PerspectiveTexel(const DrawRecord& d, const Rows& rows, vf fx, vi mask,
                                                      const FootprintFn& footprint) {
  const TexCache& tex = *d.tex;
  const vf inv = 1.0f / Eval(rows.q, fx);
  const vf u = Eval(rows.t[0], fx) * inv, v = Eval(rows.t[1], fx) * inv;
  if (!d.needLod) return SampleWith<kWL>(d.mag, tex, d, LevelOf(tex, d.baseLevel), u, v);
  return SampleFootprint<kWL>(tex, d, u, v, footprint(), mask);
}

}  // namespace
}  // namespace zd3d::soft::ZSOFT_NS

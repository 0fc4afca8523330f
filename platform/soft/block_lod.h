// The level of detail of perspective triangles in the pixel kernels, one
// per aligned 2x2 block of pixels: the footprints of blocks, one a lane
// (BlockFootprint), which packed pixels find for themselves; a table of the
// blocks a triangle's spans cover within a tile (BlockLods), found before
// they are drawn; and the texels of a vector of pixels with them
// (PerspectiveTexel). The rule is stated in raster.h, under "Level of
// detail"; FootprintOf (raster.h) writes it, this header feeds it the
// differences.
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

namespace platform::d3d8::soft::ZSOFT_NS {
namespace {

// Block rows a tile's pixels can reach (one more than half its rows when
// its first row is odd).
constexpr int kBlockRows = kTile / 2 + 1;
// Blocks in a row of a tile.
constexpr int kBlockCols = kTile / 2;

// The footprints of one triangle's blocks over one tile: entry [k][j] is
// the block of pixel rows y0 + 2k and y0 + 2k + 1 (y0 even) and columns
// x0 + 2j and x0 + 2j + 1 (x0 the tile's first column). Only the entries
// that the triangle's pixels read are filled; rows are padded so that a
// vector read from any block of a row stays inside.
struct BlockLods {
  int x0 = 0, y0 = 0;
  static constexpr int kPitch = kBlockCols + kLanes;
  alignas(64) float lambda[kBlockRows][kPitch];
  // With the anisotropic filter only.
  alignas(64) int32_t samples[kBlockRows][kPitch];
  alignas(64) float axisU[kBlockRows][kPitch];
  alignas(64) float axisV[kBlockRows][kPitch];

  // The footprints of the kLanes pixels from (cx, y) on (cx a multiple of
  // kLanes): the blocks of the first half of the lanes read from the table,
  // each spread over its two pixels.
  [[gnu::always_inline]] FootprintV At(const DrawRecord& d, int cx, int y) const {
    const int k = (y - y0) >> 1, j = (cx - x0) >> 1;
    auto load = [&](const auto& table, auto& out) {
      std::memcpy(&out, &table[k][j], sizeof out);
      out = SpreadLow(out);
    };
    FootprintV f{};
    load(lambda, f.lambda);
    if (d.aniso > 1) load(samples, f.samples), load(axisU, f.axisU), load(axisV, f.axisV);
    return f;
  }
};

// The footprints of the blocks whose top-left pixels are (left, top), one
// a lane: from the planes at the top-left pixel, U0 and Q0, and their
// slopes, the exact differences of u = U / Q to the pixels right of it and
// below it (Q0 + dQ/dx and Q0 + dQ/dy there, whether the triangle covers
// them or not), with one division for both.
[[gnu::always_inline]] inline FootprintV BlockFootprint(const Triangle& tr, const DrawRecord& d, vi left, vi top) {
  const TexLevel& base = d.tex->level[d.baseLevel];
  const vf ft = ToF(top) - tr.Y0, fl = ToF(left) - tr.X0;
  const vf q0 = Eval(Row(tr.q, ft), fl), u0 = Eval(Row(tr.t[0], ft), fl), v0 = Eval(Row(tr.t[1], ft), fl);
  const Plane &q = tr.q, &u = tr.t[0], &v = tr.t[1];
  const vf q1 = q0 + q.dx, q2 = q0 + q.dy;
  const vf r = 1.0f / ((q0 * q1) * q2);
  const vf ix = q2 * r, iy = q1 * r;  // 1 / (Q0 Q1) and 1 / (Q0 Q2)
  const vf ux = (u.dx * q0 - u0 * q.dx) * ix, vx = (v.dx * q0 - v0 * q.dx) * ix;
  const vf uy = (u.dy * q0 - u0 * q.dy) * iy, vy = (v.dy * q0 - v0 * q.dy) * iy;
  return FootprintOf<VectorOps>(ux, vx, uy, vy, base.wf, base.hf, d.lodBias, d.aniso);
}

// The blocks that the triangle's pixels in rows [y0, y1) of the tile
// starting at column tileX read, row y covering [lo[y - y0], hi[y - y0]):
// per row of blocks, kLanes consecutive ones at a time.
inline void FillBlocks(BlockLods& b, const Triangle& tr, const DrawRecord& d, int tileX, int y0, int y1,
                       const int32_t* lo, const int32_t* hi) {
  b.x0 = tileX, b.y0 = y0 & ~1;
  for (int y = b.y0; y < y1; y += 2) {
    int from = INT_MAX, to = INT_MIN;
    for (int r = std::max(y, y0); r < std::min(y + 2, y1); ++r)
      if (lo[r - y0] < hi[r - y0]) from = std::min(from, lo[r - y0]), to = std::max(to, hi[r - y0]);
    if (from >= to) continue;
    const int k = (y - b.y0) >> 1;
    for (int j = (from - tileX) >> 1; j <= (to - 1 - tileX) >> 1; j += kLanes) {
      // The row's padding takes the lanes past its last block.
      const FootprintV f = BlockFootprint(tr, d, tileX + 2 * (j + kLane), SplatI(y));
      std::memcpy(&b.lambda[k][j], &f.lambda, sizeof f.lambda);
      if (d.aniso > 1) {
        std::memcpy(&b.samples[k][j], &f.samples, sizeof f.samples);
        std::memcpy(&b.axisU[k][j], &f.axisU, sizeof f.axisU);
        std::memcpy(&b.axisV[k][j], &f.axisV, sizeof f.axisV);
      }
    }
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
  // Lanes outside the triangle may have read entries that were not filled.
  FootprintV f = footprint();
  f.lambda = mask ? f.lambda : Splat(0.0f);
  if (d.aniso > 1) f.axisU = mask ? f.axisU : Splat(0.0f), f.axisV = mask ? f.axisV : Splat(0.0f);
  return SampleFootprint<kWL>(tex, d, u, v, f, mask);
}

}  // namespace
}  // namespace platform::d3d8::soft::ZSOFT_NS

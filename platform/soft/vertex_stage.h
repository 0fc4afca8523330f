// The front half of the software device's draws: the vertex stage
// (transform, texture-coordinate generation, screen position), clipping
// against the view volume, and triangle set-up (snapping, culling, the
// attribute planes and an affine triangle's level of detail) into the
// Triangles the pixel kernels read (raster.h).
//
// One draw at a time: Begin fixes everything the draw's vertices and
// triangles depend on; then the vertices are transformed, all together
// (ProcessVertices, in ranges on the pool for a large draw) or in ranges by
// the caller (TransformRange); then its primitives are set up (Primitives),
// possibly several ranges at once on different threads into different
// sinks. Every vertex and every primitive is worked out on its own from
// the draw's fixed state, so the triangles do not depend on who sets them up
// or in which order; a range's triangles come out in primitive order.
//
// The arithmetic is 32-bit float, operation by operation as written
// (-ffp-contract=off), except where set-up says otherwise: positions are
// snapped to 1/256 pixel and the planes are solved in double.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/soft/raster.h"
#include "platform/soft/thread_pool.h"

namespace platform::d3d8::soft {

// A vertex after the vertex stage.
struct Vtx {
  float h[4];        // clip-space position (pre-transformed: X*w, Y*w, Z*w, w)
  float X, Y, Z, q;  // screen position and 1/w
  float c[4];        // r g b a in 0..255
  float t[2];
  int code;          // outside which clip planes (bit k: plane k), after the vertex stage
};

// The tiles a triangle touches, inclusive, kept apart from the triangle so
// that binning reads 8 bytes per triangle.
struct TileRect {
  uint16_t x0, y0, x1, y1;
};

// Where set-up writes its triangles: `cap` slots from `tris`. A chunk that
// needs more than its slots only notes that it did (its draw is then set
// up again in one piece).
//
// With `stream`, the slots are filled with streaming stores, which write
// memory without fetching the lines first. That is for frames drawn on
// several threads: the last frame's tiles read these lines into other
// processors' caches, and taking them back for writing cost set-up three
// quarters of its time. On one thread the lines are the writer's own, and
// cached stores leave the triangles in its cache for the tiles. Streaming
// stores are fenced before Primitives returns.
struct TriSink {
  Triangle* tris;
  TileRect* rects;
  size_t n = 0, cap;
  bool stream;
  bool overflow = false;
  int row0 = 0xFFFF, row1 = -1;  // the tile rows the committed triangles touch
  TriSink(Triangle* t, TileRect* r, size_t slots, bool streaming)
      : tris(t), rects(r), cap(slots), stream(streaming) {}
  void Commit(const Triangle& t, const TileRect& r);
};

class VertexStage {
 public:
  // `record` is the draw's record, `draw` its index in the frame; both, and
  // `call`, must outlive the draw (until End). `width` x `height` is the
  // render target.
  void Begin(const DeviceState& state, const DrawCall& call, const VertexLayout& layout,
             const DrawRecord& record, uint32_t draw, int width, int height);
  void End() { record_ = nullptr; }

  // All of the draw's vertices; large draws in ranges on `pool`.
  void ProcessVertices(ThreadPool& pool);
  // Vertices [begin, end) of the draw; returns their clip codes, or-ed.
  int TransformRange(UINT begin, UINT end);
  // The clip codes of all of the draw's vertices, or-ed, after
  // ProcessVertices.
  int VertexCodes() const { return vertexCodes_; }

  // The triangles of primitives [begin, end) of the draw into `out`, whose
  // vertices have been transformed.
  void Primitives(UINT begin, UINT end, TriSink& out) const;

 private:
  // What the vertex stage of one draw needs, fixed before its vertices are
  // transformed (in ranges, possibly on several threads).
  struct Inputs {
    const DrawCall* call;
    VertexLayout layout;
    UINT first;
    DWORD tci, gen, ttff;
    D3DMATRIX T, wv, wvp, nm;
    bool normalize;
  };
  Inputs MakeInputs(const DeviceState& s, const DrawCall& call, const VertexLayout& layout);
  void Triangle3(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const;
  void Clip(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const;
  void Setup(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const;
  void ScreenOf(Vtx& v) const;
  int Codes(UINT begin, UINT end);

  std::vector<Vtx> verts_;
  int vertexCodes_ = 0;  // the clip codes of all of the draw's vertices, or-ed
  bool pretransformed_ = false;
  bool flat_ = false;
  DWORD cull_ = D3DCULL_CCW;
  float vpX_ = 0, vpY_ = 0, vpW_ = 0, vpH_ = 0, vpMinZ_ = 0, vpMaxZ_ = 1;
  int clipX0_ = 0, clipY0_ = 0, clipX1_ = 0, clipY1_ = 0;
  float planes_[6][4];
  const DrawRecord* record_ = nullptr;
  uint32_t draw_ = 0;  // the record's index in the frame
  Inputs inputs_{};
};

}  // namespace platform::d3d8::soft

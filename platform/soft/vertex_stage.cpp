// The front half of the software device's draws (see vertex_stage.h).
#include "platform/soft/vertex_stage.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/d3d8/vertex_math.h"

namespace platform::d3d8::soft {

namespace {

constexpr float kGuard = 32768.0f;  // pre-transformed geometry is cut this far outside

// Signed plane value of the homogeneous position, 0 or more inside. The planes are not normalised,
// so only the sign and ratios along an edge mean anything.
inline float Dist(const float* pl, const Vtx& v) {
  return pl[0] * v.h[0] + pl[1] * v.h[1] + pl[2] * v.h[2] + pl[3] * v.h[3];
}

// Bit k is set when the vertex is outside plane k. The negated comparison makes a NaN count as
// outside.
int Outcode(const float (*pl)[4], const Vtx& v) {
  int code = 0;
  for (int k = 0; k < 6; ++k)
    if (!(Dist(pl[k], v) >= 0.0f)) code |= 1 << k;
  return code;
}

// A copy of `from` at `to`, which is 8-byte aligned, by streaming stores
// (x86-64; a plain copy elsewhere).
template <class T>
void Stream(T* to, const T& from) {
  // The loop below writes whole 8-byte words, so a size with a remainder would lose its tail.
  static_assert(sizeof(T) % 8 == 0);
#if defined(__x86_64__)
  long long words[sizeof(T) / 8];
  std::memcpy(words, &from, sizeof words);
  for (size_t i = 0; i < sizeof(T) / 8; ++i) _mm_stream_si64(reinterpret_cast<long long*>(to) + i, words[i]);
#else
  std::memcpy(static_cast<void*>(to), &from, sizeof(T));
#endif
}

}  // namespace

// Appends a triangle and its tile rectangle at the same index and widens row0..row1 to the tile
// rows it touches. Once the sink is full, it only sets `overflow` and drops the triangle, leaving
// the count and the rows as they were.
void TriSink::Commit(const Triangle& t, const TileRect& r) {
  if (n >= cap) {
    overflow = true;
    return;
  }
  if (!stream) {
    tris[n] = t;
    rects[n] = r;
  } else {
    // Streaming stores are weakly ordered; Primitives issues the fence once its whole range is
    // written.
    Stream(tris + n, t);
    Stream(rects + n, r);
  }
  ++n;
  row0 = std::min<int>(row0, r.y0);
  row1 = std::max<int>(row1, r.y1);
}

// Takes over the state for one draw. ProcessVertices must follow, and then Primitives, which reads
// the vertices it leaves. Both the record and the call are kept by pointer, so they must outlive
// those steps.
void VertexStage::Begin(const DeviceState& state, const DrawCall& call, const VertexLayout& layout,
                        const DrawRecord& record, uint32_t draw, int width, int height) {
  record_ = &record;
  draw_ = draw;
  pretransformed_ = layout.pretransformed;
  flat_ = state.renderState[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  cull_ = state.renderState[D3DRS_CULLMODE];
  const D3DVIEWPORT8& vp = state.viewport;
  vpX_ = float(vp.X), vpY_ = float(vp.Y), vpW_ = float(vp.Width), vpH_ = float(vp.Height);
  vpMinZ_ = vp.MinZ, vpMaxZ_ = vp.MaxZ;
  // The viewport cut to the target, with exclusive right and bottom edges: X 600 and Width 200 on
  // a 640-pixel target give 600..640. A viewport starting beyond the target gives an empty range,
  // and Setup then drops every triangle.
  clipX0_ = std::min<int>(int(vp.X), width);
  clipY0_ = std::min<int>(int(vp.Y), height);
  clipX1_ = std::min<int>(int(vp.X + vp.Width), width);
  clipY1_ = std::min<int>(int(vp.Y + vp.Height), height);

  // The clip volume -w <= x <= w, -w <= y <= w, 0 <= z <= w, each row written as a plane that is 0
  // or more inside.
  static const float kVolume[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1},
                                      {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  if (layout.pretransformed) {
    // 0 <= Z <= 1 (z = 1 inside) and a guard band far outside the viewport
    // in x and y; the viewport rectangle does the rest.
    const float g0x = vpX_ - kGuard, g1x = vpX_ + vpW_ + kGuard;
    // These vertices carry h = (X*w, Y*w, Z*w, w) with w > 0, so a plane such as (1, 0, 0, -g0x)
    // tests X >= g0x. A viewport at 0 with width 640 keeps X from -32768 to 33408.
    const float g0y = vpY_ - kGuard, g1y = vpY_ + vpH_ + kGuard;
    const float pl[6][4] = {{1, 0, 0, -g0x}, {-1, 0, 0, g1x}, {0, 1, 0, -g0y},
                            {0, -1, 0, g1y}, {0, 0, 1, 0},    {0, 0, -1, 1}};
    std::memcpy(planes_, pl, sizeof planes_);
  } else {
    std::memcpy(planes_, kVolume, sizeof planes_);
  }

  inputs_ = MakeInputs(state, call, layout);
}

VertexStage::Inputs VertexStage::MakeInputs(const DeviceState& s, const DrawCall& call,
                                            const VertexLayout& layout) {
  // Only grows: a draw with fewer vertices leaves the rest untouched.
  if (verts_.size() < call.vertexCount) verts_.resize(call.vertexCount);
  Inputs st{};
  st.call = &call;
  st.layout = layout;
  // With indices, vertex minIndex lands in verts_[0]; Primitives subtracts the same base when it
  // looks vertices up.
  st.first = call.indices ? call.minIndex : 0;
  const DWORD* ts = s.stageState[0];
  st.tci = ts[D3DTSS_TEXCOORDINDEX];
  // The high half selects how coordinates are generated, the low half which coordinate set is
  // used.
  st.gen = st.tci & 0xFFFF0000u;
  st.ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
  st.T = s.textureMatrix[0];
  st.nm = D3DMATRIX{};
  st.normalize = s.renderState[D3DRS_NORMALIZENORMALS] != FALSE;
  if (!layout.pretransformed) {
    st.wv = Multiply(s.world, s.view);
    st.wvp = Multiply(st.wv, s.projection);
    // TransformRange reads the normal matrix in these two modes only; otherwise it stays zero.
    if (st.gen == D3DTSS_TCI_CAMERASPACENORMAL || st.gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR)
      st.nm = NormalMatrix(st.wv);
  }
  return st;
}

void VertexStage::ProcessVertices(ThreadPool& pool) {
  const Inputs& st = inputs_;
  const UINT count = st.call->vertexCount;
  // Every vertex on its own: ranges can go to different threads.
  constexpr UINT kPerChunk = 256;
  // At most two chunks per thread, and no chunk below 256 vertices: 1000 vertices on 8 threads
  // make min(16, 3) = 3 chunks. Fewer than 512 vertices run on the calling thread.
  const int chunks =
      pool.Threads() > 1 ? int(std::min<UINT>(UINT(pool.Threads()) * 2, count / kPerChunk)) : 0;
  if (chunks < 2) {
    vertexCodes_ = TransformRange(0, count);
    return;
  }
  std::atomic<int> codes{0};
  // Neighbouring chunks share their boundary value, so they cover the range without gap or
  // overlap: 1000 vertices in 3 chunks give 0..333, 333..666 and 666..1000. The 64-bit product
  // keeps large counts from wrapping.
  pool.Run(chunks, [&](int c) {
    codes.fetch_or(TransformRange(UINT(uint64_t(count) * UINT(c) / UINT(chunks)),
                                  UINT(uint64_t(count) * UINT(c + 1) / UINT(chunks))));
  });
  vertexCodes_ = codes.load();
}

// Fills verts_[begin, end) with clip position, colour, texture coordinates, screen position and
// outcode, and returns the outcodes ORed together. It writes no other shared state, which is what
// lets ranges run at once.
int VertexStage::TransformRange(UINT begin, UINT end) {
  const Inputs& st = inputs_;
  const DrawCall& call = *st.call;
  const VertexLayout& layout = st.layout;
  const UINT first = st.first;
  const DWORD tci = st.tci, gen = st.gen, ttff = st.ttff;
  const D3DMATRIX& T = st.T;

  if (layout.pretransformed) {
    // Screen positions as given. Texture-coordinate generation and texture
    // transforms do not apply to pre-transformed vertices: a texgen flag left
    // set is ignored and the vertex's own coordinates are used.
    for (UINT i = begin; i < end; ++i) {
      const uint8_t* p = call.vertices + size_t(first + i) * call.stride;
      Vtx& v = verts_[i];
      v.X = VertexFloat(p);
      v.Y = VertexFloat(p + 4);
      v.Z = VertexFloat(p + 8);
      float rhw = VertexFloat(p + 12);
      // Zero, negative, infinite and NaN values all become 1 before the division below.
      if (!(rhw > 0.0f) || !std::isfinite(rhw)) rhw = 1.0f;
      v.q = rhw;
      float w = 1.0f / rhw;
      // Rebuilds a homogeneous position so that Outcode and Clip work as for transformed vertices.
      // X = 100 with rhw = 0.5 gives w = 2 and h[0] = 200, which ScreenOf divides back to 100 for
      // vertices made by clipping.
      v.h[0] = v.X * w;
      v.h[1] = v.Y * w;
      v.h[2] = v.Z * w;
      v.h[3] = w;
      uint32_t c = layout.diffuse >= 0 ? VertexWord(p + layout.diffuse) : 0xFFFFFFFFu;
      // Unpacks ARGB into red, green, blue, alpha as floats from 0 to 255: 0x80FF4000 becomes 255,
      // 64, 0, 128.
      v.c[0] = float((c >> 16) & 255), v.c[1] = float((c >> 8) & 255), v.c[2] = float(c & 255),
      v.c[3] = float(c >> 24);
      if (layout.texcoord >= 0) {
        v.t[0] = VertexFloat(p + layout.texcoord);
        v.t[1] = VertexFloat(p + layout.texcoord + 4);
      } else {
        v.t[0] = v.t[1] = 0.0f;
      }
    }
    return Codes(begin, end);
  }

  const D3DMATRIX& wv = st.wv;
  const D3DMATRIX& nm = st.nm;
  const bool normalize = st.normalize;
  const auto& M = st.wvp.m;
  for (UINT i = begin; i < end; ++i) {
    const uint8_t* p = call.vertices + size_t(first + i) * call.stride;
    Vtx& v = verts_[i];
    const float x = VertexFloat(p), y = VertexFloat(p + 4), z = VertexFloat(p + 8);
    // Row vector times matrix with an implied w of 1, so the translation comes from row 3.
    for (int k = 0; k < 4; ++k) v.h[k] = x * M[0][k] + y * M[1][k] + z * M[2][k] + M[3][k];
    // Lighting is not offered: the vertex colour (white without one) is used.
    uint32_t c = layout.diffuse >= 0 ? VertexWord(p + layout.diffuse) : 0xFFFFFFFFu;
    v.c[0] = float((c >> 16) & 255), v.c[1] = float((c >> 8) & 255), v.c[2] = float(c & 255),
    v.c[3] = float(c >> 24);

    float in[4];
    if (gen == D3DTSS_TCI_CAMERASPACENORMAL || gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
      float n[3] = {0, 0, 0};  // no vertex normal: a zero normal
      if (layout.normal >= 0)
        for (int k = 0; k < 3; ++k) n[k] = VertexFloat(p + layout.normal + 4 * k);
      float nc[3];
      for (int k = 0; k < 3; ++k) nc[k] = n[0] * nm.m[0][k] + n[1] * nm.m[1][k] + n[2] * nm.m[2][k];
      if (normalize && layout.normal >= 0) {
        float len = std::sqrt(nc[0] * nc[0] + nc[1] * nc[1] + nc[2] * nc[2]);
        // A zero normal stays zero instead of being divided by its length.
        if (len > 0.0f) nc[0] /= len, nc[1] /= len, nc[2] /= len;
      }
      if (gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
        // R = 2 (E.N) N - E, E the unit vector from the vertex to the eye.
        float pc[3];
        for (int k = 0; k < 3; ++k)
          pc[k] = x * wv.m[0][k] + y * wv.m[1][k] + z * wv.m[2][k] + wv.m[3][k];
        float len = std::sqrt(pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2]);
        float e[3] = {0, 0, 0};
        // A vertex exactly at the eye keeps a zero E, which makes the reflection vector zero too.
        if (len > 0.0f) e[0] = -pc[0] / len, e[1] = -pc[1] / len, e[2] = -pc[2] / len;
        float d = e[0] * nc[0] + e[1] * nc[1] + e[2] * nc[2];
        for (int k = 0; k < 3; ++k) nc[k] = 2.0f * d * nc[k] - e[k];
      }
      in[0] = nc[0], in[1] = nc[1], in[2] = nc[2], in[3] = 1.0f;
    } else if (gen == D3DTSS_TCI_CAMERASPACEPOSITION) {
      for (int k = 0; k < 3; ++k)
        in[k] = x * wv.m[0][k] + y * wv.m[1][k] + z * wv.m[2][k] + wv.m[3][k];
      in[3] = 1.0f;
    } else {
      // Two coordinates given: the missing ones are (1, 0), so a 2-D texture
      // matrix keeps its translation in its third row.
      if (layout.texcoord >= 0 && (tci & 0xFFFF) == 0) {
        in[0] = VertexFloat(p + layout.texcoord);
        in[1] = VertexFloat(p + layout.texcoord + 4);
      } else {
        in[0] = in[1] = 0.0f;
      }
      in[2] = 1.0f, in[3] = 0.0f;
    }
    // The matrix applies to generated coordinates as well as to the vertex's own. Other counts
    // pass the first two inputs through unchanged.
    if (ttff >= 1 && ttff <= 4) {
      // Texture matrix applied; the first two results are used (PROJECTED is
      // not offered).
      for (int k = 0; k < 2; ++k)
        v.t[k] = in[0] * T.m[0][k] + in[1] * T.m[1][k] + in[2] * T.m[2][k] + in[3] * T.m[3][k];
    } else {
      v.t[0] = in[0], v.t[1] = in[1];
    }
  }
  for (UINT i = begin; i < end; ++i) ScreenOf(verts_[i]);
  return Codes(begin, end);
}

// Stores each vertex's outcode for Triangle3 and returns their union; 0 means that no vertex in
// the range is outside any plane.
int VertexStage::Codes(UINT begin, UINT end) {
  int any = 0;
  for (UINT i = begin; i < end; ++i) {
    verts_[i].code = Outcode(planes_, verts_[i]);
    any |= verts_[i].code;
  }
  return any;
}

// Derives the screen position and q = 1/w from h. Clip calls it for each vertex it creates, so h
// must be complete first.
void VertexStage::ScreenOf(Vtx& v) const {
  const float w = v.h[3];
  if (pretransformed_) {
    v.X = v.h[0] / w;
    v.Y = v.h[1] / w;
    v.Z = v.h[2] / w;
    v.q = 1.0f / w;
    return;
  }
  // Zeros stand in where the division has no usable result. A negative w cannot pass both x
  // planes, as x + w and w - x add up to 2w, so Triangle3 never sends such a vertex straight to
  // Setup.
  if (!(w > 0.0f)) {
    v.X = v.Y = v.Z = 0.0f, v.q = 0.0f;
    return;
  }
  const float nx = v.h[0] / w, ny = v.h[1] / w, nz = v.h[2] / w;
  // Maps -1..1 onto the viewport, with y flipped because screen y runs down. With a viewport at 0
  // and width 640, nx = 0.5 gives 1.5 * 320 = 480.
  v.X = vpX_ + (1.0f + nx) * (vpW_ * 0.5f);
  v.Y = vpY_ + (1.0f - ny) * (vpH_ * 0.5f);
  v.Z = vpMinZ_ + nz * (vpMaxZ_ - vpMinZ_);
  v.q = 1.0f / w;
}

// Drops a triangle whose vertices are all outside one common plane and sets up one that is
// entirely inside. The rest goes through Clip, including triangles that turn out to miss the
// volume.
void VertexStage::Triangle3(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const {
  const int ca = a.code, cb = b.code, cc = c.code;
  if (ca & cb & cc) return;
  if ((ca | cb | cc) == 0) {
    Setup(a, b, c, out);
    return;
  }
  Clip(a, b, c, out);
}

// Cuts the polygon by one plane after another, reading one buffer and writing the other. A convex
// polygon gains at most one vertex per plane, so 3 + 6 = 9 fit in the 12 places.
void VertexStage::Clip(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const {
  Vtx buf[2][12];
  int n = 3;
  buf[0][0] = a, buf[0][1] = b, buf[0][2] = c;
  int cur = 0;
  for (int k = 0; k < 6 && n >= 3; ++k) {
    const float* pl = planes_[k];
    Vtx* in = buf[cur];
    Vtx* dst = buf[cur ^ 1];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const Vtx& p = in[i];
      const Vtx& q = in[(i + 1) % n];
      const float dp = Dist(pl, p), dq = Dist(pl, q);
      const bool pin = dp >= 0.0f, qin = dq >= 0.0f;
      if (pin) dst[m++] = p;
      if (pin != qin && m < 12) {
        // Always cut from the inside vertex, so an edge shared by two
        // triangles is cut at the same point for both.
        const Vtx& s = pin ? p : q;
        const Vtx& e = pin ? q : p;
        const float ds = pin ? dp : dq, de = pin ? dq : dp;
        // The signs differ here, so for ordinary numbers ds >= 0 > de and the divisor is positive.
        // Distances 3 and -1 give t = 0.75.
        const float t = ds / (ds - de);
        Vtx r;
        // Interpolation happens on h before the division by w, where colours and texture
        // coordinates are linear too. Blending screen positions instead would distort them under
        // perspective.
        for (int j = 0; j < 4; ++j) r.h[j] = s.h[j] + t * (e.h[j] - s.h[j]);
        for (int j = 0; j < 4; ++j) r.c[j] = s.c[j] + t * (e.c[j] - s.c[j]);
        for (int j = 0; j < 2; ++j) r.t[j] = s.t[j] + t * (e.t[j] - s.t[j]);
        ScreenOf(r);
        dst[m++] = r;
      }
    }
    n = m;
    cur ^= 1;
  }
  if (n < 3) return;
  const Vtx* poly = buf[cur];
  // A corner with w = 0 can lie on the planes and so survive the cuts, but has no 1/w; the whole
  // polygon is dropped then.
  for (int i = 0; i < n; ++i)
    if (!(poly[i].h[3] > 0.0f)) return;
  // A fan around the first corner, n - 2 triangles in the polygon's order, so they keep its
  // winding for the culling in Setup.
  for (int i = 1; i + 1 < n; ++i) Setup(poly[0], poly[i], poly[i + 1], out);
}

// Rounds to 1/256 pixel, halves upward: 10.3 * 256 = 2636.8 becomes 2637. Floor keeps the rule the
// same for negative values.
inline int64_t Snap(float v) { return int64_t(std::floor(double(v) * 256.0 + 0.5)); }

// Turns three screen vertices into a Triangle: culls, orders them clockwise, finds the pixel
// bounds, then derives the planes from which attributes are interpolated. Dropped triangles return
// before Commit.
void VertexStage::Setup(const Vtx& va, const Vtx& vb, const Vtx& vc, TriSink& out) const {
  const Vtx* v[3] = {&va, &vb, &vc};
  int64_t x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    // A NaN or an infinity has no integer value to snap to.
    if (!std::isfinite(v[k]->X) || !std::isfinite(v[k]->Y)) return;
    x[k] = Snap(v[k]->X);
    y[k] = Snap(v[k]->Y);
  }
  // Twice the signed area, taken from the snapped positions so that culling and the edges agree.
  // Triangles that collapse by snapping leave here, before anything is divided by the area.
  const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  if (area == 0) return;
  // area > 0: clockwise on screen (y down).
  if (cull_ == D3DCULL_CCW && area < 0) return;
  if (cull_ == D3DCULL_CW && area > 0) return;

  float flatColor[4];
  if (flat_) std::memcpy(flatColor, va.c, sizeof flatColor);
  // Swapping two vertices makes the area positive. Pointers and snapped coordinates must move
  // together, and v[0] stays the origin of the planes.
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
  }

  Triangle tr;
  for (int k = 0; k < 3; ++k) {
    tr.x[k] = x[k];
    tr.y[k] = y[k];
    // Edge k runs from vertex k to vertex m. In clockwise order with y down, a top edge runs right
    // and a left edge runs up. The flag lets a pixel centre exactly on a shared edge belong to
    // just one of the two triangles.
    const int m = k == 2 ? 0 : k + 1;
    tr.topLeft[k] = (y[k] == y[m] && x[m] > x[k]) || (y[m] < y[k]);
  }
  const int64_t minx = std::min({x[0], x[1], x[2]}), maxx = std::max({x[0], x[1], x[2]});
  const int64_t miny = std::min({y[0], y[1], y[2]}), maxy = std::max({y[0], y[1], y[2]});
  // Pixel centres i*256 within [minx, maxx].
  auto ceilDiv = [](int64_t a) { return a >= 0 ? (a + 255) / 256 : -((-a) / 256); };
  // Integer division truncates toward zero, so negative values need their own branch: for -300,
  // ceilDiv gives -1 and floorDiv gives -2.
  auto floorDiv = [](int64_t a) { return a >= 0 ? a / 256 : -((-a + 255) / 256); };
  // Minimums are inclusive and maximums exclusive. From x = 2637 (10.3) to 3200 (12.5) the centres
  // are 11 and 12, so minX = 11 and maxX = 13.
  tr.minX = int32_t(std::max<int64_t>(clipX0_, ceilDiv(minx)));
  tr.maxX = int32_t(std::min<int64_t>(clipX1_, floorDiv(maxx) + 1));
  tr.minY = int32_t(std::max<int64_t>(clipY0_, ceilDiv(miny)));
  tr.maxY = int32_t(std::min<int64_t>(clipY1_, floorDiv(maxy) + 1));
  // Thin triangles can fall between pixel centres. Past this test maxX - 1 and maxY - 1 are valid
  // pixels, which the tile rectangle below relies on.
  if (tr.minX >= tr.maxX || tr.minY >= tr.maxY) return;

  tr.draw = draw_;
  tr.X0 = float(double(x[0]) / 256.0);
  tr.Y0 = float(double(y[0]) / 256.0);
  const double dx1 = double(x[1] - x[0]) / 256.0, dy1 = double(y[1] - y[0]) / 256.0;
  const double dx2 = double(x[2] - x[0]) / 256.0, dy2 = double(y[2] - y[0]) / 256.0;
  const double A = dx1 * dy2 - dx2 * dy1;
  // Solves for the slopes that reproduce the values at all three vertices, relative to (X0, Y0).
  // Corners (0,0), (4,0), (0,4) with values 0, 8, 4 have A = 16, so dx = 32 / 16 = 2 and dy = 16 /
  // 16 = 1.
  auto plane = [&](float a0, float a1, float a2) {
    const double d1 = double(a1) - a0, d2 = double(a2) - a0;
    Plane p;
    p.a0 = a0;
    p.dx = float((d1 * dy2 - d2 * dy1) / A);
    p.dy = float((d2 * dx1 - d1 * dx2) / A);
    return p;
  };
  tr.z = plane(v[0]->Z, v[1]->Z, v[2]->Z);
  // With equal q at all three vertices the attributes are linear on screen, and no division per
  // pixel is needed.
  tr.perspective = !(v[0]->q == v[1]->q && v[1]->q == v[2]->q);
  auto col = [&](int k, int j) { return flat_ ? flatColor[j] : v[k]->c[j]; };
  if (tr.perspective) {
    // Under perspective only q and attribute * q are linear on screen; dividing the two gives the
    // attribute back at a pixel. Depth is already divided by w, so its plane is the same in both
    // cases.
    tr.q = plane(v[0]->q, v[1]->q, v[2]->q);
    for (int j = 0; j < 4; ++j)
      tr.c[j] = plane(col(0, j) * v[0]->q, col(1, j) * v[1]->q, col(2, j) * v[2]->q);
    for (int j = 0; j < 2; ++j)
      tr.t[j] = plane(v[0]->t[j] * v[0]->q, v[1]->t[j] * v[1]->q, v[2]->t[j] * v[2]->q);
  } else {
    tr.q = Plane{1.0f, 0.0f, 0.0f};
    for (int j = 0; j < 4; ++j) tr.c[j] = plane(col(0, j), col(1, j), col(2, j));
    for (int j = 0; j < 2; ++j) tr.t[j] = plane(v[0]->t[j], v[1]->t[j], v[2]->t[j]);
  }
  // These defaults stay for perspective triangles, whose footprint varies from pixel to pixel.
  tr.lod = 0.0f;
  tr.samples = 1;
  tr.axisU = tr.axisV = 0.0f;
  if (record_->tex && record_->needLod && !tr.perspective) {
    // u and v change by their planes' slopes from pixel to pixel: one
    // footprint for the whole triangle.
    const TexLevel& B = record_->tex->level[record_->baseLevel];
    const Footprint<float, int32_t> f = FootprintOf(tr.t[0].dx, tr.t[1].dx, tr.t[0].dy, tr.t[1].dy, B.wf, B.hf,
                                                    record_->lodBias, record_->aniso);
    tr.lod = f.lambda, tr.samples = f.samples, tr.axisU = f.axisU, tr.axisV = f.axisV;
  }

  // The tile rectangle includes its last column and row, hence the - 1 on the exclusive maximums.
  out.Commit(tr, TileRect{uint16_t(tr.minX / kTile), uint16_t(tr.minY / kTile),
                          uint16_t((tr.maxX - 1) / kTile), uint16_t((tr.maxY - 1) / kTile)});
}

// Assembles primitives begin..end from the vertices ProcessVertices left and sends each through
// Triangle3 into `out`. The stage itself is only read here.
void VertexStage::Primitives(UINT begin, UINT end, TriSink& out) const {
  const DrawCall& call = *inputs_.call;
  auto vertex = [&](UINT i) -> const Vtx& {
    return call.indices ? verts_[call.Index(i) - call.minIndex] : verts_[i];
  };
  for (UINT p = begin; p < end; ++p) {
    UINT i0, i1, i2;
    if (call.type == D3DPT_TRIANGLELIST) {
      i0 = 3 * p, i1 = 3 * p + 1, i2 = 3 * p + 2;
    } else if (call.type == D3DPT_TRIANGLESTRIP) {
      // Odd triangles swap their last two vertices to keep the winding.
      if (p & 1)
        i0 = p, i1 = p + 2, i2 = p + 1;
      else
        i0 = p, i1 = p + 1, i2 = p + 2;
    } else {
      // A fan: every triangle shares vertex 0, so p = 2 uses 0, 3 and 4.
      i0 = 0, i1 = p + 1, i2 = p + 2;
    }
    Triangle3(vertex(i0), vertex(i1), vertex(i2), out);
  }
  // The streaming stores reach memory before the triangles are handed on.
#if defined(__x86_64__)
  if (out.stream) _mm_sfence();
#endif
}

}  // namespace platform::d3d8::soft

// The reference software device: colour and depth buffers in memory,
// presented through SDL when it has a window.
//
// A draw call is processed at once (vertex transform, texture-coordinate
// generation, clipping, viewport, snapping, culling, triangle set-up): on
// the calling thread, or for a large draw in chunks on the thread pool that
// give the same triangles in the same order. The pixels are drawn later,
// when the frame needs them (Clear, Present, ReadBackBuffer, a texture that
// must be refreshed): the triangles are binned into 32x32 tiles, and every
// tile is drawn by one worker of the pool, triangles in submission order, so
// the result does not depend on the number of threads (a tile with many
// triangles is split into bands of rows, each still drawn by one worker). A
// clear is kept until the next such flush and applied to each tile just
// before the tile's triangles. Buffers are kept between frames.
//
// The pixel kernels exist for AVX-512, AVX2 and baseline SSE2; the widest the
// processor has is used, unless ZORVI_SOFT_SIMD=avx2 or =sse in the
// environment asks for a narrower one.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3d8/presenter.h"
#include "platform/soft/raster.h"
#include "platform/soft/state_mapping.h"
#include "platform/soft/texture_cache.h"
#include "platform/soft/thread_pool.h"
#include "platform/soft/vertex_math.h"

namespace zd3d {

namespace {

using namespace soft;

constexpr int kTile = 32;
constexpr float kGuard = 32768.0f;  // pre-transformed geometry is cut this far outside

// ---------------------------------------------------------------------------
// Vertices after the vertex stage.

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

// The frame's triangles and their tile rectangles, indexed alike. Only
// slots that were written are ever read: a large draw's chunks each own a
// range of slots sized for their worst case, and the slots they leave
// unused are skipped by binning (so the storage is untouched memory, not
// constructed objects). Grows, never shrinks.
struct TriStore {
  Triangle* tris = nullptr;
  TileRect* rects = nullptr;
  size_t cap = 0;
  TriStore() = default;
  TriStore(const TriStore&) = delete;
  TriStore& operator=(const TriStore&) = delete;
  ~TriStore() { Free(); }
  // Room for `need` slots; the first `used` are kept.
  void Reserve(size_t need, size_t used) {
    if (need <= cap) return;
    const size_t c = std::max<size_t>({need, cap * 2, 4096});
    auto* t = static_cast<Triangle*>(::operator new(c * sizeof(Triangle), std::align_val_t(64)));
    auto* r = static_cast<TileRect*>(::operator new(c * sizeof(TileRect), std::align_val_t(64)));
    if (used) {
      std::memcpy(static_cast<void*>(t), tris, used * sizeof(Triangle));
      std::memcpy(static_cast<void*>(r), rects, used * sizeof(TileRect));
    }
    Free();
    tris = t, rects = r, cap = c;
  }
  void Free() {
    if (tris) ::operator delete(tris, std::align_val_t(64));
    if (rects) ::operator delete(rects, std::align_val_t(64));
    tris = nullptr, rects = nullptr, cap = 0;
  }
};

// Where set-up writes its triangles: `cap` slots from `tris`. A chunk that
// needs more than its slots only notes that it did (its draw is then set
// up again in one piece).
struct TriSink {
  Triangle* tris;
  TileRect* rects;
  size_t n = 0, cap;
  bool overflow = false;
  Triangle spare;
  TriSink(Triangle* t, TileRect* r, size_t slots) : tris(t), rects(r), cap(slots) {}
  Triangle& Slot() {
    if (n < cap) return tris[n];
    overflow = true;
    return spare;
  }
  int row0 = 0xFFFF, row1 = -1;  // the tile rows the committed triangles touch
  void Commit(const TileRect& r) {
    if (n >= cap) return;
    rects[n++] = r;
    row0 = std::min<int>(row0, r.y0);
    row1 = std::max<int>(row1, r.y1);
  }
};

inline float Dist(const float* pl, const Vtx& v) {
  return pl[0] * v.h[0] + pl[1] * v.h[1] + pl[2] * v.h[2] + pl[3] * v.h[3];
}

int Outcode(const float (*pl)[4], const Vtx& v) {
  int code = 0;
  for (int k = 0; k < 6; ++k)
    if (!(Dist(pl[k], v) >= 0.0f)) code |= 1 << k;
  return code;
}

class SoftBackend final : public Backend {
 public:
  explicit SoftBackend(const BackendConfig& config)
      : width_(int(config.width)),
        height_(int(config.height)),
        stride_((int(config.width) + kTile - 1) / kTile * kTile),
        rows_((int(config.height) + kTile - 1) / kTile * kTile),
        tilesX_(stride_ / kTile),
        tilesY_(rows_ / kTile),
        color_(size_t(stride_) * rows_, 0xFF000000u),
        depth_(config.depth ? size_t(stride_) * rows_ : 0, 0xFFFF),
        bins_(size_t(tilesX_) * tilesY_),
        binCount_(size_t(tilesX_) * tilesY_, 0) {
    int threads = config.threads > 0 ? config.threads : DefaultThreads();
    pool_ = std::make_unique<ThreadPool>(std::max(1, threads));
    if (!depth_.empty()) {
      // One spare line on each side and line alignment, so that no other
      // data shares these lines.
      depthStore_.assign(size_t(tilesX_) * size_t(tilesY_) * kDepthStride + 3 * kDepthStride, 0xFFFF);
      const uintptr_t at = reinterpret_cast<uintptr_t>(depthStore_.data()) + 64;
      depthState_ = reinterpret_cast<int32_t*>(at & ~uintptr_t(63));
    }
    // The widest kernels the processor runs, unless ZORVI_SOFT_SIMD names a
    // narrower set (avx2 or sse). All give the same pixels.
    const char* simd = std::getenv("ZORVI_SOFT_SIMD");
    const std::string limit = simd ? simd : "";
    // Both wide builds also use POPCNT, BMI1 and BMI2.
    const bool bits = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2");
    const bool avx512 = bits && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        limit != "avx2" && limit != "sse";
    const bool avx2 = bits && __builtin_cpu_supports("avx2") && limit != "sse";
    kernel_ = avx512 ? &avx512::RasterTile : avx2 ? &avx2::RasterTile : &sse::RasterTile;
    if (config.window) presenter_ = std::make_unique<WindowPresenter>(config.window, config.width, config.height);
  }

  ~SoftBackend() override = default;

  bool Ok() const { return !presenter_ || presenter_->Ok(); }

  void Clear(std::span<const D3DRECT> rects, DWORD flags, D3DCOLOR color, float z,
             DWORD) override {
    // Work queued before the clear is drawn first; the clear itself waits
    // for the next flush, where each tile is cleared just before its
    // triangles are drawn (while its pixels are in the cache).
    Flush();
    const bool target = (flags & D3DCLEAR_TARGET) != 0;
    const bool zbuffer = (flags & D3DCLEAR_ZBUFFER) && !depth_.empty();
    if (rects.empty() || (!target && !zbuffer)) return;
    clear_.rects.assign(rects.begin(), rects.end());
    clear_.target = target;
    clear_.zbuffer = zbuffer;
    // The back buffer is X8R8G8B8: alpha is not stored and reads back as 0xFF.
    clear_.color = color | 0xFF000000u;
    clear_.depth = uint16_t(z * 65535.0f + 0.5f);
    clear_.pending = true;
  }

  void Present() override {
    Flush();
    if (!presenter_) return;
    if (stride_ == width_) {
      presenter_->Present(color_.data());
      return;
    }
    CopyOut(staging_);
    presenter_->Present(staging_.data());
  }

  void Draw(const DeviceState& state, const DrawCall& call) override;

  bool ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) override {
    Flush();
    CopyOut(pixels);
    width = UINT(width_);
    height = UINT(height_);
    return true;
  }

 private:
  void CopyOut(std::vector<uint32_t>& out) const {
    out.resize(size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
      std::memcpy(out.data() + size_t(y) * width_, color_.data() + size_t(y) * stride_,
                  size_t(width_) * 4);
  }

  struct VertexStage;
  VertexStage MakeStage(const DeviceState& s, const DrawCall& call, const VertexLayout& layout);
  void ProcessVertices(const VertexStage& st);
  int TransformRange(const VertexStage& st, UINT begin, UINT end);
  void Triangle3(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const;
  void Clip(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const;
  void Setup(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const;
  void ScreenOf(Vtx& v) const;
  int Codes(UINT begin, UINT end);
  void Flush();

  int width_, height_, stride_, rows_, tilesX_, tilesY_;
  std::vector<uint32_t> color_;
  std::vector<uint16_t> depth_;
  // Per 8 rows of each tile: see TileJob::depthState. The buffer starts at
  // 0xFFFF everywhere. Each tile's four entries have a cache line of their
  // own, since tiles are drawn on different threads.
  static constexpr size_t kDepthStride = 16;
  std::vector<int32_t> depthStore_;
  int32_t* depthState_ = nullptr;
  std::vector<uint32_t> staging_;
  std::unique_ptr<WindowPresenter> presenter_;
  std::unique_ptr<ThreadPool> pool_;
  void (*kernel_)(const TileJob&) = nullptr;

  // Queued work, kept between flushes so that frames do not allocate.
  // The frame's triangles: slots [0, triCount_) of store_, of which the
  // ranges in filled_ (in order) hold triangles, each with the tile rows
  // its triangles touch, so that binning a band of rows skips the others.
  TriStore store_;
  size_t triCount_ = 0;
  struct Range {
    size_t begin, end;
    int row0, row1;
  };
  std::vector<Range> filled_;
  void Filled(size_t begin, size_t end, int row0, int row1) {
    if (begin == end) return;
    Range* last = filled_.empty() ? nullptr : &filled_.back();
    if (last && last->end == begin && end - last->begin <= 512) {
      last->end = end;
      last->row0 = std::min(last->row0, row0);
      last->row1 = std::max(last->row1, row1);
    } else {
      filled_.push_back(Range{begin, end, row0, row1});
    }
  }
  std::vector<DrawRecord> draws_;
  std::vector<std::vector<uint32_t>> bins_;
  // The bins' sizes side by side, read when the jobs are made.
  std::vector<uint32_t> binCount_;
  // A large draw's primitives are set up in chunks on the pool, each into
  // its own arrays, then copied to the frame's in chunk order.
  struct Chunk {
    size_t base = 0, cap = 0, n = 0;
    int row0 = 0, row1 = 0;
    bool overflow = false;
  };
  std::vector<Chunk> chunks_;
  struct Job {
    int tile, band, parts;
    size_t cost;
  };
  std::vector<Job> jobs_;
  std::vector<int> first_;  // each pool participant's range of jobs_
  // A clear waiting for the next flush (rectangles already inside the
  // back buffer).
  struct PendingClear {
    bool pending = false, target = false, zbuffer = false;
    uint32_t color = 0;
    uint16_t depth = 0;
    std::vector<D3DRECT> rects;
  } clear_;
  void ClearRegion(int x0, int y0, int x1, int y1, bool target, bool zbuffer);
  void ClearTile(const TileJob& job);
  TextureCache textures_{[this] { Flush(); }};

  // State of the draw being recorded.
  std::vector<Vtx> verts_;
  int vertexCodes_ = 0;  // the clip codes of all of the draw's vertices, or-ed
  bool pretransformed_ = false;
  bool flat_ = false;
  DWORD cull_ = D3DCULL_CCW;
  float vpX_ = 0, vpY_ = 0, vpW_ = 0, vpH_ = 0, vpMinZ_ = 0, vpMaxZ_ = 1;
  int clipX0_ = 0, clipY0_ = 0, clipX1_ = 0, clipY1_ = 0;
  float planes_[6][4];
  const DrawRecord* record_ = nullptr;
  const TexCache* recordTex_ = nullptr;
};

// What the vertex stage of one draw needs, fixed before its vertices are
// transformed (in ranges, possibly on several threads).
struct SoftBackend::VertexStage {
  const DrawCall* call;
  VertexLayout layout;
  UINT first;
  DWORD tci, gen, ttff;
  D3DMATRIX T, wv, wvp, nm;
  bool normalize;
};

SoftBackend::VertexStage SoftBackend::MakeStage(const DeviceState& s, const DrawCall& call,
                                               const VertexLayout& layout) {
  // Only grows: a draw with fewer vertices leaves the rest untouched.
  if (verts_.size() < call.vertexCount) verts_.resize(call.vertexCount);
  VertexStage st{};
  st.call = &call;
  st.layout = layout;
  st.first = call.indices ? call.minIndex : 0;
  const DWORD* ts = s.stageState[0];
  st.tci = ts[D3DTSS_TEXCOORDINDEX];
  st.gen = st.tci & 0xFFFF0000u;
  st.ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
  st.T = s.textureMatrix[0];
  st.nm = D3DMATRIX{};
  st.normalize = s.renderState[D3DRS_NORMALIZENORMALS] != FALSE;
  if (!layout.pretransformed) {
    st.wv = Multiply(s.world, s.view);
    st.wvp = Multiply(st.wv, s.projection);
    if (st.gen == D3DTSS_TCI_CAMERASPACENORMAL || st.gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR)
      st.nm = NormalMatrix(st.wv);
  }
  return st;
}

void SoftBackend::ProcessVertices(const VertexStage& st) {
  const UINT count = st.call->vertexCount;
  // Every vertex on its own: ranges can go to different threads.
  constexpr UINT kPerChunk = 256;
  const int chunks =
      pool_->Threads() > 1 ? int(std::min<UINT>(UINT(pool_->Threads()) * 2, count / kPerChunk)) : 0;
  if (chunks < 2) {
    vertexCodes_ = TransformRange(st, 0, count);
    return;
  }
  std::atomic<int> codes{0};
  pool_->Run(chunks, [&](int c) {
    codes.fetch_or(TransformRange(st, UINT(uint64_t(count) * UINT(c) / UINT(chunks)),
                                  UINT(uint64_t(count) * UINT(c + 1) / UINT(chunks))));
  });
  vertexCodes_ = codes.load();
}

int SoftBackend::TransformRange(const VertexStage& st, UINT begin, UINT end) {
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
      if (!(rhw > 0.0f) || !std::isfinite(rhw)) rhw = 1.0f;
      v.q = rhw;
      float w = 1.0f / rhw;
      v.h[0] = v.X * w;
      v.h[1] = v.Y * w;
      v.h[2] = v.Z * w;
      v.h[3] = w;
      uint32_t c = layout.diffuse >= 0 ? VertexWord(p + layout.diffuse) : 0xFFFFFFFFu;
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
        if (len > 0.0f) nc[0] /= len, nc[1] /= len, nc[2] /= len;
      }
      if (gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
        // R = 2 (E.N) N - E, E the unit vector from the vertex to the eye.
        float pc[3];
        for (int k = 0; k < 3; ++k)
          pc[k] = x * wv.m[0][k] + y * wv.m[1][k] + z * wv.m[2][k] + wv.m[3][k];
        float len = std::sqrt(pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2]);
        float e[3] = {0, 0, 0};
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

int SoftBackend::Codes(UINT begin, UINT end) {
  int any = 0;
  for (UINT i = begin; i < end; ++i) {
    verts_[i].code = Outcode(planes_, verts_[i]);
    any |= verts_[i].code;
  }
  return any;
}

void SoftBackend::ScreenOf(Vtx& v) const {
  const float w = v.h[3];
  if (pretransformed_) {
    v.X = v.h[0] / w;
    v.Y = v.h[1] / w;
    v.Z = v.h[2] / w;
    v.q = 1.0f / w;
    return;
  }
  if (!(w > 0.0f)) {
    v.X = v.Y = v.Z = 0.0f, v.q = 0.0f;
    return;
  }
  const float nx = v.h[0] / w, ny = v.h[1] / w, nz = v.h[2] / w;
  v.X = vpX_ + (1.0f + nx) * (vpW_ * 0.5f);
  v.Y = vpY_ + (1.0f - ny) * (vpH_ * 0.5f);
  v.Z = vpMinZ_ + nz * (vpMaxZ_ - vpMinZ_);
  v.q = 1.0f / w;
}

void SoftBackend::Triangle3(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const {
  const int ca = a.code, cb = b.code, cc = c.code;
  if (ca & cb & cc) return;
  if ((ca | cb | cc) == 0) {
    Setup(a, b, c, out);
    return;
  }
  Clip(a, b, c, out);
}

void SoftBackend::Clip(const Vtx& a, const Vtx& b, const Vtx& c, TriSink& out) const {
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
        const float t = ds / (ds - de);
        Vtx r;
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
  for (int i = 0; i < n; ++i)
    if (!(poly[i].h[3] > 0.0f)) return;
  for (int i = 1; i + 1 < n; ++i) Setup(poly[0], poly[i], poly[i + 1], out);
}

inline int64_t Snap(float v) { return int64_t(std::floor(double(v) * 256.0 + 0.5)); }

void SoftBackend::Setup(const Vtx& va, const Vtx& vb, const Vtx& vc, TriSink& out) const {
  const Vtx* v[3] = {&va, &vb, &vc};
  int64_t x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(v[k]->X) || !std::isfinite(v[k]->Y)) return;
    x[k] = Snap(v[k]->X);
    y[k] = Snap(v[k]->Y);
  }
  const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  if (area == 0) return;
  // area > 0: clockwise on screen (y down).
  if (cull_ == D3DCULL_CCW && area < 0) return;
  if (cull_ == D3DCULL_CW && area > 0) return;

  float flatColor[4];
  if (flat_) std::memcpy(flatColor, va.c, sizeof flatColor);
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
  }

  Triangle& tr = out.Slot();
  for (int k = 0; k < 3; ++k) {
    tr.x[k] = x[k];
    tr.y[k] = y[k];
    const int m = k == 2 ? 0 : k + 1;
    tr.topLeft[k] = (y[k] == y[m] && x[m] > x[k]) || (y[m] < y[k]);
  }
  const int64_t minx = std::min({x[0], x[1], x[2]}), maxx = std::max({x[0], x[1], x[2]});
  const int64_t miny = std::min({y[0], y[1], y[2]}), maxy = std::max({y[0], y[1], y[2]});
  // Pixel centres i*256 within [minx, maxx].
  auto ceilDiv = [](int64_t a) { return a >= 0 ? (a + 255) / 256 : -((-a) / 256); };
  auto floorDiv = [](int64_t a) { return a >= 0 ? a / 256 : -((-a + 255) / 256); };
  tr.minX = int32_t(std::max<int64_t>(clipX0_, ceilDiv(minx)));
  tr.maxX = int32_t(std::min<int64_t>(clipX1_, floorDiv(maxx) + 1));
  tr.minY = int32_t(std::max<int64_t>(clipY0_, ceilDiv(miny)));
  tr.maxY = int32_t(std::min<int64_t>(clipY1_, floorDiv(maxy) + 1));
  if (tr.minX >= tr.maxX || tr.minY >= tr.maxY) return;

  tr.draw = uint32_t(draws_.size() - 1);
  tr.X0 = float(double(x[0]) / 256.0);
  tr.Y0 = float(double(y[0]) / 256.0);
  const double dx1 = double(x[1] - x[0]) / 256.0, dy1 = double(y[1] - y[0]) / 256.0;
  const double dx2 = double(x[2] - x[0]) / 256.0, dy2 = double(y[2] - y[0]) / 256.0;
  const double A = dx1 * dy2 - dx2 * dy1;
  auto plane = [&](float a0, float a1, float a2) {
    const double d1 = double(a1) - a0, d2 = double(a2) - a0;
    Plane p;
    p.a0 = a0;
    p.dx = float((d1 * dy2 - d2 * dy1) / A);
    p.dy = float((d2 * dx1 - d1 * dx2) / A);
    return p;
  };
  tr.z = plane(v[0]->Z, v[1]->Z, v[2]->Z);
  tr.perspective = !(v[0]->q == v[1]->q && v[1]->q == v[2]->q);
  auto col = [&](int k, int j) { return flat_ ? flatColor[j] : v[k]->c[j]; };
  if (tr.perspective) {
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
  tr.lod = 0.0f;
  if (recordTex_ && record_->needLod && !tr.perspective) {
    // Constant derivatives: one level of detail for the whole triangle.
    const TexLevel& B = recordTex_->level[record_->baseLevel];
    const float dudx = tr.t[0].dx * B.wf, dvdx = tr.t[1].dx * B.hf;
    const float dudy = tr.t[0].dy * B.wf, dvdy = tr.t[1].dy * B.hf;
    const float rx = std::sqrt(dudx * dudx + dvdx * dvdx);
    const float ry = std::sqrt(dudy * dudy + dvdy * dvdy);
    tr.lod = std::log2(std::max(rx, ry)) + record_->lodBias;
  }

  out.Commit(TileRect{uint16_t(tr.minX / kTile), uint16_t(tr.minY / kTile),
                      uint16_t((tr.maxX - 1) / kTile), uint16_t((tr.maxY - 1) / kTile)});
}

void SoftBackend::Draw(const DeviceState& state, const DrawCall& call) {
  const VertexLayout layout = LayoutOf(state.fvf);
  if (layout.size == 0 || call.primitiveCount == 0) return;
  draws_.push_back(MakeRecord(state, !depth_.empty(), textures_));
  record_ = &draws_.back();
  recordTex_ = record_->tex;

  pretransformed_ = layout.pretransformed;
  flat_ = state.renderState[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  cull_ = state.renderState[D3DRS_CULLMODE];
  const D3DVIEWPORT8& vp = state.viewport;
  vpX_ = float(vp.X), vpY_ = float(vp.Y), vpW_ = float(vp.Width), vpH_ = float(vp.Height);
  vpMinZ_ = vp.MinZ, vpMaxZ_ = vp.MaxZ;
  clipX0_ = std::min<int>(int(vp.X), width_);
  clipY0_ = std::min<int>(int(vp.Y), height_);
  clipX1_ = std::min<int>(int(vp.X + vp.Width), width_);
  clipY1_ = std::min<int>(int(vp.Y + vp.Height), height_);

  static const float kVolume[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1},
                                      {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  if (layout.pretransformed) {
    // 0 <= Z <= 1 (z = 1 inside) and a guard band far outside the viewport
    // in x and y; the viewport rectangle does the rest.
    const float g0x = vpX_ - kGuard, g1x = vpX_ + vpW_ + kGuard;
    const float g0y = vpY_ - kGuard, g1y = vpY_ + vpH_ + kGuard;
    const float pl[6][4] = {{1, 0, 0, -g0x}, {-1, 0, 0, g1x}, {0, 1, 0, -g0y},
                            {0, -1, 0, g1y}, {0, 0, 1, 0},    {0, 0, -1, 1}};
    std::memcpy(planes_, pl, sizeof planes_);
  } else {
    std::memcpy(planes_, kVolume, sizeof planes_);
  }

  const VertexStage stage = MakeStage(state, call, layout);
  if (call.type != D3DPT_TRIANGLELIST && call.type != D3DPT_TRIANGLESTRIP &&
      call.type != D3DPT_TRIANGLEFAN) {
    record_ = nullptr;
    recordTex_ = nullptr;
    return;  // points and lines are not drawn
  }
  // Primitives whose vertices all exist.
  const UINT nverts = call.indices ? call.indexCount : call.vertexCount;
  const UINT prims = std::min<UINT>(call.primitiveCount, call.type == D3DPT_TRIANGLELIST ? nverts / 3
                                                         : nverts >= 2                 ? nverts - 2
                                                                                       : 0);
  // A large draw is set up in chunks on the pool (below). The chunks of a
  // list without indices own their vertices: they transform them too, which
  // saves handing out the vertices separately.
  constexpr UINT kPerChunk = 128;
  const int chunks =
      pool_->Threads() > 1 ? int(std::min<UINT>(UINT(pool_->Threads()) * 2, prims / kPerChunk)) : 0;
  const bool ownVertices = chunks >= 2 && !call.indices && call.type == D3DPT_TRIANGLELIST;
  if (!ownVertices) ProcessVertices(stage);

  auto vertex = [&](UINT i) -> const Vtx& {
    return call.indices ? verts_[call.Index(i) - call.minIndex] : verts_[i];
  };
  auto primitives = [&](UINT begin, UINT end, TriSink& out) {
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
        i0 = 0, i1 = p + 1, i2 = p + 2;
      }
      Triangle3(vertex(i0), vertex(i1), vertex(i2), out);
    }
  };
  // A large draw is set up in chunks on the pool, each chunk into its own
  // range of slots, in chunk order, so the frame's triangles are the same,
  // with their indices in the same order, as when set up one by one. A
  // primitive gives at most 10 triangles (a triangle clipped by six planes
  // keeps at most 12 corners); a draw whose vertices are all inside the
  // clip volume gives at most one per primitive.
  constexpr size_t kMaxPerPrimitive = 10;
  auto serial = [&] {
    store_.Reserve(triCount_ + size_t(prims) * kMaxPerPrimitive, triCount_);
    TriSink out(store_.tris + triCount_, store_.rects + triCount_, size_t(prims) * kMaxPerPrimitive);
    primitives(0, prims, out);
    Filled(triCount_, triCount_ + out.n, out.row0, out.row1);
    triCount_ += out.n;
  };
  if (chunks < 2) {
    serial();
  } else {
    if (chunks_.size() < size_t(chunks)) chunks_.resize(size_t(chunks));
    // Slots for clipped draws: three per primitive is plenty in practice;
    // a chunk that needs more makes the draw start over in one piece.
    const size_t per = ownVertices || vertexCodes_ ? 3 : 1;
    size_t base = triCount_;
    for (int c = 0; c < chunks; ++c) {
      Chunk& ch = chunks_[size_t(c)];
      const UINT p0 = UINT(uint64_t(prims) * UINT(c) / UINT(chunks));
      const UINT p1 = UINT(uint64_t(prims) * UINT(c + 1) / UINT(chunks));
      ch.base = base;
      ch.cap = size_t(p1 - p0) * per + (per > 1 ? 16 : 0);
      base += ch.cap;
    }
    store_.Reserve(base, triCount_);
    pool_->Run(chunks, [&](int c) {
      Chunk& ch = chunks_[size_t(c)];
      TriSink out(store_.tris + ch.base, store_.rects + ch.base, ch.cap);
      const UINT p0 = UINT(uint64_t(prims) * UINT(c) / UINT(chunks));
      const UINT p1 = UINT(uint64_t(prims) * UINT(c + 1) / UINT(chunks));
      if (ownVertices) TransformRange(stage, 3 * p0, 3 * p1);
      primitives(p0, p1, out);
      ch.n = out.n;
      ch.row0 = out.row0, ch.row1 = out.row1;
      ch.overflow = out.overflow;
    });
    bool overflow = false;
    for (int c = 0; c < chunks; ++c) overflow |= chunks_[size_t(c)].overflow;
    if (overflow) {
      serial();
    } else {
      for (int c = 0; c < chunks; ++c) {
        const Chunk& ch = chunks_[size_t(c)];
        Filled(ch.base, ch.base + ch.n, ch.row0, ch.row1);
      }
      const Chunk& last = chunks_[size_t(chunks) - 1];
      triCount_ = last.base + last.n;
    }
  }
  record_ = nullptr;
  recordTex_ = nullptr;
}

// Row fills of the clear, 16 bytes at a time (the build's baseline is SSE2;
// the library's fills are not inlined for rows this short).
inline void FillRow(uint32_t* p, int n, uint32_t v) {
  const __m128i w = _mm_set1_epi32(int(v));
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), w);
  for (; i < n; ++i) p[i] = v;
}
inline void FillRow(uint16_t* p, int n, uint16_t v) {
  const __m128i w = _mm_set1_epi16(short(v));
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), w);
  for (; i < n; ++i) p[i] = v;
}

void SoftBackend::ClearRegion(int x0, int y0, int x1, int y1, bool target, bool zbuffer) {
  for (const D3DRECT& r : clear_.rects) {
    const int cx0 = std::max<int>(x0, r.x1), cx1 = std::min<int>(x1, r.x2);
    if (cx0 >= cx1) continue;
    const int ry0 = std::max<int>(y0, r.y1), ry1 = std::min<int>(y1, r.y2);
    if (target)
      for (int y = ry0; y < ry1; ++y) FillRow(color_.data() + size_t(y) * stride_ + cx0, cx1 - cx0, clear_.color);
    if (zbuffer)
      for (int y = ry0; y < ry1; ++y) FillRow(depth_.data() + size_t(y) * stride_ + cx0, cx1 - cx0, clear_.depth);
  }
}

void SoftBackend::ClearTile(const TileJob& job) {
  if (clear_.target) ClearRegion(job.x0, job.y0, job.x1, job.y1, true, false);
  if (!clear_.zbuffer) return;
  // Rows of the job fully inside one cleared rectangle just record the clear
  // depth, to be written when a triangle first needs the buffer (pixels past
  // the render target are never drawn). Rows that a rectangle only touches
  // get their recorded depth written first, then the rectangle's part.
  for (int q = 0; q < (job.y1 - job.y0) / 8; ++q) {
    const int qy0 = job.y0 + 8 * q, qy1 = std::min(qy0 + 8, height_);
    const int qx1 = std::min(job.x1, width_);
    int32_t& state = job.depthState[q];
    bool touched = false, covered = false;
    for (const D3DRECT& r : clear_.rects) {
      if (r.x1 >= qx1 || r.x2 <= job.x0 || r.y1 >= qy1 || r.y2 <= qy0) continue;
      touched = true;
      covered = covered || (r.x1 <= job.x0 && r.x2 >= qx1 && r.y1 <= qy0 && r.y2 >= qy1);
    }
    if (covered) {
      state = int32_t(clear_.depth) | soft::kDepthUnwritten;
    } else if (touched) {
      soft::WriteDepthState(job, q);
      state = -1;
      ClearRegion(job.x0, qy0, job.x1, qy0 + 8, false, true);
    }
  }
}

void SoftBackend::Flush() {
  if (triCount_ == 0 && !clear_.pending) {
    draws_.clear();
    return;
  }
  // Binning, one band of tile rows per thread: each band's lists are
  // written by one thread, every list in triangle (submission) order.
  if (!filled_.empty()) {
    const TileRect* rects = store_.rects;
    const int bands = std::min(tilesY_, pool_->Threads());
    pool_->Run(bands, [&](int b) {
      const int r0 = tilesY_ * b / bands, r1 = tilesY_ * (b + 1) / bands - 1;
      for (const Range& range : filled_) {
        if (range.row1 < r0 || range.row0 > r1) continue;
        for (size_t i = range.begin; i < range.end; ++i) {
          const TileRect r = rects[i];
          const int y0 = std::max<int>(r.y0, r0), y1 = std::min<int>(r.y1, r1);
          for (int ty = y0; ty <= y1; ++ty) {
            std::vector<uint32_t>* row = bins_.data() + size_t(ty) * size_t(tilesX_);
            for (int tx = r.x0; tx <= r.x1; ++tx) row[tx].push_back(uint32_t(i));
          }
        }
      }
      for (size_t t = size_t(r0) * size_t(tilesX_); t < size_t(r1 + 1) * size_t(tilesX_); ++t)
        binCount_[t] = uint32_t(bins_[t].size());
    });
  } else {
    std::fill(binCount_.begin(), binCount_.end(), 0u);
  }
  // Work items are tiles, or bands of rows of a tile that holds a large
  // share of the frame's triangles, so that one busy tile does not keep the
  // others waiting. A band costs its own coverage set-up for every triangle
  // of the tile and packs small triangles' pixels less tightly, so tiles are
  // split only when that share is large (and never on one thread). Each
  // pixel still belongs to exactly one item, and an item draws its
  // triangles in submission order; the busiest items are handed out first.
  // The split and the order only affect scheduling, never the pixels.
  constexpr size_t kSplitAt = 48;
  constexpr int kBands = 4;
  const size_t threads = size_t(pool_->Threads());
  size_t binned = 0;
  for (uint32_t n : binCount_) binned += n;
  jobs_.clear();
  auto add = [&](int tile) {
    const size_t n = binCount_[size_t(tile)];
    // More than half of what a thread would draw if the work were even.
    const bool split = threads > 1 && n >= kSplitAt && 2 * n * threads > binned;
    const int parts = split ? kBands : 1;
    for (int b = 0; b < parts; ++b) jobs_.push_back(Job{tile, b, parts, n / size_t(parts)});
  };
  // Each tile belongs to one participant of the pool, the same every frame
  // (tile modulo the number of threads); within a participant's range the
  // busiest items come first. With a clear, every tile has work: its part of
  // the clear.
  const int parts = pool_->Threads();
  first_.assign(size_t(parts) + 1, 0);
  for (int p = 0; p < parts; ++p) {
    const size_t begin = jobs_.size();
    for (int tile = p; tile < tilesX_ * tilesY_; tile += parts)
      if (clear_.pending || binCount_[size_t(tile)]) add(tile);
    if (parts > 1)
      std::sort(jobs_.begin() + std::ptrdiff_t(begin), jobs_.end(), [](const Job& a, const Job& b) {
        if (a.cost != b.cost) return a.cost > b.cost;
        return a.tile != b.tile ? a.tile < b.tile : a.band < b.band;
      });
    first_[size_t(p) + 1] = int(jobs_.size());
  }
  const Triangle* tris = store_.tris;
  const DrawRecord* draws = draws_.data();
  pool_->Run(int(jobs_.size()), [&](int n) {
    const Job& item = jobs_[size_t(n)];
    const auto& bin = bins_[size_t(item.tile)];
    TileJob job;
    job.color = color_.data();
    job.depth = depth_.empty() ? nullptr : depth_.data();
    job.stride = stride_;
    job.x0 = (item.tile % tilesX_) * kTile;
    job.x1 = job.x0 + kTile;
    const int y = (item.tile / tilesX_) * kTile, h = kTile / item.parts;
    job.y0 = y + item.band * h;
    job.y1 = job.y0 + h;
    job.list = bin.data();
    job.count = uint32_t(bin.size());
    job.tris = tris;
    job.draws = draws;
    job.depthState =
        depth_.empty() ? nullptr : &depthState_[size_t(item.tile) * kDepthStride + size_t(job.y0 - y) / 8];
    if (clear_.pending) ClearTile(job);
    if (job.count) kernel_(job);
  }, first_.data());
  for (auto& bin : bins_) bin.clear();
  clear_.pending = false;
  triCount_ = 0;
  filled_.clear();
  draws_.clear();
}

}  // namespace

std::unique_ptr<Backend> CreateSoftBackend(const BackendConfig& config) {
  auto backend = std::make_unique<SoftBackend>(config);
  if (!backend->Ok()) return nullptr;
  return backend;
}

}  // namespace zd3d

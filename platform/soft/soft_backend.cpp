// The reference software device: colour and depth buffers in memory,
// presented through SDL when it has a window. This file is the Backend
// itself: the buffers, the frame's queue of triangles, binning and the
// tiles' work, clears, presenting and reading back.
//
// A draw call is processed at once (vertex_stage.h: vertex transform,
// texture-coordinate generation, clipping, viewport, snapping, culling,
// triangle set-up): on the calling thread, or for a large draw in chunks on
// the thread pool (thread_pool.h) that give the same triangles in the same
// order. The draw's states become its DrawRecord (state_mapping.h), with
// its texture copied once (texture_cache.h). The pixels are drawn later,
// when the frame needs them (Clear, Present, ReadBackBuffer, a texture that
// must be refreshed): the triangles are binned into tiles (kTile), and every
// tile is drawn by one worker of the pool, triangles in submission order, so
// the result does not depend on the number of threads (a tile with many
// triangles is split into bands of rows, each still drawn by one worker). A
// clear is kept until the next such flush and applied to each tile just
// before the tile's triangles. Buffers are kept between frames.
//
// The pixel kernels (raster.h) exist for AVX-512, AVX2, SSE4.2 and the
// baseline SSE2 on x86-64, and for the baseline elsewhere (NEON,
// WebAssembly SIMD); the widest the processor has is used, unless
// ZORVI_SOFT_SIMD=avx2, =sse4 or =sse in the environment asks for a
// narrower one (=plain: see ChooseKernel).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/soft/soft.h"
#include "platform/soft/presenter.h"
#include "platform/soft/raster.h"
#include "platform/soft/soft.h"
#include "platform/soft/state_mapping.h"
#include "platform/soft/texture_cache.h"
#include "platform/soft/thread_pool.h"
#include "platform/soft/vertex_stage.h"
#include "platform/threads.h"

namespace platform::d3d8 {

namespace {

using namespace soft;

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

// The widest kernels the processor runs, unless `limit` names a narrower
// set ("avx2", "sse4" or "sse", the baseline), or "plain": the kernels
// written without any instruction set's helpers, built light, there to be
// checked against the others. All give the same pixels. The builds beyond
// the baseline exist on x86-64 only; elsewhere the baseline's 128-bit
// kernels are all there is.
using Kernel = void (*)(const TileJob&);
Kernel ChooseKernel(const std::string& limit) {
  if (limit == "plain") return &plain::RasterTile;
#if ZORVI_X86_KERNELS
  // The wide builds also use POPCNT, BMI1 and BMI2.
  const bool bits = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2");
  const bool sse4 = __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt") && limit != "sse";
  const bool avx2 = sse4 && bits && __builtin_cpu_supports("avx2") && limit != "sse4";
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      limit != "avx2";
  return avx512 ? &avx512::RasterTile : avx2 ? &avx2::RasterTile : sse4 ? &sse4::RasterTile : &base::RasterTile;
#else
  (void)limit;
  return &base::RasterTile;
#endif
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
    int threads = config.threads > 0 ? config.threads : platform::DefaultThreads();
    // Frames paced to a display leave time between them and between their
    // batches: the workers sleep through it instead of looking for work.
    pool_ = std::make_unique<ThreadPool>(std::max(1, threads), config.window && config.vsync
                                                                   ? ThreadPool::Waiting::kShort
                                                                   : ThreadPool::Waiting::kLong);
    if (!depth_.empty()) {
      // One spare line on each side and line alignment, so that no other
      // data shares these lines.
      depthStore_.assign(size_t(tilesX_) * size_t(tilesY_) * kDepthStride + 3 * kDepthStride, 0xFFFF);
      const uintptr_t at = reinterpret_cast<uintptr_t>(depthStore_.data()) + 64;
      depthState_ = reinterpret_cast<int32_t*>(at & ~uintptr_t(63));
    }
    kernel_ = ChooseKernel(config.kernels);
    if (config.window)
      presenter_ = std::make_unique<WindowPresenter>(config.window, config.width, config.height, config.vsync,
                                                     config.windowOpenGl);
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
    clear_.depth = uint16_t(DepthCode(z));
    clear_.pending = true;
  }

  void Present() override {
    Flush();
    if (!presenter_) return;
    // The frame is drawn; the next one starts after the display has shown
    // this one, so the workers need not look for work until then.
    pool_->Rest();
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

  void Flush();

  int width_, height_, stride_, rows_, tilesX_, tilesY_;
  std::vector<uint32_t> color_;
  std::vector<uint16_t> depth_;
  // Per 8 rows of each tile: see TileJob::depthState. The buffer starts at
  // 0xFFFF everywhere. Each tile's entries (kTile / 8) have a cache line of
  // their own, since tiles are drawn on different threads.
  static constexpr size_t kDepthStride = 16;
  static_assert(kTile % 8 == 0 && size_t(kTile / 8) <= kDepthStride, "a tile's depth records fit its line");
  std::vector<int32_t> depthStore_;
  int32_t* depthState_ = nullptr;
  std::vector<uint32_t> staging_;
  std::unique_ptr<WindowPresenter> presenter_;
  std::unique_ptr<ThreadPool> pool_;
  Kernel kernel_ = nullptr;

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
  // Binning's work: thread b fills the bins of tiles bandTile_[b] ..
  // bandTile_[b + 1] - 1 (numbered in rows, left to right).
  std::vector<int> bandTile_;
  void BinBands(int bands);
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
  // The draw being recorded.
  VertexStage vertexStage_;

};

void SoftBackend::Draw(const DeviceState& state, const DrawCall& call) {
  const VertexLayout layout = LayoutOf(state.fvf);
  if (layout.size == 0 || call.primitiveCount == 0) return;
  draws_.push_back(MakeRecord(state, !depth_.empty(), textures_));
  vertexStage_.Begin(state, call, layout, draws_.back(), uint32_t(draws_.size() - 1), width_, height_);
  if (call.type != D3DPT_TRIANGLELIST && call.type != D3DPT_TRIANGLESTRIP &&
      call.type != D3DPT_TRIANGLEFAN) {
    vertexStage_.End();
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
  if (!ownVertices) vertexStage_.ProcessVertices(*pool_);

  // A large draw is set up in chunks on the pool, each chunk into its own
  // range of slots, in chunk order, so the frame's triangles are the same,
  // with their indices in the same order, as when set up one by one. A
  // primitive gives at most 10 triangles (a triangle clipped by six planes
  // keeps at most 12 corners); a draw whose vertices are all inside the
  // clip volume gives at most one per primitive.
  constexpr size_t kMaxPerPrimitive = 10;
  // Tiles drawn on other threads read the triangles (see TriSink).
  const bool streaming = pool_->Threads() > 1;
  auto serial = [&] {
    store_.Reserve(triCount_ + size_t(prims) * kMaxPerPrimitive, triCount_);
    TriSink out(store_.tris + triCount_, store_.rects + triCount_, size_t(prims) * kMaxPerPrimitive, streaming);
    vertexStage_.Primitives(0, prims, out);
    Filled(triCount_, triCount_ + out.n, out.row0, out.row1);
    triCount_ += out.n;
  };
  if (chunks < 2) {
    serial();
  } else {
    if (chunks_.size() < size_t(chunks)) chunks_.resize(size_t(chunks));
    // Slots for clipped draws: three per primitive is plenty in practice;
    // a chunk that needs more makes the draw start over in one piece.
    const size_t per = ownVertices || vertexStage_.VertexCodes() ? 3 : 1;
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
      TriSink out(store_.tris + ch.base, store_.rects + ch.base, ch.cap, streaming);
      const UINT p0 = UINT(uint64_t(prims) * UINT(c) / UINT(chunks));
      const UINT p1 = UINT(uint64_t(prims) * UINT(c + 1) / UINT(chunks));
      if (ownVertices) vertexStage_.TransformRange(3 * p0, 3 * p1);
      vertexStage_.Primitives(p0, p1, out);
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
  vertexStage_.End();
}

// Row fills of the clear, 16 bytes at a time (every processor's baseline
// has 128-bit vectors; the library's fills are not inlined for rows this
// short).
template <typename T>
inline void FillRow(T* p, int n, T v) {
  constexpr int kPer = 16 / sizeof(T);
  typedef T Vec __attribute__((vector_size(16)));
  const Vec w = Vec{} + v;
  int i = 0;
  for (; i + kPer <= n; i += kPer) std::memcpy(p + i, &w, sizeof w);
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

// Frames follow each other closely and look alike: tiles that were busy
// last time are busy now. So the runs of tiles are cut where each holds
// about the same share of the bins' sizes of the last binning (binCount_,
// still there), plus one a tile for the tile's other work, which also makes
// the runs even when nothing is known. (A single tile with more than a
// thread's share leaves the next runs empty.) This only decides who fills
// which bin, never what a bin holds.
void SoftBackend::BinBands(int bands) {
  const int tiles = tilesX_ * tilesY_;
  bandTile_.assign(size_t(bands) + 1, tiles);
  bandTile_[0] = 0;
  uint64_t total = 0;
  for (uint32_t n : binCount_) total += uint64_t(n) + 1;
  uint64_t sum = 0;
  int b = 1;
  for (int t = 0; t < tiles && b < bands; ++t) {
    sum += uint64_t(binCount_[size_t(t)]) + 1;
    for (; b < bands && sum * uint64_t(bands) >= total * uint64_t(b); ++b) bandTile_[size_t(b)] = t + 1;
  }
}

void SoftBackend::Flush() {
  if (triCount_ == 0 && !clear_.pending) {
    draws_.clear();
    return;
  }
  // Binning, one run of tiles (in rows, left to right) per thread: each
  // bin is written by one thread, in triangle (submission) order.
  if (!filled_.empty()) {
    const TileRect* rects = store_.rects;
    const int bands = pool_->Threads();
    BinBands(bands);
    pool_->Run(bands, [&](int b) {
      const int t0 = bandTile_[size_t(b)], t1 = bandTile_[size_t(b) + 1];
      if (t0 == t1) return;
      // Rows r0 .. r1, from column c0 of the first to column c1 of the last.
      const int r0 = t0 / tilesX_, r1 = (t1 - 1) / tilesX_;
      const int c0 = t0 % tilesX_, c1 = (t1 - 1) % tilesX_;
      for (const Range& range : filled_) {
        if (range.row1 < r0 || range.row0 > r1) continue;
        for (size_t i = range.begin; i < range.end; ++i) {
          const TileRect r = rects[i];
          const int y0 = std::max<int>(r.y0, r0), y1 = std::min<int>(r.y1, r1);
          for (int ty = y0; ty <= y1; ++ty) {
            std::vector<uint32_t>* row = bins_.data() + size_t(ty) * size_t(tilesX_);
            const int x0 = ty == r0 ? std::max<int>(r.x0, c0) : r.x0;
            const int x1 = ty == r1 ? std::min<int>(r.x1, c1) : r.x1;
            for (int tx = x0; tx <= x1; ++tx) row[tx].push_back(uint32_t(i));
          }
        }
      }
      for (int t = t0; t < t1; ++t) binCount_[size_t(t)] = uint32_t(bins_[size_t(t)].size());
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

}  // namespace platform::d3d8

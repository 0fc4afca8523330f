// The frame allocates nothing: every quad comes from local storage, the
// torus from its loaded arrays. Counted with this program's own operator new
// over a few hundred frames spread across the schedule, on a device whose
// backend does nothing (the renderers' own working memory is theirs).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "tests/timeline/frame_log.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class NullBackend final : public zd3d::Backend {
 public:
  void Clear(std::span<const D3DRECT>, DWORD, D3DCOLOR, float, DWORD) override {}
  void Present() override {}
  void Draw(const zd3d::DeviceState&, const zd3d::DrawCall& call) override { draws += call.primitiveCount; }
  bool ReadBackBuffer(std::vector<uint32_t>&, UINT&, UINT&) override { return false; }
  long draws = 0;
};

TEST(FrameAllocations, NoneOverHundredsOfFrames) {
  auto backend = std::make_unique<NullBackend>();
  NullBackend* null = backend.get();
  IDirect3DDevice8* device = new zd3d::Device(zd3d::BackendConfig{}, std::move(backend));
  const long start = g_allocations;
  framelog::StartDemo(device);
  ASSERT_GT(g_allocations - start, 0) << "the counter sees the loading";
  sound::UseSteppedClock(44100);
  FMUSIC_PlaySong(nullptr);

  // 400 frames 0.65 s apart: every phase of the run, the warp included.
  const long before = g_allocations;
  for (int frame = 0; frame < 400; ++frame) {
    demoApp.RenderFrame();
    sound::Step(sound::FramesForMilliseconds(650));
  }
  const long during = g_allocations - before;
  EXPECT_EQ(during, 0);
  EXPECT_GT(null->draws, 400);  // the frames did draw

  framelog::EndDemo(device);
}

}  // namespace

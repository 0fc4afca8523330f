// The frame allocates nothing: every quad comes from local storage, the
// torus from its loaded arrays, and the software device draws from storage
// it keeps from frame to frame. Counted with this program's own operator new
// (every thread's allocations) over a few hundred frames spread across the
// schedule: on a device whose backend does nothing, which shows the
// program's own frame code, and on the software device at one and several
// threads once a first pass over the same frames has grown its storage to
// the sizes the run needs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "assets/texture_table.h"
#include "tests/timeline/frame_log.h"
#include "platform/soft/soft.h"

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

class NullBackend final : public platform::d3d8::Backend {
 public:
  void Clear(std::span<const D3DRECT>, DWORD, D3DCOLOR, float, DWORD) override {}
  void Present() override {}
  void Draw(const platform::d3d8::DeviceState&, const platform::d3d8::DrawCall& call) override {
    draws += call.primitiveCount;
  }
  bool ReadBackBuffer(std::vector<uint32_t>&, UINT&, UINT&) override { return false; }
  long draws = 0;
};

// `frames` frames `stepMs` apart from the start (400 at 650 ms, 200 at
// 1300 ms: every phase of the run, the warp included). Returns the
// allocations they made.
long RunFrames(int frames, int stepMs) {
  platform::sound::UseSteppedClock(44100);
  FMUSIC_PlaySong(nullptr);
  const long before = g_allocations;
  for (int frame = 0; frame < frames; ++frame) {
    demoApp.RenderFrame();
    platform::sound::Step(platform::sound::FramesForMilliseconds(stepMs));
  }
  return g_allocations - before;
}

// The program set up on `device`, and its textures let go of at the end,
// before the device goes.
class Program {
 public:
  explicit Program(IDirect3DDevice8* device) : device_(device) {
    const long start = g_allocations;
    framelog::StartDemo(device_);
    EXPECT_GT(g_allocations - start, 0) << "the counter sees the loading";
  }
  ~Program() {
    for (IDirect3DTexture8*& t : textureTable.textures) {
      if (t) t->Release();
      t = nullptr;
    }
    framelog::EndDemo(device_);
  }

 private:
  IDirect3DDevice8* device_;
};

TEST(FrameAllocations, NoneOverHundredsOfFramesOfTheProgramsOwnCode) {
  auto backend = std::make_unique<NullBackend>();
  NullBackend* null = backend.get();
  Program program(new platform::d3d8::Device(platform::d3d8::BackendConfig{}, std::move(backend)));
  EXPECT_EQ(RunFrames(400, 650), 0);
  EXPECT_GT(null->draws, 400);  // the frames did draw
}

TEST(FrameAllocations, NoneOnTheSoftwareDeviceOnceItsStorageHasGrown) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    platform::d3d8::BackendConfig config;
    config.threads = threads;
    std::unique_ptr<platform::d3d8::Backend> soft = platform::d3d8::CreateSoftBackend(config);
    ASSERT_NE(soft, nullptr);
    auto* device = new platform::d3d8::Device(config, std::move(soft));
    Program program(device);
    RunFrames(200, 1300);  // the warm-up pass
    EXPECT_EQ(RunFrames(200, 1300), 0);
    // The device did draw: a frame of the tunnel covers the screen.
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    platform::sound::SetSteppedMilliseconds(100000);
    demoApp.RenderFrame();
    ASSERT_TRUE(device->ReadBackBuffer(pixels, w, h));
    long lit = 0;
    for (uint32_t p : pixels) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, long(pixels.size() / 2)) << "the tunnel at 100 s fills the screen";
  }
}

}  // namespace

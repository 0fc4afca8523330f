// The serial share of a software frame: the time the draw calls take on the
// calling thread (vertex processing, clipping, set-up, binning), the cost of
// a flush with nothing but a clear, and of a single full-screen quad.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/soft/soft_frames.h"

namespace {

using namespace softbench;

// Clear and the draws, timed; the pixels are drawn afterwards, untimed.
template <SceneSpec (*Make)()>
void BM_SoftFrontEnd(benchmark::State& state) {
  SceneSpec scene = Make();
  SceneRenderer r(int(state.range(0)), scene);
  IDirect3DDevice8* d = r.Device();
  r.Frame(scene, true);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    d->BeginScene();
    for (const DrawSpec& s : scene.draws) r.Draw(s);
    d->EndScene();
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    d->Present(nullptr, nullptr, nullptr, nullptr);
  }
}

// A whole frame after the workers have gone to sleep, as between the
// frames of a program showing 60 frames per second.
template <SceneSpec (*Make)()>
void BM_SoftFrameAfterIdle(benchmark::State& state) {
  SceneSpec scene = Make();
  SceneRenderer r(int(state.range(0)), scene);
  r.Frame(scene, true);
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto t0 = std::chrono::steady_clock::now();
    r.Frame(scene, true);
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// A frame with only a clear of colour and depth.
void BM_SoftEmptyFrame(benchmark::State& state) {
  SceneSpec scene = QuadScene();
  SceneRenderer r(int(state.range(0)), scene);
  IDirect3DDevice8* d = r.Device();
  for (auto _ : state) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    d->Present(nullptr, nullptr, nullptr, nullptr);
  }
}

// A clear and one full-screen quad, untextured.
void BM_SoftOneQuad(benchmark::State& state) {
  SceneSpec scene = QuadScene();
  scene.draws[0].tex = -1;
  SceneRenderer r(int(state.range(0)), scene);
  for (auto _ : state) r.Frame(scene, true);
}

const int kAll = int(std::thread::hardware_concurrency());

BENCHMARK_TEMPLATE(BM_SoftFrontEnd, TunnelScene)->Name("BM_SoftFrontEnd/tunnel")->Arg(1)->Arg(8)->Arg(kAll)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SoftFrontEnd, TorusScene)->Name("BM_SoftFrontEnd/torus")->Arg(1)->Arg(8)->Arg(kAll)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SoftFrameAfterIdle, TorusScene)->Name("BM_SoftFrameAfterIdle/torus")->Arg(8)->Arg(kAll)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftEmptyFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftOneQuad)->Arg(1)->Arg(8)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

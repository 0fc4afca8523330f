// Speed of the software device: fill rate of a full-screen trilinear additive
// quad and frame times of heavy synthetic frames and of the demo's own
// frames, on one thread and on all threads, the tunnels and tori also on
// eight (a fixed count, comparable between machines and with the processors
// of a run limited by taskset). The same frames drawn by Mesa's llvmpipe are
// measured in llvmpipe_bench.cpp (same binary) for comparison.
#include <benchmark/benchmark.h>

#include <thread>

#include "bench/soft/demo_scenes.h"
#include "bench/soft/soft_frames.h"

namespace {

using namespace softbench;

void BM_SoftQuadFill(benchmark::State& state) {
  SceneSpec scene = QuadScene();
  SceneRenderer r(int(state.range(0)), scene);
  r.Frame(scene, true);
  // Second argument: 3 the program's filter preset (trilinear here), 2
  // bilinear without mip levels, 1 point, 0 no texture.
  const int filter = int(state.range(1));
  IDirect3DDevice8* d = r.Device();
  if (filter < 3) {
    for (auto s : {D3DTSS_MINFILTER, D3DTSS_MAGFILTER})
      d->SetTextureStageState(0, s, filter == 2 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    d->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
  }
  if (filter == 0) scene.draws[0].tex = -1;
  constexpr int kQuads = 8;
  for (auto _ : state) {
    r.Draws(scene, kQuads);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kQuads * int64_t(scene.pixels));
  state.counters["Mpix/s"] = benchmark::Counter(double(state.iterations()) * kQuads * double(scene.pixels) / 1e6,
                                                benchmark::Counter::kIsRate);
}

template <SceneSpec (*Make)()>
void BM_SoftFrame(benchmark::State& state) {
  SceneSpec scene = Make();
  SceneRenderer r(int(state.range(0)), scene);
  for (auto _ : state) r.Frame(scene, true);
}

const int kAll = int(std::thread::hardware_concurrency());

BENCHMARK(BM_SoftQuadFill)->Args({1, 3})->Args({2, 3})->Args({4, 3})->Args({8, 3})->Args({kAll, 3})->Args({1, 2})->Args({1, 1})->Args({1, 0})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, LayersScene)->Name("BM_SoftFrame/layers")->Arg(1)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, TunnelScene)->Name("BM_SoftFrame/tunnel")->Arg(1)->Arg(8)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, TorusScene)->Name("BM_SoftFrame/torus")->Arg(1)->Arg(8)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, DemoTunnelScene)->Name("BM_SoftFrame/demo-tunnel")->Arg(1)->Arg(8)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, DemoOpeningScene)->Name("BM_SoftFrame/demo-opening")->Arg(1)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, DemoTorusScene)->Name("BM_SoftFrame/demo-torus")->Arg(1)->Arg(8)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, UntexturedTunnelScene)->Name("BM_SoftFrame/tunnel-untextured")->Arg(1)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, UntexturedTorusScene)->Name("BM_SoftFrame/torus-untextured")->Arg(1)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Speed of the software device: fill rate of a full-screen trilinear additive
// quad and frame times of three heavy synthetic frames, on one thread and on
// all threads. The same frames drawn by Mesa's llvmpipe are measured in
// llvmpipe_bench.cpp (same binary) for comparison.
#include <benchmark/benchmark.h>

#include <thread>

#include "bench/soft/soft_frames.h"

namespace {

using namespace softbench;

void BM_SoftQuadFill(benchmark::State& state) {
  SceneSpec scene = QuadScene();
  SoftRenderer r(int(state.range(0)), scene);
  r.Frame(scene, true);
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
  SoftRenderer r(int(state.range(0)), scene);
  for (auto _ : state) r.Frame(scene, true);
}

const int kAll = int(std::thread::hardware_concurrency());

BENCHMARK(BM_SoftQuadFill)->Arg(1)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, LayersScene)->Name("BM_SoftFrame/layers")->Arg(1)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, TunnelScene)->Name("BM_SoftFrame/tunnel")->Arg(1)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SoftFrame, TorusScene)->Name("BM_SoftFrame/torus")->Arg(1)->Arg(kAll)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

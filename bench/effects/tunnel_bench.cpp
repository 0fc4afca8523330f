// What the tunnel costs the processor per frame before the device sees it:
// the two ray passes over the 768 samples, the mesh build with its warp, and
// both together, at the frame of music time 100 s and over a sweep of times
// (the number of cells kept, and so the mesh work, changes with t).
#include <benchmark/benchmark.h>

#include "effects/tunnel.h"

namespace {

// Scene time at music time 100 s, as the main sequence computes it.
float SceneTimeAt100Seconds() {
  const float t = float(100000) * 0.001f;
  const float x = t - 97.0f;
  return 2.5f * x;
}

void BM_TunnelBuild(benchmark::State& state) {
  const float t = SceneTimeAt100Seconds();
  int n = 0;
  for (auto _ : state) {
    n = tunnelEffect.Build(t);
    benchmark::DoNotOptimize(tunnelEffect.vertices[0]);
  }
  state.counters["vertices"] = n;
}

void BM_TunnelBuildSweep(benchmark::State& state) {
  float t = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tunnelEffect.Build(t));
    t += 0.37f;
    if (t > 420.0f) t = 0.0f;
  }
}

void BM_TunnelSampleRays(benchmark::State& state) {
  const float t = SceneTimeAt100Seconds();
  for (auto _ : state) {
    tunnelEffect.SampleRays(t);
    benchmark::DoNotOptimize(tunnelEffect.samples[16][14]);
  }
}

void BM_TunnelBuildMesh(benchmark::State& state) {
  const float t = SceneTimeAt100Seconds();
  tunnelEffect.SampleRays(t);
  for (auto _ : state) benchmark::DoNotOptimize(tunnelEffect.BuildMesh(t));
}

BENCHMARK(BM_TunnelBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunnelBuildSweep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunnelSampleRays)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunnelBuildMesh)->Unit(benchmark::kMicrosecond);

}  // namespace

// The frames of soft_bench.cpp on the gl device over Mesa's llvmpipe
// (headless EGL), against the reference device with the same number of
// threads, in one run: each benchmark's time is the gl device's, and its
// counters give both devices' frames per second and their ratio.
//
// llvmpipe reads its thread count from LP_NUM_THREADS when its driver
// loads, so every gl measurement runs in a child process with a driver of
// its own: LP_NUM_THREADS=0 (everything on the calling thread) against the
// reference device on one thread, N against N threads. The child's time per
// frame is reported as the benchmark's manual time.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/soft/demo_scenes.h"
#include "bench/soft/soft_frames.h"
#include "platform/d3d8/backends.h"

namespace {

using namespace softbench;

struct ChildResult {
  double secondsPerIteration = 0;
  char renderer[96] = {};
};

// Runs `body(iterations, renderer)` in a child process with a fresh llvmpipe
// using `threads` rasterizer threads (0: the calling thread).
template <typename Body>
bool InChild(int threads, int iterations, Body body, ChildResult* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ChildResult r;
    r.secondsPerIteration = body(iterations, r.renderer);
    ssize_t written = write(fds[1], &r, sizeof r);
    (void)written;
    std::_Exit(0);
  }
  close(fds[1]);
  ChildResult r;
  ssize_t got = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != ssize_t(sizeof r) || r.secondsPerIteration <= 0) return false;
  *out = r;
  return true;
}

// Seconds per call of `fn`, after a warm-up.
template <typename Fn>
double TimeLoop(int iterations, Fn fn) {
  for (int i = 0; i < 3; ++i) fn();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) fn();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / iterations;
}

int LpThreads(int threads) { return threads <= 1 ? 0 : threads; }

// `work(renderer)` timed `iterations` times on the gl device in a child and
// on the reference device here, both with `threads`; the gl time is the
// benchmark's, the rest goes into counters and the label.
template <typename Work>
void Compare(benchmark::State& state, SceneSpec (*make)(), int iterations, Work work) {
  const int threads = int(state.range(0));
  ChildResult gl;
  const bool ok = InChild(LpThreads(threads), iterations, [&](int n, char* name) {
    SceneSpec scene = make();
    SceneRenderer r(platform::d3d8::DeviceOptions{"gl"}, scene);
    if (!r.Ok()) {
      std::fprintf(stderr, "gl device: %s\n", r.Message().c_str());
      return -1.0;
    }
    std::snprintf(name, 96, "%s", r.Message().c_str());
    return TimeLoop(n, [&] { work(r, scene); });
  }, &gl);
  if (!ok) {
    state.SkipWithError("the gl device is not available");
    return;
  }
  SceneSpec scene = make();
  SceneRenderer soft(threads, scene);
  const double softSeconds = TimeLoop(iterations, [&] { work(soft, scene); });
  for (auto _ : state) state.SetIterationTime(gl.secondsPerIteration);
  state.counters["gl_fps"] = 1.0 / gl.secondsPerIteration;
  state.counters["soft_fps"] = 1.0 / softSeconds;
  state.counters["gl/soft"] = softSeconds / gl.secondsPerIteration;
  state.SetLabel(gl.renderer);
}

// Eight full-screen trilinear additive quads.
void BM_LlvmpipeQuadFill(benchmark::State& state) {
  constexpr int kQuads = 8;
  Compare(state, QuadScene, 20, [](SceneRenderer& r, const SceneSpec& s) { r.Draws(s, kQuads); });
  state.counters["gl_Mpix/s"] = state.counters["gl_fps"] * kQuads * 640 * 480 / 1e6;
}

template <SceneSpec (*Make)()>
void BM_LlvmpipeFrame(benchmark::State& state) {
  Compare(state, Make, 30, [](SceneRenderer& r, const SceneSpec& s) { r.Frame(s, true); });
}

const int kAll = int(std::thread::hardware_concurrency());

BENCHMARK(BM_LlvmpipeQuadFill)->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, LayersScene)->Name("BM_LlvmpipeFrame/layers")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, TunnelScene)->Name("BM_LlvmpipeFrame/tunnel")->Arg(1)->Arg(8)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, TorusScene)->Name("BM_LlvmpipeFrame/torus")->Arg(1)->Arg(8)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, DemoTunnelScene)->Name("BM_LlvmpipeFrame/demo-tunnel")->Arg(1)->Arg(8)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, DemoOpeningScene)->Name("BM_LlvmpipeFrame/demo-opening")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, DemoTorusScene)->Name("BM_LlvmpipeFrame/demo-torus")->Arg(1)->Arg(8)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, UntexturedTunnelScene)->Name("BM_LlvmpipeFrame/tunnel-untextured")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, UntexturedTorusScene)->Name("BM_LlvmpipeFrame/torus-untextured")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

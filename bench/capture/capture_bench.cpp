// The whole demo through zorvi-capture's engine at 60 fps, 640x480, with
// --null: every frame of the run rendered on the software device, nothing
// written. Wall time, with one device thread per core (threads:0) and with
// two; start-up (textures, mesh, music) is included, as a user would see it.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/capture/capture.h"
#include "tools/capture/frame_time.h"
#include "tools/capture/options.h"

namespace {

void BM_WholeDemoNull(benchmark::State& state) {
  zcapture::Options options;
  std::string error;
  if (!zcapture::ParseOptions(
          {"--null", "--threads", std::to_string(state.range(0)), "--data", ZORVI_DATA_DIR},
          &options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int64_t frames = zcapture::FirstFrameFrom(options.to, options.fps);
  for (auto _ : state) {
    if (zcapture::RunCapture(options, {}, &error) != zcapture::kCaptureDone) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["frames"] = double(frames);
  state.counters["fps"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholeDemoNull)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

// The whole demo through zorvi-capture's engine at 60 fps, 640x480, with
// --null: every frame of the run rendered on the software device, nothing
// written. Wall time, with one device thread per core (threads:0) and with
// two; start-up (textures, mesh, music) is included, as a user would see it.
// Also the processor time a frame costs (all threads; times 60 it is the
// share of one processor a paced run at 60 Hz needs for its drawing) and the
// process's peak resident memory. And the whole demo as a 1920x1080 video
// on the gl device (offline work: the time a user waits for it).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/capture/capture.h"
#include "tools/capture/frame_time.h"
#include "tools/capture/options.h"

namespace {

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// VmHWM of /proc/self/status, in MB (0 where there is none).
double PeakResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kb = 0;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> kb;
      break;
    }
  }
  return kb / 1024;
}

void BM_WholeDemoNull(benchmark::State& state) {
  tools::capture::Options options;
  std::string error;
  if (!tools::capture::ParseOptions(
          {"--null", "--threads", std::to_string(state.range(0)), "--data", ZORVI_DATA_DIR},
          &options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int64_t frames = tools::capture::FirstFrameFrom(options.to, options.fps);
  const double cpu0 = ProcessCpuSeconds();
  for (auto _ : state) {
    if (tools::capture::RunCapture(options, {}, &error) != tools::capture::kCaptureDone) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  state.counters["frames"] = double(frames);
  state.counters["cpu_ms_per_frame"] = 1000 * cpu / double(frames * state.iterations());
  state.counters["peak_rss_MB"] = PeakResidentMb();
  state.counters["fps"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholeDemoNull)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The whole demo at 60 fps to a 1920x1080 Matroska video with its music,
// drawn by the gl device on its headless context at that size, encoded by
// ffmpeg with the default settings. Needs ffmpeg on PATH and an OpenGL 3.3
// context (on a machine without a GPU, Mesa's llvmpipe on every core).
void BM_WholeDemoVideo1080(benchmark::State& state) {
  char dir[] = "/tmp/zorvi_video_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string video = std::string(dir) + "/demo.mkv";
  tools::capture::Options options;
  std::string error;
  if (!tools::capture::ParseOptions({"--device", "gl", "--size", "1920x1080", "--video", video,
                                     "--quiet", "--data", ZORVI_DATA_DIR},
                                    &options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int64_t frames = tools::capture::FirstFrameFrom(options.to, options.fps);
  for (auto _ : state) {
    if (tools::capture::RunCapture(options, {}, &error) != tools::capture::kCaptureDone) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::remove(video.c_str());
  rmdir(dir);
  state.counters["frames"] = double(frames);
  state.counters["fps"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholeDemoVideo1080)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

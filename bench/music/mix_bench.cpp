// The cost of mixing the demo's module: one second of music (44100 stereo
// frames) per iteration, from the busiest part of the song on. The
// "core_share" counter is the fraction of one core that real-time playback
// of the module takes.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sound/clock.h"
#include "platform/sound/sound.h"

namespace {

void BM_MixOneSecond(benchmark::State& state) {
  FMUSIC_MODULE* module = FMUSIC_LoadSong(ZORVI_DATA_DIR "/zorvi.xm");
  if (!module) {
    state.SkipWithError("the module does not load");
    return;
  }
  std::vector<int16_t> pcm(44100 * 2);
  // Skip to the first tunnel (97 s), where every channel plays.
  for (int s = 0; s < 97; ++s) platform::sound::RenderOffline(module, 44100, pcm.data());
  int seconds = 97;
  for (auto _ : state) {
    if (seconds >= 257) {
      state.PauseTiming();
      platform::sound::FreeSong(module);
      module = FMUSIC_LoadSong(ZORVI_DATA_DIR "/zorvi.xm");
      for (int s = 0; s < 97; ++s) platform::sound::RenderOffline(module, 44100, pcm.data());
      seconds = 97;
      state.ResumeTiming();
    }
    platform::sound::RenderOffline(module, 44100, pcm.data());
    benchmark::DoNotOptimize(pcm.data());
    ++seconds;
  }
  state.counters["cpu_per_audio_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                         benchmark::Counter::kInvert);
  platform::sound::FreeSong(module);
}
BENCHMARK(BM_MixOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

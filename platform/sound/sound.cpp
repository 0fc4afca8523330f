// The sound calls, over the output and the module player of driver.h.
//
// The clock is the output's audible position: the frames it has played,
// as the driver works them out, in milliseconds at the output's rate. After
// the end of the song the output plays silence and keeps counting. Without
// an output, or without a module, the clock is the wall time since
// FMUSIC_PlaySong; tools and tests step it by hand instead (clock.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/report.h"
#include "platform/sound/clock.h"
#include "platform/sound/driver.h"
#include "platform/sound/sound.h"

namespace driver = platform::sound::driver;

struct FMUSIC_MODULE {
  driver::Player* player = nullptr;
  std::string name;
};

namespace {

struct SoundState {
  int rate = 44100;  // the mixing rate: the output's, or the one asked for
  bool output = false;  // the driver's output is open
  int bufferFrames = 0;
  char deviceProblem[200] = "";  // why there is no device, for the wall-clock line
  // The last FMUSIC_LoadSong gave no module; it said why (or the file does
  // not exist, which its caller reports), so playing it says nothing more.
  bool loadFailed = false;

  bool stepped = false;
  int steppedRate = 44100;
  std::atomic<uint64_t> steppedFrames{0};

  FMUSIC_MODULE* playing = nullptr;
  bool started = false;
  platform::sound::ClockSource source = platform::sound::ClockSource::None;

  std::chrono::steady_clock::time_point wallStart{};
  int64_t lastReported = 0;  // the clock never goes backwards
};

SoundState g;

driver::Player* PlayerOf(FMUSIC_MODULE* module) { return module ? module->player : nullptr; }

int64_t ClampMs(int64_t ms) { return std::clamp<int64_t>(ms, 0, INT_MAX); }

}  // namespace

signed char FSOUND_Init(int mixRate, int /*maxSoftwareChannels*/, unsigned int /*flags*/) {
  if (mixRate <= 0) mixRate = 44100;
  if (g.stepped) {
    g.rate = mixRate;
    return 1;
  }
  if (g.output) return 1;
  g.rate = mixRate;
  g.deviceProblem[0] = '\0';
  driver::Output opened;
  std::string why;
  if (!driver::OpenOutput(mixRate, &opened, &why)) {
    std::snprintf(g.deviceProblem, sizeof g.deviceProblem, "%s", why.c_str());
    return 0;
  }
  g.output = true;
  g.rate = opened.rate;
  g.bufferFrames = opened.bufferFrames;
  return 1;
}

FMUSIC_MODULE* FMUSIC_LoadSong(const char* name) {
  const std::string shown = name ? name : "(null)";
  g.loadFailed = true;
  // What playing the missing module does: the stepped clock goes on as it
  // is, the others become silent wall time.
  auto refuse = [&](const std::string& reason) -> FMUSIC_MODULE* {
    platform::ReportOnce("sound: cannot load " + shown + ": " + reason +
                         (g.stepped ? "; no music" : "; the music clock runs on wall time, silently"));
    return nullptr;
  };
  if (!name) return refuse("no file name");
  FILE* f = std::fopen(name, "rb");
  if (!f) {
    if (platform::IsMissingFile(errno)) return nullptr;
    return refuse(std::strerror(errno));
  }
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  // A folder opens, then fails to read.
  const bool readError = std::ferror(f) != 0;
  const int readErrno = errno;
  std::fclose(f);
  if (readError) return refuse(std::string("read error: ") + std::strerror(readErrno));

  std::string reason;
  FMUSIC_MODULE* module =
      platform::sound::LoadSongFromMemory(data.data(), data.size(), shown, &reason);
  if (!module) return refuse(reason);
  g.loadFailed = false;
  return module;
}

namespace platform::sound {

FMUSIC_MODULE* LoadSongFromMemory(const uint8_t* data, size_t size, const std::string& name,
                                  std::string* why) {
  if (!CheckXmStructure(data, size, why)) return nullptr;
  driver::Player* player = driver::LoadPlayer(data, size, why);
  if (!player) return nullptr;
  auto* module = new FMUSIC_MODULE;
  module->player = player;
  module->name = name;
  return module;
}

}  // namespace platform::sound

signed char FMUSIC_PlaySong(FMUSIC_MODULE* module) {
  const bool useDevice = !g.stepped && g.output && module;
  if (g.output)
    driver::PlayOnOutput(PlayerOf(module));
  else if (module)
    driver::RewindPlayer(module->player);
  g.playing = module;
  g.started = true;
  g.lastReported = 0;
  g.steppedFrames.store(0);
  if (g.stepped) {
    g.source = platform::sound::ClockSource::Stepped;
  } else if (useDevice) {
    g.source = platform::sound::ClockSource::Device;
  } else {
    g.source = platform::sound::ClockSource::WallClock;
    g.wallStart = std::chrono::steady_clock::now();
  }

  if (useDevice) return 1;
  if (g.source == platform::sound::ClockSource::WallClock) {
    if (!module) {
      if (!g.loadFailed)
        std::fprintf(stderr, "sound: no module to play; the music clock runs on wall time, silently\n");
    } else
      std::fprintf(stderr, "sound: no audio device (%s); the music clock runs on wall time, silently\n",
                   g.deviceProblem[0] ? g.deviceProblem : "FSOUND_Init was not called");
    return 0;
  }
  return 1;
}

int FMUSIC_GetTime(FMUSIC_MODULE* module) {
  if (!g.started || module != g.playing) return 0;
  int64_t ms = 0;
  switch (g.source) {
    case platform::sound::ClockSource::Device:
      ms = driver::AudibleFrames() * 1000 / g.rate;
      break;
    case platform::sound::ClockSource::Stepped:
      ms = int64_t(g.steppedFrames.load() * 1000 / uint64_t(g.steppedRate));
      break;
    case platform::sound::ClockSource::WallClock:
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 g.wallStart)
               .count();
      break;
    case platform::sound::ClockSource::None:
      break;
  }
  // A stepped clock may be set back on purpose; the others only move on.
  if (g.source != platform::sound::ClockSource::Stepped) ms = std::max(ms, g.lastReported);
  g.lastReported = ms;
  return int(ClampMs(ms));
}

namespace platform::sound {

void UseSteppedClock(int rate) {
  Shutdown();
  g.stepped = true;
  g.steppedRate = rate > 0 ? rate : 44100;
  g.rate = g.steppedRate;
  g.steppedFrames.store(0);
}

void Step(uint64_t frames) { g.steppedFrames.fetch_add(frames); }

void SetSteppedMilliseconds(int64_t ms) {
  g.steppedFrames.store(FramesForMilliseconds(ms, g.steppedRate));
}

uint64_t FramesForMilliseconds(int64_t ms, int rate) {
  if (ms <= 0) return 0;
  // Smallest f with f * 1000 / rate >= ms.
  return (uint64_t(ms) * uint64_t(rate) + 999) / 1000;
}

size_t RenderOffline(FMUSIC_MODULE* module, size_t frames, int16_t* out) {
  const size_t got = driver::RenderPlayer(PlayerOf(module), g.rate, frames, out);
  std::memset(out + 2 * got, 0, (frames - got) * 4);
  return got;
}

double SongDuration(FMUSIC_MODULE* module) { return driver::PlayerDuration(PlayerOf(module)); }

void Shutdown() {
  driver::CloseOutput();
  g.output = false;
  g.bufferFrames = 0;
  g.playing = nullptr;
  g.started = false;
  g.stepped = false;
  g.rate = 44100;
  g.source = ClockSource::None;
  g.steppedFrames.store(0);
  g.lastReported = 0;
  g.deviceProblem[0] = '\0';
  g.loadFailed = false;
}

void FreeSong(FMUSIC_MODULE* module) {
  if (!module) return;
  if (module == g.playing) {
    driver::DropPlayer();
    g.playing = nullptr;
    g.started = false;
  }
  driver::FreePlayer(module->player);
  delete module;
}

ClockSource CurrentClockSource() { return g.started ? g.source : ClockSource::None; }
uint64_t FramesHandedToDevice() { return driver::FramesHanded(); }
int DeviceBufferFrames() { return g.bufferFrames; }
int MixingRate() { return g.rate; }

}  // namespace platform::sound

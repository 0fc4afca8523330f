// The sound calls over libopenmpt (XM replay) and SDL2 audio (output).
//
// The device runs a callback on SDL's audio thread that renders the playing
// module straight into the device buffer and counts the frames it hands
// over. The clock is the audible position: frames handed over minus the one
// buffer the device still holds, advanced between callbacks by the time
// since the last one (never by more than that buffer), so it moves smoothly
// at the device's own rate. After the end of the song the callback renders
// silence and keeps counting. Without a device, or without a module, the
// clock is the wall time since FMUSIC_PlaySong.
#include <SDL.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/report.h"
#include "platform/sound/clock.h"
#include "platform/sound/sound.h"

struct FMUSIC_MODULE {
  openmpt_module* mod = nullptr;
  std::string name;
};

namespace {

constexpr int kDeviceBufferFrames = 1024;

// Kept trivially destructible: the audio thread may still run while the
// process exits, until the exit hook below has closed the device.
struct SoundState {
  int rate = 44100;  // the mixing rate: the device's, or the one asked for
  SDL_AudioDeviceID device = 0;
  int bufferFrames = 0;
  bool audioSubsystem = false;
  bool exitHook = false;
  char deviceProblem[200] = "";  // why there is no device, for the wall-clock line
  // The last FMUSIC_LoadSong gave no module; it said why (or the file does
  // not exist, which its caller reports), so playing it says nothing more.
  bool loadFailed = false;

  bool stepped = false;
  int steppedRate = 44100;
  std::atomic<uint64_t> steppedFrames{0};

  // Written by the main thread with the device locked; read by the callback.
  FMUSIC_MODULE* playing = nullptr;
  bool started = false;
  bool songEnded = false;
  platform::sound::ClockSource source = platform::sound::ClockSource::None;

  // Written by the callback (device lock held).
  std::atomic<uint64_t> framesHanded{0};
  std::atomic<uint64_t> lastCallback{0};  // performance counter after the last callback

  std::chrono::steady_clock::time_point wallStart{};
  int64_t lastReported = 0;  // the clock never goes backwards
};

SoundState g;

void Lock() {
  if (g.device) SDL_LockAudioDevice(g.device);
}
void Unlock() {
  if (g.device) SDL_UnlockAudioDevice(g.device);
}

void SDLCALL FillDevice(void*, Uint8* stream, int len) {
  const size_t frames = size_t(len) / 4;
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  size_t got = 0;
  if (g.playing && g.playing->mod && !g.songEnded) {
    got = openmpt_module_read_interleaved_stereo(g.playing->mod, g.rate, frames, out);
    if (got < frames) g.songEnded = true;
  }
  std::memset(out + 2 * got, 0, (frames - got) * 4);
  g.framesHanded.fetch_add(frames, std::memory_order_relaxed);
  g.lastCallback.store(SDL_GetPerformanceCounter(), std::memory_order_relaxed);
}

void CloseDevice() {
  if (g.device) {
    SDL_CloseAudioDevice(g.device);
    g.device = 0;
  }
  if (g.audioSubsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g.audioSubsystem = false;
  }
  g.bufferFrames = 0;
}

void CloseAtExit() { CloseDevice(); }

void SilenceLog(const char*, void*) {}

int64_t ClampMs(int64_t ms) { return std::clamp<int64_t>(ms, 0, INT_MAX); }

int64_t DeviceMilliseconds() {
  SDL_LockAudioDevice(g.device);
  const uint64_t handed = g.framesHanded.load(std::memory_order_relaxed);
  const uint64_t last = g.lastCallback.load(std::memory_order_relaxed);
  SDL_UnlockAudioDevice(g.device);
  if (handed == 0) return 0;
  const uint64_t now = SDL_GetPerformanceCounter();
  const double sinceLast = now > last ? double(now - last) / double(SDL_GetPerformanceFrequency()) : 0.0;
  const int64_t buffer = g.bufferFrames;
  const int64_t played = std::min<int64_t>(int64_t(sinceLast * g.rate), buffer);
  const int64_t audible = int64_t(handed) - buffer + played;
  return audible <= 0 ? 0 : audible * 1000 / g.rate;
}

}  // namespace

signed char FSOUND_Init(int mixRate, int /*maxSoftwareChannels*/, unsigned int /*flags*/) {
  if (mixRate <= 0) mixRate = 44100;
  if (g.stepped) {
    g.rate = mixRate;
    return 1;
  }
  if (g.device) return 1;
  g.rate = mixRate;
  g.deviceProblem[0] = '\0';
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::snprintf(g.deviceProblem, sizeof g.deviceProblem, "%s", SDL_GetError());
    return 0;
  }
  g.audioSubsystem = true;
  SDL_AudioSpec want{};
  want.freq = mixRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceBufferFrames;
  want.callback = FillDevice;
  SDL_AudioSpec have{};
  g.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (g.device == 0) {
    std::snprintf(g.deviceProblem, sizeof g.deviceProblem, "%s", SDL_GetError());
    CloseDevice();
    return 0;
  }
  g.rate = have.freq;
  g.bufferFrames = have.samples;
  if (!g.exitHook) {
    // Stop the audio thread before the libraries it uses go away.
    std::atexit(CloseAtExit);
    g.exitHook = true;
  }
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
  int error = 0;
  const char* message = nullptr;
  openmpt_module* mod = openmpt_module_create_from_memory2(data, size, SilenceLog, nullptr,
                                                           openmpt_error_func_store, nullptr,
                                                           &error, &message, nullptr);
  if (!mod) {
    if (why) *why = message ? message : "the module player refused it";
    if (message) openmpt_free_string(message);
    return nullptr;
  }
  if (message) openmpt_free_string(message);
  // Play once, without a fade at the end: after the last row comes silence.
  openmpt_module_ctl_set_text(mod, "play.at_end", "stop");
  openmpt_module_set_repeat_count(mod, 0);
  // No dither on the 16-bit output: its noise comes from a generator seeded
  // anew for every module, so two renders of one song would differ in the
  // lowest bit. Without it the samples are a function of the module alone.
  openmpt_module_ctl_set_integer(mod, "dither", 0);
  auto* module = new FMUSIC_MODULE;
  module->mod = mod;
  module->name = name;
  return module;
}

}  // namespace platform::sound

signed char FMUSIC_PlaySong(FMUSIC_MODULE* module) {
  const bool useDevice = !g.stepped && g.device && module;
  Lock();
  g.playing = module;
  g.started = true;
  g.songEnded = false;
  g.lastReported = 0;
  g.framesHanded.store(0);
  g.steppedFrames.store(0);
  if (module) openmpt_module_set_position_seconds(module->mod, 0.0);
  if (g.stepped) {
    g.source = platform::sound::ClockSource::Stepped;
  } else if (useDevice) {
    g.source = platform::sound::ClockSource::Device;
  } else {
    g.source = platform::sound::ClockSource::WallClock;
    g.wallStart = std::chrono::steady_clock::now();
  }
  Unlock();

  if (useDevice) {
    SDL_PauseAudioDevice(g.device, 0);
    return 1;
  }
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
      ms = DeviceMilliseconds();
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
  size_t got = 0;
  Lock();
  if (module && module->mod) got = openmpt_module_read_interleaved_stereo(module->mod, g.rate, frames, out);
  Unlock();
  std::memset(out + 2 * got, 0, (frames - got) * 4);
  return got;
}

double SongDuration(FMUSIC_MODULE* module) {
  return module && module->mod ? openmpt_module_get_duration_seconds(module->mod) : 0.0;
}

void Shutdown() {
  if (g.device) SDL_PauseAudioDevice(g.device, 1);
  CloseDevice();
  g.playing = nullptr;
  g.started = false;
  g.songEnded = false;
  g.stepped = false;
  g.rate = 44100;
  g.source = ClockSource::None;
  g.framesHanded.store(0);
  g.steppedFrames.store(0);
  g.lastReported = 0;
  g.deviceProblem[0] = '\0';
  g.loadFailed = false;
}

void FreeSong(FMUSIC_MODULE* module) {
  if (!module) return;
  if (module == g.playing) {
    Lock();
    g.playing = nullptr;
    g.started = false;
    Unlock();
  }
  openmpt_module_destroy(module->mod);
  delete module;
}

ClockSource CurrentClockSource() { return g.started ? g.source : ClockSource::None; }
uint64_t FramesHandedToDevice() { return g.framesHanded.load(); }
int DeviceBufferFrames() { return g.bufferFrames; }
int MixingRate() { return g.rate; }

}  // namespace platform::sound

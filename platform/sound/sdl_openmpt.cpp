// The sound driver on native builds: libopenmpt plays the module, SDL2 audio
// is the output.
//
// The device runs a callback on SDL's audio thread that renders the playing
// module straight into the device buffer and counts the frames it hands
// over. The audible position is the frames handed over minus the one buffer
// the device still holds, advanced between callbacks by the time since the
// last one (never by more than that buffer), so it moves smoothly at the
// device's own rate.
#include <SDL.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sound/driver.h"

namespace platform::sound::driver {

struct Player {
  openmpt_module* mod = nullptr;
};

namespace {

constexpr int kDeviceBufferFrames = 1024;

// Kept trivially destructible: the audio thread may still run while the
// process exits, until the exit hook below has closed the device.
struct DeviceState {
  int rate = 44100;
  SDL_AudioDeviceID device = 0;
  int bufferFrames = 0;
  bool audioSubsystem = false;
  bool exitHook = false;

  // Written by the main thread with the device locked; read by the callback.
  Player* playing = nullptr;
  bool songEnded = false;

  // Written by the callback (device lock held).
  std::atomic<uint64_t> framesHanded{0};
  std::atomic<uint64_t> lastCallback{0};  // performance counter after the last callback
};

DeviceState g;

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

}  // namespace

Player* LoadPlayer(const uint8_t* data, size_t size, std::string* why) {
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
  auto* player = new Player;
  player->mod = mod;
  return player;
}

void RewindPlayer(Player* player) { openmpt_module_set_position_seconds(player->mod, 0.0); }

size_t RenderPlayer(Player* player, int rate, size_t frames, int16_t* out) {
  size_t got = 0;
  Lock();
  if (player && player->mod) got = openmpt_module_read_interleaved_stereo(player->mod, rate, frames, out);
  Unlock();
  return got;
}

double PlayerDuration(Player* player) {
  return player && player->mod ? openmpt_module_get_duration_seconds(player->mod) : 0.0;
}

void FreePlayer(Player* player) {
  openmpt_module_destroy(player->mod);
  delete player;
}

bool OpenOutput(int rate, Output* opened, std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *why = SDL_GetError();
    return false;
  }
  g.audioSubsystem = true;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceBufferFrames;
  want.callback = FillDevice;
  SDL_AudioSpec have{};
  g.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (g.device == 0) {
    *why = SDL_GetError();
    CloseDevice();
    return false;
  }
  g.rate = have.freq;
  g.bufferFrames = have.samples;
  if (!g.exitHook) {
    // Stop the audio thread before the libraries it uses go away.
    std::atexit(CloseAtExit);
    g.exitHook = true;
  }
  opened->rate = g.rate;
  opened->bufferFrames = g.bufferFrames;
  return true;
}

void PlayOnOutput(Player* player) {
  Lock();
  g.playing = player;
  g.songEnded = false;
  g.framesHanded.store(0);
  if (player) RewindPlayer(player);
  Unlock();
  if (player && g.device) SDL_PauseAudioDevice(g.device, 0);
}

void DropPlayer() {
  Lock();
  g.playing = nullptr;
  Unlock();
}

uint64_t FramesHanded() { return g.framesHanded.load(); }

int64_t AudibleFrames() {
  if (!g.device) return 0;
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
  return audible <= 0 ? 0 : audible;
}

void CloseOutput() {
  if (g.device) SDL_PauseAudioDevice(g.device, 1);
  CloseDevice();
  g.playing = nullptr;
  g.songEnded = false;
  g.framesHanded.store(0);
}

}  // namespace platform::sound::driver

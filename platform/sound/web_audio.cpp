// The output driver of the browser build (driver.h): the page's module
// player, an AudioWorklet build of the same module player the native build
// uses, reached through the page's `Module.zorviSound` object:
//   open(rate) -> true when an audio context can play;
//   play(bytes) starts the module from its beginning;
//   stop(), close();
//   audibleFrames() -> the frames heard since play: the audio context's time
//   since the module started, less its output latency, times the rate.
// A page without it (or without audio) has no output: the clock then runs
// on the wall clock, silently, as on a machine without a sound device.
// There is no offline rendering here: the capture tool is native.
#include <emscripten/emscripten.h>

#include <vector>

#include "platform/sound/driver.h"

namespace platform::sound::driver {

struct Player {
  std::vector<uint8_t> bytes;
};

namespace {

EM_JS(int, JsOpen, (int rate), {
  const s = Module['zorviSound'];
  return s && s.open(rate) ? 1 : 0;
});
EM_JS(void, JsPlay, (const uint8_t* data, int size), {
  const s = Module['zorviSound'];
  if (s) s.play(HEAPU8.slice(data, data + size));
});
EM_JS(void, JsStop, (), {
  const s = Module['zorviSound'];
  if (s) s.stop();
});
EM_JS(void, JsClose, (), {
  const s = Module['zorviSound'];
  if (s) s.close();
});
EM_JS(double, JsAudibleFrames, (), {
  const s = Module['zorviSound'];
  return s ? s.audibleFrames() : 0;
});

}  // namespace

Player* LoadPlayer(const uint8_t* data, size_t size, std::string*) {
  return new Player{std::vector<uint8_t>(data, data + size)};
}

void RewindPlayer(Player*) {}

size_t RenderPlayer(Player*, int, size_t, int16_t*) { return 0; }

double PlayerDuration(Player*) { return 0; }

void FreePlayer(Player* player) { delete player; }

bool OpenOutput(int rate, Output* opened, std::string* why) {
  if (!JsOpen(rate)) {
    *why = "the page cannot play sound";
    return false;
  }
  *opened = Output{rate, 0};
  return true;
}

void PlayOnOutput(Player* player) {
  if (player) JsPlay(player->bytes.data(), int(player->bytes.size()));
}

void DropPlayer() { JsStop(); }

uint64_t FramesHanded() { return uint64_t(AudibleFrames()); }

int64_t AudibleFrames() {
  const double frames = JsAudibleFrames();
  return frames > 0 ? int64_t(frames) : 0;
}

void CloseOutput() {
  JsClose();
}

}  // namespace platform::sound::driver

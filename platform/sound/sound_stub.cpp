// Placeholder until the sound layer lands: a silent wall clock.
#include <SDL.h>

#include "platform/sound/sound.h"

namespace {
Uint64 g_start = 0;
bool g_playing = false;
}  // namespace

signed char FSOUND_Init(int, int, unsigned int) { return 0; }
FMUSIC_MODULE* FMUSIC_LoadSong(const char*) { return nullptr; }
signed char FMUSIC_PlaySong(FMUSIC_MODULE*) {
  g_start = SDL_GetTicks64();
  g_playing = true;
  return 0;
}
int FMUSIC_GetTime(FMUSIC_MODULE*) { return g_playing ? int(SDL_GetTicks64() - g_start) : 0; }

// Fuzz target: any bytes as a music module, through what FMUSIC_LoadSong
// does with a file's bytes: the structure check, then the module player.
// The check gives a reason exactly when it refuses, the player never gets
// what the check refused, and a module that loads renders.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sound/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string reason = "unset";
  const bool whole = platform::sound::CheckXmStructure(data, size, &reason);
  if (whole != reason.empty()) __builtin_trap();

  std::string why;
  FMUSIC_MODULE* module = platform::sound::LoadSongFromMemory(data, size, "<fuzz>", &why);
  if (module && !whole) __builtin_trap();
  if (!module && why.empty()) __builtin_trap();
  if (module) {
    static int16_t pcm[2 * 1024];
    platform::sound::RenderOffline(module, 1024, pcm);
    platform::sound::FreeSong(module);
  }
  return 0;
}

// Starts the music; its play position is the demo's clock.
#pragma once

#include "platform/sound/sound.h"

extern const char* const MusicFileName;

struct MusicPlayer {
  FMUSIC_MODULE* module;  // null until started, and when loading failed

  int Start();
};

extern MusicPlayer musicPlayer;

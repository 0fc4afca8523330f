/*
 * Opens 44100 Hz sound output first, then loads and plays the song.
 */
#include "music/music_player.h"

const char* const MusicFileName = "./data/zorvi.xm";

MusicPlayer musicPlayer;

int MusicPlayer::Start() {
  FSOUND_Init(44100, 16, 0);
  module = FMUSIC_LoadSong(MusicFileName);
  FMUSIC_PlaySong(module);
  return 0;
}

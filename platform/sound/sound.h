// The sound library's four calls, over libopenmpt and SDL2 audio.
#pragma once

struct FMUSIC_MODULE;

// Opens the default sound output at the given mixing rate. Non-zero on success.
signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int flags);
// Loads an XM module; null when the file cannot be used, with one warning
// line unless the file does not exist (platform/report.h).
FMUSIC_MODULE* FMUSIC_LoadSong(const char* name);
// Starts playback from the beginning. Non-zero on success.
signed char FMUSIC_PlaySong(FMUSIC_MODULE* module);
// Milliseconds of music heard since FMUSIC_PlaySong.
int FMUSIC_GetTime(FMUSIC_MODULE* module);

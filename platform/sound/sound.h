// The sound library's four calls, over the platform's sound driver (on native
// builds libopenmpt and SDL2 audio).
#pragma once

struct FMUSIC_MODULE;

// Opens the default sound output at the given mixing rate. Non-zero on success.
signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int flags);
// Loads an XM module; null when the file cannot be used, with one warning
// line unless the file does not exist (platform/report.h). The line names
// the file, why, and what playing without it does.
FMUSIC_MODULE* FMUSIC_LoadSong(const char* name);
// Starts playback from the beginning. Non-zero on success. Without a device
// or without a module the clock runs on wall time, silently, and one line
// says so: for a missing device the reason, for a null module only when no
// failed FMUSIC_LoadSong has spoken for it already.
signed char FMUSIC_PlaySong(FMUSIC_MODULE* module);
// Milliseconds of music heard since FMUSIC_PlaySong.
int FMUSIC_GetTime(FMUSIC_MODULE* module);

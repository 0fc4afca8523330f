// The music clock and the module behind the four sound calls, for tools and
// tests: a clock stepped by hand instead of by the sound device, offline
// rendering of a module, and the structure check every module passes before
// it is played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sound/sound.h"

namespace platform::sound {

// From now on the clock counts only the frames handed to Step, at `rate`
// frames per second, and FSOUND_Init opens no device. FMUSIC_PlaySong
// restarts the count at zero; FMUSIC_GetTime reports the stepped frames
// as milliseconds (rounded down). Calling it again restarts the count.
void UseSteppedClock(int rate = 44100);
// Advances the stepped clock by `frames` frames.
void Step(uint64_t frames);
// Sets the stepped clock to FramesForMilliseconds(ms), so that FMUSIC_GetTime
// reports exactly `ms` (at any rate of 1000 or more; a negative ms counts as
// 0). For a driver that keeps its own frame counter and works out each
// frame's reading itself; the clock may be set back as well as forward.
void SetSteppedMilliseconds(int64_t ms);
// The smallest frame count at `rate` whose milliseconds (rounded down) are `ms`.
uint64_t FramesForMilliseconds(int64_t ms, int rate = 44100);

// Renders the next `frames` stereo frames of the module (interleaved 16-bit,
// 2 * frames values) at the mixing rate given to FSOUND_Init (44100 when it
// was not called), continuing from where the last render stopped. Past the
// end of the song the rest of the buffer is silence. Returns the frames that
// held music. Not for a module that is playing on the device. No dither is
// added: renders of a song from its start in the same block sizes give the
// same samples (the player mixes block by block, so other block sizes may
// differ in the lowest bits).
size_t RenderOffline(FMUSIC_MODULE* module, size_t frames, int16_t* out);
// The song's length in seconds, as the module player works it out.
double SongDuration(FMUSIC_MODULE* module);

// Closes the device, stops the clock and goes back to the state before
// FSOUND_Init (device clock, nothing playing). Modules stay valid.
void Shutdown();
// Frees a module that is not playing.
void FreeSong(FMUSIC_MODULE* module);

// What the clock of the playing song runs on.
enum class ClockSource { None, Device, WallClock, Stepped };
ClockSource CurrentClockSource();
// Frames handed to the device so far, and the device's buffer in frames
// (0 without a device).
uint64_t FramesHandedToDevice();
int DeviceBufferFrames();
int MixingRate();

// Walks an XM file's headers, patterns, instruments and samples and checks
// every size against the file's length. True when the file is whole; false
// with the reason in *reason otherwise.
bool CheckXmStructure(const uint8_t* data, size_t size, std::string* reason);
// What FMUSIC_LoadSong does once it has the file's bytes: the structure
// check, then the module player. Null, with the reason in *why, when either
// refuses the bytes; nothing is reported. `name` is kept for messages.
FMUSIC_MODULE* LoadSongFromMemory(const uint8_t* data, size_t size, const std::string& name,
                                  std::string* why);

}  // namespace platform::sound

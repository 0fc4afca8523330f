// What the sound calls (sound.cpp) need from the machine they run on: an
// output that plays a module and says how much of it has been heard, and the
// module player behind it. One file per platform implements it; on native
// builds that is sdl_openmpt.cpp. For this folder only.
//
// The calls come from the program's thread. The output may render on a
// thread of its own; the calls that change or read what it renders hold it
// off while they do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::sound::driver {

// A module loaded into the player.
struct Player;

// Loads a module's bytes, already through the structure check, to be played
// once: no fade at the end, silence after the last row, and no dither on the
// 16-bit output, so that its samples are a function of the module alone.
// Null, with the player's reason in *why (when why is not null), when it
// refuses them.
Player* LoadPlayer(const uint8_t* data, size_t size, std::string* why);
// Back to the start of the song.
void RewindPlayer(Player* player);
// Renders the next `frames` stereo frames (interleaved 16-bit) at `rate`,
// continuing from where the last render stopped. Returns the frames that held
// music (none for a null player); the rest of `out` is left as it is. Holds
// off the output meanwhile.
size_t RenderPlayer(Player* player, int rate, size_t frames, int16_t* out);
// The song's length in seconds (0 for a null player).
double PlayerDuration(Player* player);
// Frees a player the output does not play.
void FreePlayer(Player* player);

// The open output: its rate, which may differ from the one asked for, and
// the frames it holds before they are heard.
struct Output {
  int rate = 0;
  int bufferFrames = 0;
};
// Opens the default output at `rate` frames per second, paused: it renders
// nothing and counts nothing until PlayOnOutput gives it a player. False,
// with the reason in *why, when there is none.
bool OpenOutput(int rate, Output* opened, std::string* why);
// The open output plays `player` from the start of its song, counting the
// frames it hands over from zero; after the end of the song it plays silence
// and goes on counting. A null player gives silence from now on and leaves
// the output paused or running as it was.
void PlayOnOutput(Player* player);
// The output stops playing its player (about to be freed): silence, still
// counting.
void DropPlayer();
// Frames handed over since PlayOnOutput, and how many of them have been heard
// (never more than were handed over; 0 before any).
uint64_t FramesHanded();
int64_t AudibleFrames();
// Stops and closes the output, if it is open, and sets the counts to zero.
void CloseOutput();

}  // namespace platform::sound::driver

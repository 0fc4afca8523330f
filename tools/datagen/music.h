// The music module of the demo, composed by the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The demo's XM module: 14 channels at BPM 150, speed 6 (a row is 0.1 s),
// 2640 rows (264 s), with its sections placed on the demo's schedule.
std::vector<uint8_t> ComposeMusic();

// Writes ComposeMusic() to `path`. False, with the reason in *error, on failure.
bool WriteMusic(const std::string& path, std::string* error);

// A small module of `rows` rows (0.1 s each) of a looping tone on two
// channels, for tests of playback and of the clock past a song's end.
std::vector<uint8_t> ComposeTinySong(int rows);

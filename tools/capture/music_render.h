// The music of a capture: the module rendered offline, cut to the samples
// that belong to the captured frames, written as a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::capture {

// A canonical 44-byte RIFF/WAVE header for 16-bit stereo PCM.
std::vector<uint8_t> WavHeader(int sampleRate, uint64_t sampleFrames);

// Renders the module `moduleFile` from its start and writes the stereo
// sample frames [first, end) to `wavPath`. The module is always rendered in
// the same blocks from sample 0 on, the samples before `first` rendered and
// dropped, so a range's samples are those of a longer render, byte for
// byte. Past the end of the song the samples are silence. False with *error
// when the module cannot be loaded or the file cannot be written.
bool WriteMusic(const std::string& moduleFile, int64_t first, int64_t end,
                const std::string& wavPath, std::string* error);

}  // namespace tools::capture

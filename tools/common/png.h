// The back buffer as a PNG file: what zorvi-replay and zorvi-capture write.
//
// RGBA, 8 bits a channel, alpha always opaque (the back buffer keeps no
// alpha). The encoder is deterministic and keeps no state between calls, so
// frames can be encoded on several threads at once and the same pixels
// always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::common {

// `pixels`: 0xAARRGGBB, `width` x `height`, rows top down. Empty on failure.
std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, unsigned width,
                               unsigned height);
// Writes `bytes` to `path` whole; false (with errno set) when that fails.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tools::common

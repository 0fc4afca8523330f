/*
 * Renders a module offline in fixed-size blocks and writes the wanted stretch of it behind a WAV
 * header. WriteMusic sends the header first, with sizes worked out from the requested range, then
 * steps through the song from sample 0 and keeps only the part of each block that overlaps the
 * range. One `ok` flag carries the result of the writes, and once the module is loaded every way
 * out frees it.
 */
#include "tools/capture/music_render.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/sound/clock.h"
#include "platform/sound/sound.h"

namespace tools::capture {
namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// Samples rendered per call: a fixed block, counted from the song's start.
constexpr int64_t kBlock = 4096;

}  // namespace

std::vector<uint8_t> WavHeader(int sampleRate, uint64_t sampleFrames) {
  const uint32_t dataBytes = uint32_t(sampleFrames * 4);
  std::vector<uint8_t> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own eight-byte chunk start, so it is 44 - 8 = 36 header bytes
  // plus the data.
  Put32(h, 36 + dataBytes);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(h, 16);  // format chunk size
  Put16(h, 1);   // PCM
  Put16(h, 2);   // channels
  Put32(h, uint32_t(sampleRate));
  Put32(h, uint32_t(sampleRate) * 4);  // bytes per second
  Put16(h, 4);                         // bytes per sample frame
  Put16(h, 16);                        // bits per sample
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  Put32(h, dataBytes);
  return h;
}

bool WriteMusic(const std::string& moduleFile, int64_t first, int64_t end,
                const std::string& wavPath, std::string* error) {
  FMUSIC_MODULE* module = FMUSIC_LoadSong(moduleFile.c_str());
  if (!module) {
    *error = "cannot load the music " + moduleFile;
    return false;
  }
  const int rate = platform::sound::MixingRate();
  FILE* f = std::fopen(wavPath.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + wavPath + ": " + std::strerror(errno);
    platform::sound::FreeSong(module);
    return false;
  }
  const std::vector<uint8_t> header = WavHeader(rate, uint64_t(end - first));
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  // 16-bit samples are written in the host's order; the file's is little-endian.
  static_assert(std::endian::native == std::endian::little);
  std::vector<int16_t> block(2 * kBlock);
  for (int64_t at = 0; ok && at < end; at += kBlock) {
    platform::sound::RenderOffline(module, size_t(kBlock), block.data());
    // With first = 5000 and end = 10000, the block at 0 gives from 5000 and to 4096, so nothing is
    // written; the block at 4096 writes 5000 to 8192, starting 2 * 904 values in; the block at
    // 8192 writes its first 1808 sample frames.
    const int64_t from = std::max(at, first), to = std::min(at + kBlock, end);
    if (from < to)
      ok =
          std::fwrite(block.data() + 2 * (from - at), 4, size_t(to - from), f) == size_t(to - from);
  }
  if (!ok) *error = "cannot write " + wavPath + ": " + std::strerror(errno);
  // Closing flushes what stdio still buffers, so a write error may first show here. The close runs
  // even after an earlier failure, whose message is then kept.
  if (std::fclose(f) != 0 && ok) {
    *error = "cannot write " + wavPath + ": " + std::strerror(errno);
    ok = false;
  }
  platform::sound::FreeSong(module);
  return ok;
}

}  // namespace tools::capture

// Small image files written byte by byte for the loader tests, and a
// headless device to load them onto.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3d8/backends.h"

namespace fixtures {

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  Bytes& Str(const char* s) {
    while (*s) U8(uint8_t(*s++));
    return *this;
  }
};

inline std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zorvi-d3dx-tests-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  // An empty vector's data() may be null, which fwrite must not get.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// A bitmap with a 40-byte header. `rows` holds the stored pixel bytes row by
// row as they appear in the file (padding included); a positive height
// means bottom-up storage. For 8 bits or fewer, `palette` is written first.
inline std::vector<uint8_t> Bmp(int width, int height, int bpp, const std::vector<uint8_t>& rows,
                                const std::vector<uint32_t>& palette = {}, uint32_t compression = 0) {
  Bytes out;
  const uint32_t offset = 14 + 40 + uint32_t(palette.size()) * 4;
  out.Str("BM").U32(offset + uint32_t(rows.size())).U32(0).U32(offset);
  out.U32(40).U32(uint32_t(width)).U32(uint32_t(height)).U16(1).U16(uint32_t(bpp));
  out.U32(compression).U32(uint32_t(rows.size())).U32(2835).U32(2835);
  out.U32(uint32_t(palette.size())).U32(0);
  for (uint32_t p : palette) out.U32(p);
  out.b.insert(out.b.end(), rows.begin(), rows.end());
  return out.b;
}

// A DDS header: uncompressed when fourCC is 0 (with the given bit count and
// masks), otherwise block-compressed; `mips` > 0 sets the mip count.
inline Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t pfFlags,
                       uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
                       uint32_t a) {
  Bytes out;
  out.Str("DDS ").U32(124);
  out.U32(0x1 | 0x2 | 0x4 | 0x1000 | (mips ? 0x20000 : 0));
  out.U32(height).U32(width).U32(0).U32(0).U32(mips);
  for (int i = 0; i < 11; ++i) out.U32(0);
  out.U32(32).U32(pfFlags).U32(fourCC).U32(bits).U32(r).U32(g).U32(b).U32(a);
  out.U32(0x1000);
  for (int i = 0; i < 4; ++i) out.U32(0);
  return out;
}

inline IDirect3DDevice8* HeadlessDevice() {
  IDirect3DDevice8* device = nullptr;
  platform::d3d8::DeviceOptions options;
  options.threads = 1;
  platform::d3d8::CreateHeadlessDevice(options, &device);
  return device;
}

inline const platform::d3d8::Texture& Tex(IDirect3DTexture8* t) {
  return *platform::d3d8::AsTexture(t);
}

}  // namespace fixtures

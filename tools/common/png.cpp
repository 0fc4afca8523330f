/*
 * Packs pixels into PNG bytes in memory and, separately, writes byte vectors to files, so a worker
 * can encode while another thread does the disk writes.
 */
#include "tools/common/png.h"

#include <cerrno>
#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace tools::common {

std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, unsigned width,
                               unsigned height) {
  // The encoder reads four bytes for each of width x height pixels, so a vector of another length
  // must stop here.
  if (width == 0 || height == 0 || pixels.size() != size_t(width) * height) return {};
  std::vector<uint8_t> rgba(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = pixels[i];
    // 0x00FF8040 becomes the bytes FF 80 40 FF.
    rgba[4 * i + 0] = uint8_t(p >> 16);
    rgba[4 * i + 1] = uint8_t(p >> 8);
    rgba[4 * i + 2] = uint8_t(p);
    rgba[4 * i + 3] = 255;
  }
  std::vector<uint8_t> png;
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  if (!stbi_write_png_to_func(append, &png, int(width), int(height), 4, rgba.data(),
                              int(width) * 4))
    return {};
  return png;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose may change errno, so a failed write's value is kept and restored below.
  const int writeErrno = errno;
  // Buffered bytes may be flushed only here, so a write error can first show now.
  const bool closed = std::fclose(f) == 0;
  if (!written) errno = writeErrno;
  return written && closed;
}

}  // namespace tools::common

// Windows bitmaps: the pixels are decoded by stb_image; this file checks the
// header first (stb_image pads a short file with zeros instead of failing)
// and applies the alpha rule of 32-bit bitmaps: the texture gets the file's
// alpha only when some alpha value is non-zero, otherwise it is opaque.
#include <climits>
#include <cstring>

#include "platform/d3dx/image_file.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace zd3dx {
namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, DecodedFile* out, std::string* why) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return Fail(why, "not a bitmap file");
  if (size > size_t(INT_MAX)) return Fail(why, "bitmap file too large");
  const uint32_t offset = U32(data + 10);
  const uint32_t headerSize = U32(data + 14);
  int64_t width, height;
  uint32_t bpp, compression = 0, alphaMask = 0;
  if (headerSize == 12) {
    width = U16(data + 18);
    height = U16(data + 20);
    bpp = U16(data + 24);
  } else if (headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    if (size < 14 + size_t(headerSize)) return Fail(why, "truncated bitmap header");
    width = int32_t(U32(data + 18));
    height = int32_t(U32(data + 22));
    bpp = U16(data + 28);
    compression = U32(data + 30);
    if (headerSize >= 108) alphaMask = U32(data + 14 + 52);
  } else {
    return Fail(why, "unsupported bitmap header");
  }
  if (compression == 1 || compression == 2)
    return Fail(why, "run-length compressed bitmaps are not supported");
  if (compression != 0 && compression != 3) return Fail(why, "unsupported bitmap compression");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return Fail(why, "unsupported bits per pixel");
  if (compression == 3 && bpp != 16 && bpp != 32) return Fail(why, "bit fields need 16 or 32 bits");
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
    return Fail(why, "bad bitmap dimensions");
  const uint64_t rowBytes = (uint64_t(width) * bpp + 7) / 8;
  const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
  if (offset > size || uint64_t(offset) + stride * uint64_t(height - 1) + rowBytes > size)
    return Fail(why, "truncated pixel data");

  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
  if (!pixels) {
    if (why) *why = std::string("undecodable bitmap (") + stbi_failure_reason() + ")";
    return false;
  }
  if (w != width || h != height) {
    stbi_image_free(pixels);
    return Fail(why, "inconsistent bitmap header");
  }

  Image level;
  level.width = UINT(w);
  level.height = UINT(h);
  level.texels.resize(size_t(w) * size_t(h));
  bool anyAlpha = false;
  for (size_t i = 0; i < level.texels.size(); ++i) {
    const stbi_uc* p = pixels + 4 * i;
    level.texels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  stbi_image_free(pixels);

  // Which bitmaps carry alpha at all: 32-bit ones with the implicit fourth
  // byte, and bit-field ones whose header names an alpha mask.
  if (bpp == 32 && compression == 0) {
    // stb_image turns an all-zero alpha channel into 0xFF, so look at the
    // stored bytes themselves.
    for (int64_t y = 0; y < height && !anyAlpha; ++y) {
      const uint8_t* row = data + offset + size_t(y) * stride;
      for (int64_t x = 0; x < width; ++x)
        if (row[4 * x + 3] != 0) {
          anyAlpha = true;
          break;
        }
    }
    out->fileFormat = anyAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  } else if (compression == 3 && alphaMask != 0) {
    for (uint32_t t : level.texels)
      if (t >> 24) {
        anyAlpha = true;
        break;
      }
    out->fileFormat = bpp == 32 ? (anyAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8)
                                : (anyAlpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5);
  } else {
    out->fileFormat = bpp == 24 ? D3DFMT_R8G8B8
                      : bpp == 32 ? D3DFMT_X8R8G8B8
                      : bpp == 16 ? D3DFMT_X1R5G5B5
                                  : D3DFMT_P8;
  }
  if (!anyAlpha)
    for (uint32_t& t : level.texels) t |= 0xFF000000u;
  out->type = FileType::Bmp;
  out->alpha = anyAlpha;
  out->levels.clear();
  out->levels.push_back(std::move(level));
  return true;
}

bool DecodeImageFile(const uint8_t* data, size_t size, DecodedFile* out, std::string* why) {
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out, why);
  if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return DecodeDds(data, size, out, why);
  return Fail(why, "not a BMP or DDS file");
}

}  // namespace zd3dx

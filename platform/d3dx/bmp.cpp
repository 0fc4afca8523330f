// Windows bitmaps: the pixels are decoded by stb_image. This file checks the
// header first (stb_image pads a short file with zeros instead of failing),
// hands stb_image the layouts it does not take itself (run-length
// compressed 4- and 8-bit bitmaps are expanded into plain 8-bit ones, short
// palettes are filled up with black, a gap before the pixels is closed) and
// applies the alpha rule of 32-bit bitmaps: the texture gets the file's
// alpha only when some alpha value is non-zero, otherwise it is opaque.
#include <algorithm>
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

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// An uncompressed palette bitmap with a 40-byte header, a palette of 2^bpp
// entries and the given pixel rows (already padded to whole words).
std::vector<uint8_t> PaletteBitmap(int64_t width, int64_t height, uint32_t bpp,
                                   const uint8_t* palette, size_t paletteEntries,
                                   const uint8_t* rows, size_t rowBytes) {
  const size_t entries = size_t(1) << bpp;
  const size_t offset = 14 + 40 + entries * 4;
  std::vector<uint8_t> b(offset + rowBytes, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, uint32_t(offset));
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(width));
  Put32(b, 22, uint32_t(int32_t(height)));
  Put16(b, 26, 1);
  Put16(b, 28, bpp);
  Put32(b, 46, uint32_t(entries));
  std::memcpy(&b[54], palette, std::min(paletteEntries, entries) * 4);
  std::memcpy(&b[offset], rows, rowBytes);
  return b;
}

// Run-length compressed pixels (8 bits per pixel for compression 1, 4 for
// compression 2) expanded into 8-bit rows, bottom row first. Pixels the
// runs skip stay at index 0.
bool ExpandRle(const uint8_t* data, size_t size, size_t pos, int64_t width, int64_t height,
               bool four, std::vector<uint8_t>* rows, std::string* why) {
  const size_t stride = (size_t(width) + 3) / 4 * 4;
  rows->assign(stride * size_t(height), 0);
  int64_t x = 0, y = 0;
  auto put = [&](uint8_t index) {
    if (x < width && y < height) (*rows)[size_t(y) * stride + size_t(x)] = index;
    ++x;
  };
  while (pos + 2 <= size && y < height) {
    const uint8_t n = data[pos], v = data[pos + 1];
    pos += 2;
    if (n > 0) {
      for (int i = 0; i < n; ++i) put(four ? uint8_t((i & 1) ? v & 15 : v >> 4) : v);
    } else if (v == 0) {
      x = 0;
      ++y;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (pos + 2 > size) return Fail(why, "truncated run-length data");
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      const size_t bytes = four ? (size_t(v) + 1) / 2 : v;
      if (pos + bytes > size) return Fail(why, "truncated run-length data");
      for (int i = 0; i < v; ++i)
        put(four ? uint8_t((i & 1) ? data[pos + i / 2] & 15 : data[pos + i / 2] >> 4) : data[pos + i]);
      pos += bytes + (bytes & 1);
    }
  }
  return true;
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
  const bool topDown = height < 0;
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
    return Fail(why, "bad bitmap dimensions");
  if (uint64_t(width) * uint64_t(height) > PixelLimit()) return Fail(why, "bitmap too large");
  // Palette entries sit between the header and the pixels.
  const size_t paletteAt = 14 + size_t(headerSize);
  const size_t paletteEntries =
      offset > paletteAt && offset <= size ? std::min<size_t>(256, (offset - paletteAt) / (headerSize == 12 ? 3 : 4)) : 0;
  if (compression == 1 || compression == 2) {
    if (bpp != (compression == 1 ? 8u : 4u) || topDown || headerSize == 12)
      return Fail(why, "bad run-length bitmap");
    if (paletteEntries == 0) return Fail(why, "bitmap without a palette");
    std::vector<uint8_t> rows;
    if (!ExpandRle(data, size, offset, width, height, compression == 2, &rows, why)) return false;
    const std::vector<uint8_t> plain =
        PaletteBitmap(width, height, 8, data + paletteAt, paletteEntries, rows.data(), rows.size());
    return DecodeBmp(plain.data(), plain.size(), out, why);
  }
  if (compression != 0 && compression != 3) return Fail(why, "unsupported bitmap compression");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return Fail(why, "unsupported bits per pixel");
  if (compression == 3 && bpp != 16 && bpp != 32) return Fail(why, "bit fields need 16 or 32 bits");
  const uint64_t rowBytes = (uint64_t(width) * bpp + 7) / 8;
  const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
  if (offset > size || uint64_t(offset) + stride * uint64_t(height - 1) + rowBytes > size)
    return Fail(why, "truncated pixel data");
  if (bpp <= 8 && headerSize != 12 && paletteEntries < (size_t(1) << bpp)) {
    // A short palette: indices past its end read black, so give stb_image a
    // full one.
    if (paletteEntries == 0) return Fail(why, "bitmap without a palette");
    std::vector<uint8_t> rowsCopy(data + offset, data + offset + stride * uint64_t(height - 1) + rowBytes);
    rowsCopy.resize(size_t(stride * uint64_t(height)), 0);
    const std::vector<uint8_t> full = PaletteBitmap(width, topDown ? -height : height, bpp,
                                                    data + paletteAt, paletteEntries,
                                                    rowsCopy.data(), rowsCopy.size());
    return DecodeBmp(full.data(), full.size(), out, why);
  }
  if (bpp >= 16) {
    // stb_image wants the pixels right after the header (and the masks of a
    // bit-field bitmap): close any gap before them.
    const size_t end = paletteAt + ((compression == 3 && (headerSize == 40 || headerSize == 56)) ? 12 : 0);
    if (offset > end && end <= size) {
      std::vector<uint8_t> closed(data, data + end);
      closed.insert(closed.end(), data + offset, data + size);
      Put32(closed, 10, uint32_t(end));
      return DecodeBmp(closed.data(), closed.size(), out, why);
    }
  }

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
                      : !anyAlpha ? D3DFMT_X1R5G5B5
                      : alphaMask == 0xF000 ? D3DFMT_A4R4G4B4
                                            : D3DFMT_A1R5G5B5;
  } else {
    // The green mask of a bit-field bitmap follows the red one at offset 54.
    const bool green6 = compression == 3 && size >= 62 && U32(data + 58) == 0x7E0;
    out->fileFormat = bpp == 24 ? D3DFMT_R8G8B8
                      : bpp == 32 ? D3DFMT_X8R8G8B8
                      : bpp == 16 ? (green6 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5)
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

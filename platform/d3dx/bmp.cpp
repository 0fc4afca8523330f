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

namespace platform::d3dx {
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

// What the headers say about the picture. `height` is positive; `topDown`
// tells the row order.
struct Header {
  uint32_t offset;      // where the pixels start
  uint32_t headerSize;  // 12, 40, 56, 108 or 124
  int64_t width, height;
  bool topDown;
  uint32_t bpp, compression, alphaMask;
  size_t paletteAt;       // the first palette entry
  size_t paletteEntries;  // how many fit before the pixels, at most 256
};

bool ReadHeader(const uint8_t* data, size_t size, Header* h, std::string* why) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return Fail(why, "not a bitmap file");
  if (size > size_t(INT_MAX)) return Fail(why, "bitmap file too large");
  h->offset = U32(data + 10);
  h->headerSize = U32(data + 14);
  int64_t height;
  h->compression = 0;
  h->alphaMask = 0;
  if (h->headerSize == 12) {
    h->width = U16(data + 18);
    height = U16(data + 20);
    h->bpp = U16(data + 24);
  } else if (h->headerSize == 40 || h->headerSize == 56 || h->headerSize == 108 ||
             h->headerSize == 124) {
    if (size < 14 + size_t(h->headerSize)) return Fail(why, "truncated bitmap header");
    h->width = int32_t(U32(data + 18));
    height = int32_t(U32(data + 22));
    h->bpp = U16(data + 28);
    h->compression = U32(data + 30);
    if (h->headerSize >= 108) h->alphaMask = U32(data + 14 + 52);
  } else {
    return Fail(why, "unsupported bitmap header");
  }
  h->topDown = height < 0;
  h->height = height < 0 ? -height : height;
  if (h->width <= 0 || h->height <= 0 || h->width > 65536 || h->height > 65536)
    return Fail(why, "bad bitmap dimensions");
  if (uint64_t(h->width) * uint64_t(h->height) > PixelLimit()) return Fail(why, "bitmap too large");
  // Palette entries sit between the header and the pixels.
  h->paletteAt = 14 + size_t(h->headerSize);
  h->paletteEntries = h->offset > h->paletteAt && h->offset <= size
                          ? std::min<size_t>(256, (h->offset - h->paletteAt) /
                                                      (h->headerSize == 12 ? 3 : 4))
                          : 0;
  return true;
}

// Bytes of pixels in a row, and from one row to the next.
uint64_t RowBytes(const Header& h) { return (uint64_t(h.width) * h.bpp + 7) / 8; }
uint64_t Stride(const Header& h) { return (uint64_t(h.width) * h.bpp + 31) / 32 * 4; }

// Compression 1 or 2: decoded as the plain 8-bit bitmap the runs expand to.
bool DecodeRunLength(const uint8_t* data, size_t size, const Header& h, DecodedFile* out,
                     std::string* why) {
  if (h.bpp != (h.compression == 1 ? 8u : 4u) || h.topDown || h.headerSize == 12)
    return Fail(why, "bad run-length bitmap");
  if (h.paletteEntries == 0) return Fail(why, "bitmap without a palette");
  std::vector<uint8_t> rows;
  if (!ExpandRle(data, size, h.offset, h.width, h.height, h.compression == 2, &rows, why))
    return false;
  const std::vector<uint8_t> plain = PaletteBitmap(h.width, h.height, 8, data + h.paletteAt,
                                                   h.paletteEntries, rows.data(), rows.size());
  return DecodeBmp(plain.data(), plain.size(), out, why);
}

// The uncompressed and bit-field layouts this decoder takes, with all their
// pixel rows inside the file.
bool CheckLayout(const Header& h, size_t size, std::string* why) {
  if (h.compression != 0 && h.compression != 3) return Fail(why, "unsupported bitmap compression");
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
    return Fail(why, "unsupported bits per pixel");
  if (h.compression == 3 && h.bpp != 16 && h.bpp != 32)
    return Fail(why, "bit fields need 16 or 32 bits");
  if (h.offset > size ||
      uint64_t(h.offset) + Stride(h) * uint64_t(h.height - 1) + RowBytes(h) > size)
    return Fail(why, "truncated pixel data");
  return true;
}

bool ShortPalette(const Header& h) {
  return h.bpp <= 8 && h.paletteEntries < (size_t(1) << h.bpp);
}

// A short palette: indices past its end read black, so give stb_image a full
// one (which would otherwise read entries it never set). The 12-byte header's
// palette has 3-byte entries; the full one has 4-byte entries.
bool DecodeWithFullPalette(const uint8_t* data, const Header& h, DecodedFile* out,
                           std::string* why) {
  if (h.paletteEntries == 0) return Fail(why, "bitmap without a palette");
  const uint64_t stride = Stride(h);
  std::vector<uint8_t> rowsCopy(data + h.offset,
                                data + h.offset + stride * uint64_t(h.height - 1) + RowBytes(h));
  rowsCopy.resize(size_t(stride * uint64_t(h.height)), 0);
  const size_t entryBytes = h.headerSize == 12 ? 3 : 4;
  std::vector<uint8_t> palette(h.paletteEntries * 4, 0);
  for (size_t i = 0; i < h.paletteEntries; ++i)
    std::memcpy(&palette[i * 4], data + h.paletteAt + i * entryBytes, entryBytes);
  const std::vector<uint8_t> full =
      PaletteBitmap(h.width, h.topDown ? -h.height : h.height, h.bpp, palette.data(),
                    h.paletteEntries, rowsCopy.data(), rowsCopy.size());
  return DecodeBmp(full.data(), full.size(), out, why);
}

// stb_image wants the pixels of a 16- to 32-bit bitmap right after the header
// (and the masks of a bit-field bitmap): where they would start when the file
// leaves a gap before them, 0 when it does not.
size_t GapEnd(const Header& h, size_t size) {
  if (h.bpp < 16) return 0;
  const size_t end =
      h.paletteAt + ((h.compression == 3 && (h.headerSize == 40 || h.headerSize == 56)) ? 12 : 0);
  return h.offset > end && end <= size ? end : 0;
}

bool DecodeWithoutGap(const uint8_t* data, size_t size, const Header& h, size_t end,
                      DecodedFile* out, std::string* why) {
  std::vector<uint8_t> closed(data, data + end);
  closed.insert(closed.end(), data + h.offset, data + size);
  Put32(closed, 10, uint32_t(end));
  return DecodeBmp(closed.data(), closed.size(), out, why);
}

// The pixels as stb_image decodes them, 0xAARRGGBB.
bool DecodePixels(const uint8_t* data, size_t size, const Header& h, Image* level,
                  std::string* why) {
  int w = 0, ht = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &ht, &channels, 4);
  if (!pixels) {
    if (why) *why = std::string("undecodable bitmap (") + stbi_failure_reason() + ")";
    return false;
  }
  if (w != h.width || ht != h.height) {
    stbi_image_free(pixels);
    return Fail(why, "inconsistent bitmap header");
  }
  level->width = UINT(w);
  level->height = UINT(ht);
  level->texels.resize(size_t(w) * size_t(ht));
  for (size_t i = 0; i < level->texels.size(); ++i) {
    const stbi_uc* p = pixels + 4 * i;
    level->texels[i] =
        (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  stbi_image_free(pixels);
  return true;
}

// Whether some stored alpha byte of a 32-bit bitmap is non-zero. stb_image
// turns an all-zero alpha channel into 0xFF, so this looks at the stored
// bytes themselves.
bool StoredAlpha(const uint8_t* data, const Header& h) {
  const uint64_t stride = Stride(h);
  for (int64_t y = 0; y < h.height; ++y) {
    const uint8_t* row = data + h.offset + size_t(y) * stride;
    for (int64_t x = 0; x < h.width; ++x)
      if (row[4 * x + 3] != 0) return true;
  }
  return false;
}

// The format the file states, and in *anyAlpha whether the texels keep their
// alpha. Bitmaps carry alpha at all when they are 32-bit ones with the
// implicit fourth byte, or bit-field ones whose header names an alpha mask.
D3DFORMAT FileFormat(const uint8_t* data, size_t size, const Header& h, const Image& level,
                     bool* anyAlpha) {
  *anyAlpha = false;
  if (h.bpp == 32 && h.compression == 0) {
    *anyAlpha = StoredAlpha(data, h);
    return *anyAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  }
  if (h.compression == 3 && h.alphaMask != 0) {
    for (uint32_t t : level.texels)
      if (t >> 24) {
        *anyAlpha = true;
        break;
      }
    return h.bpp == 32 ? (*anyAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8)
           : !*anyAlpha ? D3DFMT_X1R5G5B5
           : h.alphaMask == 0xF000 ? D3DFMT_A4R4G4B4
                                   : D3DFMT_A1R5G5B5;
  }
  // The green mask of a bit-field bitmap follows the red one at offset 54.
  const bool green6 = h.compression == 3 && size >= 62 && U32(data + 58) == 0x7E0;
  return h.bpp == 24 ? D3DFMT_R8G8B8
         : h.bpp == 32 ? D3DFMT_X8R8G8B8
         : h.bpp == 16 ? (green6 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5)
                       : D3DFMT_P8;
}

}  // namespace

// Layouts stb_image does not take are rewritten into ones it does and decoded
// again.
bool DecodeBmp(const uint8_t* data, size_t size, DecodedFile* out, std::string* why) {
  Header h;
  if (!ReadHeader(data, size, &h, why)) return false;
  if (h.compression == 1 || h.compression == 2) return DecodeRunLength(data, size, h, out, why);
  if (!CheckLayout(h, size, why)) return false;
  if (ShortPalette(h)) return DecodeWithFullPalette(data, h, out, why);
  if (const size_t end = GapEnd(h, size)) return DecodeWithoutGap(data, size, h, end, out, why);

  Image level;
  if (!DecodePixels(data, size, h, &level, why)) return false;
  bool anyAlpha;
  out->fileFormat = FileFormat(data, size, h, level, &anyAlpha);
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

}  // namespace platform::d3dx

// DirectDraw surface files: the 128-byte header is read here, uncompressed
// pixels are unpacked through their bit masks, and block-compressed ones
// (DXT1, DXT3, DXT5) block by block.
//
// Colour blocks follow the documented decoding: 565 end points widened by bit
// replication, the two in-between colours as (2*c0 + c1 + 1) / 3 and
// (c0 + 2*c1 + 1) / 3, or (c0 + c1) / 2 and transparent black in DXT1's
// three-colour mode. The alpha halves: DXT3's 4-bit values widened by bit
// replication; DXT5's two end points with six values between them, or four
// and 0 and 255 when the first is not above the second, each in-between one
// rounded down (the decoding every DXT5 reader shares).
#include <algorithm>
#include <cstring>

#include "platform/d3dx/image_file.h"

namespace platform::d3dx {
namespace {

// Turns a DDS file in memory into a chain of 0xAARRGGBB images, largest level first. DecodeDds
// checks the header, settles the format and walks the levels with one running offset, since each
// level's data directly follows the previous one's. Compressed levels go through DecodeBlocks,
// which has sixteen texels at a time filled by DecodeColourBlock and DecodeAlphaBlock; other
// levels go pixel by pixel through Channel. The result is stored only after all levels have
// decoded, so a failure leaves *out untouched.
constexpr uint32_t kFlagMipCount = 0x20000;   // DDSD_MIPMAPCOUNT
constexpr uint32_t kPfAlphaPixels = 0x1;      // DDPF_ALPHAPIXELS
constexpr uint32_t kPfAlpha = 0x2;            // DDPF_ALPHA
constexpr uint32_t kPfFourCC = 0x4;           // DDPF_FOURCC
constexpr uint32_t kPfRgb = 0x40;             // DDPF_RGB
constexpr uint32_t kPfLuminance = 0x20000;    // DDPF_LUMINANCE
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// One channel of an uncompressed pixel: its mask's lowest bit and width.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    // A zero mask must leave here, as the loop below would never find a set bit. For 0x7E0, shift
    // becomes 5 and max 63.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = uint64_t(m >> shift);
  }
  // A run of ones plus 1 shares no bit with itself: 63 & 64 is 0. Mask 0x5 has a hole and gives 5
  // & 6 = 4.
  bool Contiguous() const { return mask == 0 || ((max + 1) & max) == 0; }
  // Widened to 8 bits with rounding: v * 255 / max.
  uint32_t Get(uint32_t pixel, uint32_t absent) const {
    if (!mask) return absent;
    const uint64_t v = (pixel & mask) >> shift;
    // 64-bit arithmetic keeps v * 255 from overflowing under masks wider than 24 bits. A 5-bit 16
    // gives (4080 + 15) / 31 = 132.
    return uint32_t((v * 255 + max / 2) / max);
  }
};

uint32_t Expand565(uint16_t c) {
  // Copying the top bits into the freed low ones maps full scale to 255: 31 becomes 248 | 7, and
  // 16 becomes 128 | 4 = 132.
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Blends the three colour bytes separately and leaves the top byte 0 for the caller to fill. The
// weights must add up to div, or a result could spill into the next channel.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t bias, uint32_t div) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
    out |= ((ca * wa + cb * wb + bias) / div) << s;
  }
  return out;
}

void DecodeBlocks(const uint8_t* src, const Image& level, D3DFORMAT format, Image* out) {
  // Sizes round up, so even a 1x1 level occupies a whole block. The caller has already checked
  // that src holds bw * bh blocks and has sized out->texels.
  const UINT bw = (level.width + 3) / 4, bh = (level.height + 3) / 4;
  const size_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
  for (UINT by = 0; by < bh; ++by)
    for (UINT bx = 0; bx < bw; ++bx) {
      const uint8_t* block = src + (size_t(by) * bw + bx) * blockBytes;
      uint32_t texels[16];
      if (format == D3DFMT_DXT1) {
        DecodeColourBlock(block, true, texels);
      } else {
        // The alpha half comes first, the colour half second. Passing false keeps these formats
        // out of the three-colour mode whatever the order of the end points.
        DecodeColourBlock(block + 8, false, texels);
        uint8_t alpha[16];
        DecodeAlphaBlock(block, format == D3DFMT_DXT5, alpha);
        for (int i = 0; i < 16; ++i) texels[i] = (texels[i] & 0x00FFFFFFu) | (uint32_t(alpha[i]) << 24);
      }
      for (UINT y = 0; y < 4; ++y) {
        const UINT py = by * 4 + y;
        // Texels of an edge block that lie outside the level are dropped: at width 6 the second
        // block supplies only columns 4 and 5.
        if (py >= level.height) break;
        for (UINT x = 0; x < 4; ++x) {
          const UINT px = bx * 4 + x;
          if (px >= level.width) break;
          out->texels[size_t(py) * level.width + px] = texels[y * 4 + x];
        }
      }
    }
}

}  // namespace

void DecodeAlphaBlock(const uint8_t* block, bool dxt5, uint8_t alpha[16]) {
  if (!dxt5) {
    for (int i = 0; i < 8; ++i) {
      // hi stays in the upper four bits, so it is replicated downwards: byte 0xA3 yields 0x33 and
      // then 0xAA.
      const uint8_t lo = block[i] & 0x0F, hi = block[i] & 0xF0;
      alpha[2 * i] = uint8_t(lo | (lo << 4));
      alpha[2 * i + 1] = uint8_t(hi | (hi >> 4));
    }
    return;
  }
  const int a0 = block[0], a1 = block[1];
  uint8_t codes[8] = {uint8_t(a0), uint8_t(a1)};
  if (a0 <= a1) {
    // End points 0 and 100 give 20, 40, 60 and 80 in codes 2 to 5.
    for (int i = 1; i < 5; ++i) codes[1 + i] = uint8_t(((5 - i) * a0 + i * a1) / 5);
    codes[6] = 0;
    codes[7] = 255;
  } else {
    for (int i = 1; i < 7; ++i) codes[1 + i] = uint8_t(((7 - i) * a0 + i * a1) / 7);
  }
  // Sixteen 3-bit indices, eight to every three bytes, lowest bits first.
  for (int half = 0; half < 2; ++half) {
    // An index can straddle two bytes (the third takes bits 6 to 8), but eight of them fill 24
    // bits exactly, so the halves are independent.
    const uint8_t* b = block + 2 + 3 * half;
    const uint32_t bits = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
    for (int i = 0; i < 8; ++i) alpha[8 * half + i] = codes[(bits >> (3 * i)) & 7];
  }
}

void DecodeColourBlock(const uint8_t* block, bool dxt1, uint32_t texels[16]) {
  const uint16_t c0 = uint16_t(block[0] | (block[1] << 8));
  const uint16_t c1 = uint16_t(block[2] | (block[3] << 8));
  const uint32_t e0 = Expand565(c0), e1 = Expand565(c1);
  uint32_t colours[4];
  colours[0] = 0xFF000000u | e0;
  colours[1] = 0xFF000000u | e1;
  // The raw 565 values are compared, and equal ones select the three-colour mode in DXT1. With c0
  // = 0xF800 and c1 = 0x001F, colours[2] is 0xFFAA0055.
  if (!dxt1 || c0 > c1) {
    colours[2] = 0xFF000000u | Mix(e0, e1, 2, 1, 1, 3);
    colours[3] = 0xFF000000u | Mix(e0, e1, 1, 2, 1, 3);
  } else {
    colours[2] = 0xFF000000u | Mix(e0, e1, 1, 1, 0, 2);
    colours[3] = 0x00000000u;
  }
  const uint32_t bits = U32(block + 4);
  for (int i = 0; i < 16; ++i) texels[i] = colours[(bits >> (2 * i)) & 3];
}

bool DecodeDds(const uint8_t* data, size_t size, DecodedFile* out, std::string* why) {
  // 128 is the 4-byte magic plus the 124-byte header, so this one test covers the fixed-offset
  // reads below. Offsets from h do not count the magic.
  if (size < 128 || std::memcmp(data, "DDS ", 4) != 0) return Fail(why, "not a DDS file");
  const uint8_t* h = data + 4;
  if (U32(h) != 124 || U32(h + 72) != 32) return Fail(why, "bad DDS header size");
  const uint32_t flags = U32(h + 4);
  const uint32_t height = U32(h + 8), width = U32(h + 12);
  const uint32_t mipCount = U32(h + 24);
  const uint32_t pfFlags = U32(h + 76), fourCC = U32(h + 80), bitCount = U32(h + 84);
  const uint32_t rMask = U32(h + 88), gMask = U32(h + 92), bMask = U32(h + 96),
                 aMask = U32(h + 100);
  const uint32_t caps2 = U32(h + 108);
  if (caps2 & (kCaps2Cubemap | kCaps2Volume))
    return Fail(why, "cube and volume DDS files are not supported");
  if (width == 0 || height == 0 || width > 65536 || height > 65536)
    return Fail(why, "bad DDS dimensions");
  // The product needs 64 bits: 65536 * 65536 would wrap to 0 in 32.
  if (uint64_t(width) * height > PixelLimit()) return Fail(why, "DDS surface too large");

  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool alpha = false;
  UINT bytesPerPixel = 0;
  if (pfFlags & kPfFourCC) {
    // DXT2 and DXT4 share the block layouts of DXT3 and DXT5, so they are decoded and reported as
    // those; their colours stay as stored.
    if (fourCC == D3DFMT_DXT1) {
      format = D3DFMT_DXT1;
    } else if (fourCC == D3DFMT_DXT3 || fourCC == MakeFourCC('D', 'X', 'T', '2')) {
      format = D3DFMT_DXT3;
    } else if (fourCC == D3DFMT_DXT5 || fourCC == MakeFourCC('D', 'X', 'T', '4')) {
      format = D3DFMT_DXT5;
    } else {
      return Fail(why, "unsupported DDS compression");
    }
    alpha = true;
  } else if (pfFlags & (kPfRgb | kPfLuminance | kPfAlpha)) {
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
      return Fail(why, "unsupported DDS bit count");
    bytesPerPixel = bitCount / 8;
    alpha = (pfFlags & (kPfAlphaPixels | kPfAlpha)) && aMask != 0;
    // A mask may only name bits the pixel has, up to 0xFFFF for 16-bit pixels.
    const uint64_t limit = bitCount == 32 ? 0xFFFFFFFFull : (1ull << bitCount) - 1;
    for (uint32_t m : {rMask, gMask, bMask, aMask})
      if (m > limit || !Channel(m).Contiguous()) return Fail(why, "bad DDS channel masks");
    if (!alpha && !(pfFlags & kPfAlpha) && rMask == 0) return Fail(why, "bad DDS channel masks");
    // The first match wins. A layout without a match, such as 8-bit RGB, stays D3DFMT_UNKNOWN but
    // still decodes, because the pixel loop works from the masks.
    if (pfFlags & kPfAlpha) format = D3DFMT_UNKNOWN;  // alpha-only surface
    else if (bitCount == 32) format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    else if (bitCount == 24) format = D3DFMT_R8G8B8;
    else if (bitCount == 16 && gMask == 0x7E0) format = D3DFMT_R5G6B5;
    else if (bitCount == 16 && aMask == 0xF000) format = D3DFMT_A4R4G4B4;
    else if (bitCount == 16) format = alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    else if (pfFlags & kPfLuminance) format = D3DFMT_L8;
  } else {
    return Fail(why, "unsupported DDS pixel format");
  }

  // Counts the levels down to 1x1: 8x2, 4x1, 2x1 and 1x1 make 4. A larger count in the header is
  // cut to this.
  UINT full = 1;
  for (UINT w = width, hh = height; w > 1 || hh > 1; w = std::max(1u, w / 2), hh = std::max(1u, hh / 2))
    ++full;
  UINT levels = (flags & kFlagMipCount) && mipCount > 0 ? mipCount : 1;
  levels = std::min(levels, full);

  const bool luminance = (pfFlags & kPfLuminance) != 0;
  const bool alphaOnly = (pfFlags & kPfAlpha) != 0 && !(pfFlags & (kPfRgb | kPfLuminance));
  // Without alpha the mask is forced to 0, so a.Get returns its fallback of 255 even if the header
  // holds a mask.
  const Channel r(rMask), g(gMask), b(bMask), a(alpha ? aMask : 0);
  std::vector<Image> decoded;
  size_t pos = 128;
  UINT w = width, hh = height;
  for (UINT i = 0; i < levels; ++i) {
    Image level;
    level.width = w;
    level.height = hh;
    size_t bytes;
    if (format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5)
      bytes = size_t((w + 3) / 4) * ((hh + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
    else
      bytes = size_t(w) * hh * bytesPerPixel;
    // pos never exceeds size, so the subtraction cannot wrap, whereas pos + bytes might.
    if (bytes > size - pos) return Fail(why, "truncated pixel data");
    level.texels.resize(size_t(w) * hh);
    const uint8_t* src = data + pos;
    if (bytesPerPixel == 0) {
      DecodeBlocks(src, level, format, &level);
    } else {
      for (size_t p = 0; p < level.texels.size(); ++p) {
        uint32_t v = 0;
        // Pixels are little-endian, lowest byte first, which puts v in the bit order the masks
        // refer to.
        for (UINT k = 0; k < bytesPerPixel; ++k) v |= uint32_t(src[p * bytesPerPixel + k]) << (8 * k);
        uint32_t rr, gg, bb;
        // An alpha-only surface gets black colour; a luminance one repeats the value under the red
        // mask in all three channels.
        if (alphaOnly) {
          rr = gg = bb = 0;
        } else if (luminance) {
          rr = gg = bb = r.Get(v, 0);
        } else {
          rr = r.Get(v, 0);
          gg = g.Get(v, 0);
          bb = b.Get(v, 0);
        }
        const uint32_t aa = a.Get(v, 255);
        level.texels[p] = (aa << 24) | (rr << 16) | (gg << 8) | bb;
      }
    }
    pos += bytes;
    decoded.push_back(std::move(level));
    w = std::max(1u, w / 2);
    hh = std::max(1u, hh / 2);
  }
  out->type = FileType::Dds;
  out->fileFormat = format;
  out->alpha = alpha;
  out->levels = std::move(decoded);
  return true;
}

}  // namespace platform::d3dx

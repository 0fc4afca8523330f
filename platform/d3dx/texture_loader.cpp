// Texture creation from BMP and DDS files: decode (bmp.cpp, dds.cpp), size the
// texture, stretch the stored levels onto it, complete the mip chain and copy
// everything into a device texture.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/d3d8/device.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3dx/image_file.h"
#include "platform/report.h"

namespace platform::d3dx {
namespace {

// Must be a power of two, because the doubling in TextureSide stops exactly on it.
// CreateFromMemory repeats the number as 4096u for sizes the caller gives, so the two change
// together.
constexpr UINT kMaxSize = 4096;  // the device's largest texture side

bool g_roundToPow2 = true;
uint64_t g_pixelLimit = uint64_t(1) << 26;

}  // namespace

// With rounding on, 300 gives 512, 256 stays 256, 5000 gives 4096 and 0 gives 1. The setting is
// read on each call, so a change affects only textures created afterwards.
UINT TextureSide(UINT fileSide) {
  if (!g_roundToPow2) return std::min(fileSide, kMaxSize);
  // The p < kMaxSize test is also what ends the loop for huge sides: above 2^31 no 32-bit power of
  // two is large enough, and p would shift out to 0.
  UINT p = 1;
  while (p < fileSide && p < kMaxSize) p <<= 1;
  return p;
}

namespace {

// Per destination index, the source texels it covers and by how much. In
// units where the whole axis is sw * dw long, destination texel j spans
// [j*sw, (j+1)*sw) and source texel k spans [k*dw, (k+1)*dw); the weights of
// one destination texel add up to sw.
struct Tap {
  // The covered source texels are consecutive, so the first index is enough: weights[i] belongs to
  // source texel first + i.
  UINT first;
  std::vector<uint32_t> weights;
};

// Both sizes must be at least 1. Example with sw = 3, dw = 2: texel 0 spans [0, 3) and gets
// weights 2 and 1 from source texels 0 and 1; texel 1 spans [3, 6) and gets 1 and 2 from source
// texels 1 and 2. When enlarging, a destination texel may lie inside one source texel and then has
// a single tap.
std::vector<Tap> AreaTaps(UINT sw, UINT dw) {
  std::vector<Tap> taps(dw);
  for (UINT j = 0; j < dw; ++j) {
    const uint64_t start = uint64_t(j) * sw, end = uint64_t(j + 1) * sw;
    // The span's end is exclusive, hence end - 1. Without it, a span ending on a texel border
    // would gain a tap of weight 0, and the last destination texel would refer to one source texel
    // past the edge.
    const UINT k0 = UINT(start / dw), k1 = UINT((end - 1) / dw);
    taps[j].first = k0;
    for (UINT k = k0; k <= k1; ++k) {
      const uint64_t lo = std::max<uint64_t>(start, uint64_t(k) * dw);
      const uint64_t hi = std::min<uint64_t>(end, uint64_t(k + 1) * dw);
      taps[j].weights.push_back(uint32_t(hi - lo));
    }
  }
  return taps;
}

// Channel 0 is blue, 1 green, 2 red and 3 alpha, following the 0xAARRGGBB layout.
uint32_t Channel(uint32_t texel, int c) { return (texel >> (8 * c)) & 0xFF; }

}  // namespace

void SetPixelLimit(uint64_t pixels) { g_pixelLimit = pixels; }
uint64_t PixelLimit() { return g_pixelLimit; }

void SetRoundToPowerOfTwo(bool on) { g_roundToPow2 = on; }
bool RoundToPowerOfTwo() { return g_roundToPow2; }

// Works in two passes, first along rows and then along columns, so the cost per texel grows with
// the sum of the two tap counts and not with their product. Nothing is divided until the end, so
// rounding happens once. All four channels, alpha included, are weighted independently.
Image Stretch(const Image& src, UINT width, UINT height) {
  if (src.width == width && src.height == height) return src;
  const std::vector<Tap> tx = AreaTaps(src.width, width), ty = AreaTaps(src.height, height);
  // Horizontal pass: sums scaled by src.width (at most 255 * 65536 per channel).
  std::vector<uint32_t> rows(size_t(width) * src.height * 4);
  for (UINT y = 0; y < src.height; ++y) {
    const uint32_t* in = &src.texels[size_t(y) * src.width];
    uint32_t* out = &rows[size_t(y) * width * 4];
    for (UINT x = 0; x < width; ++x) {
      uint32_t acc[4] = {0, 0, 0, 0};
      const Tap& t = tx[x];
      for (size_t i = 0; i < t.weights.size(); ++i) {
        const uint32_t texel = in[t.first + i];
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[i] * Channel(texel, c);
      }
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = acc[c];
    }
  }
  Image dst;
  dst.width = width;
  dst.height = height;
  dst.texels.resize(size_t(width) * height);
  // The horizontal weights add up to src.width and the vertical ones to src.height, so their
  // product is the total weight of each destination texel.
  const uint64_t den = uint64_t(src.width) * src.height;
  for (UINT y = 0; y < height; ++y) {
    const Tap& t = ty[y];
    for (UINT x = 0; x < width; ++x) {
      // 64 bits are needed here: for an 8192x8192 source the sum can reach 255 * 2^26, which takes
      // 34 bits.
      uint64_t acc[4] = {0, 0, 0, 0};
      for (size_t i = 0; i < t.weights.size(); ++i) {
        const uint32_t* in = &rows[(size_t(t.first + i) * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += uint64_t(t.weights[i]) * in[c];
      }
      uint32_t texel = 0;
      // Adding den / 2 rounds to nearest. A channel that is 255 throughout gives exactly 255
      // again, so opaque pictures stay opaque and no channel can spill into the next.
      for (int c = 0; c < 4; ++c) texel |= uint32_t((acc[c] + den / 2) / den) << (8 * c);
      dst.texels[size_t(y) * width + x] = texel;
    }
  }
  return dst;
}

// Takes the source texel under the centre of each destination texel, without blending, so each
// result is a colour that occurs in the source.
Image StretchPoint(const Image& src, UINT width, UINT height) {
  Image dst;
  dst.width = width;
  dst.height = height;
  dst.texels.resize(size_t(width) * height);
  for (UINT y = 0; y < height; ++y) {
    // This is (y + 0.5) * src.height / height in whole numbers. Going from 4 rows to 2 it picks
    // rows 1 and 3. As 2 * y + 1 is less than 2 * height, the result stays below src.height.
    const UINT sy = UINT((uint64_t(2 * y + 1) * src.height) / (2ull * height));
    for (UINT x = 0; x < width; ++x) {
      const UINT sx = UINT((uint64_t(2 * x + 1) * src.width) / (2ull * width));
      dst.texels[size_t(y) * width + x] = src.texels[size_t(sy) * src.width + sx];
    }
  }
  return dst;
}

// Each new side is half the old one rounded down, but at least 1, the same rule by which
// CreateFromMemory steps lw and lh. The two must agree, since the level is later copied into a
// texture level of that size.
Image HalveBox(const Image& src) {
  Image dst;
  dst.width = std::max(1u, src.width / 2);
  dst.height = std::max(1u, src.height / 2);
  dst.texels.resize(size_t(dst.width) * dst.height);
  // A side of 1 cannot be halved, so only one texel is taken along it: a 4x1 level averages pairs,
  // with n = 2.
  const UINT nx = src.width > 1 ? 2 : 1, ny = src.height > 1 ? 2 : 1;
  const uint32_t n = nx * ny;
  // Both sides must be even for this path; the general loop below takes sides that are odd or 1.
  if (n == 4 && src.width % 2 == 0 && src.height % 2 == 0) {
    // The common case, two channels at a time in 16-bit lanes: each lane
    // holds the sum of four bytes plus 2, at most 1022, and >> 2 gives
    // (sum + 2) / 4 exactly as below.
    for (UINT y = 0; y < dst.height; ++y) {
      const uint32_t* r0 = &src.texels[size_t(2 * y) * src.width];
      const uint32_t* r1 = r0 + src.width;
      uint32_t* out = &dst.texels[size_t(y) * dst.width];
      for (UINT x = 0; x < dst.width; ++x) {
        const uint32_t a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], d = r1[2 * x + 1];
        // Blue and red sit in the two lanes of rb, green and alpha in those of ag. The added 2 in
        // each lane does the rounding: bytes 10, 11, 11 and 12 sum to 44, and 46 >> 2 gives 11.
        const uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) +
                            (d & 0x00FF00FFu) + 0x00020002u;
        const uint32_t ag = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) +
                            ((c >> 8) & 0x00FF00FFu) + ((d >> 8) & 0x00FF00FFu) + 0x00020002u;
        // The shift moves the low two bits of the upper lane into the top of the lower one; the
        // masks remove them.
        out[x] = ((rb >> 2) & 0x00FF00FFu) | (((ag >> 2) & 0x00FF00FFu) << 8);
      }
    }
    return dst;
  }
  for (UINT y = 0; y < dst.height; ++y)
    for (UINT x = 0; x < dst.width; ++x) {
      uint32_t acc[4] = {0, 0, 0, 0};
      for (UINT j = 0; j < ny; ++j)
        for (UINT i = 0; i < nx; ++i) {
          // With an odd side above 1 the last column or row is not averaged in: a width of 5 gives
          // 2 texels, made from columns 0 to 3.
          const UINT sx = std::min(src.width - 1, x * nx + i);
          const UINT sy = std::min(src.height - 1, y * ny + j);
          const uint32_t texel = src.texels[size_t(sy) * src.width + sx];
          for (int c = 0; c < 4; ++c) acc[c] += Channel(texel, c);
        }
      uint32_t texel = 0;
      for (int c = 0; c < 4; ++c) texel |= ((acc[c] + n / 2) / n) << (8 * c);
      dst.texels[size_t(y) * dst.width + x] = texel;
    }
  return dst;
}

// From an even side this keeps the second texel of each pair, because StretchPoint samples at
// centres.
Image HalvePoint(const Image& src) {
  return StretchPoint(src, std::max(1u, src.width / 2), std::max(1u, src.height / 2));
}

}  // namespace platform::d3dx

namespace {

using platform::d3dx::Image;

// Hands hr back unchanged, so that a failing path can report and return in one statement.
HRESULT Warn(const char* name, const std::string& reason, HRESULT hr) {
  platform::ReportOnce(std::string("texture: ") + name + ": " + reason + "; no texture is made from it");
  return hr;
}

// Decides only between the two texture formats used here, A8R8G8B8 and X8R8G8B8. A compressed or
// 16-bit format that is asked for is thus replaced by a 32-bit one.
bool FormatHasAlpha(D3DFORMAT f) {
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 ||
         f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5 ||
         f == MakeFourCC('D', 'X', 'T', '2') || f == MakeFourCC('D', 'X', 'T', '4');
}

// A level of the file put onto a texture level of another size.
Image Resize(const Image& src, UINT w, UINT h, DWORD filter) {
  if (src.width == w && src.height == h) return src;
  // Only the low 16 bits select the filter; higher bits are ignored. A value without a case of its
  // own, triangle and box included, ends in the area-weighted Stretch.
  switch (filter & 0xFFFF) {
    case D3DX_FILTER_NONE: {
      // No scaling: the picture stays at the top left, transparent black
      // outside it.
      Image dst;
      dst.width = w;
      dst.height = h;
      dst.texels.assign(size_t(w) * h, 0);
      // Copies only the overlap of the two sizes: a larger picture is cropped at the right and
      // bottom, a smaller one leaves the zero fill visible.
      for (UINT y = 0; y < std::min(h, src.height); ++y)
        std::memcpy(&dst.texels[size_t(y) * w], &src.texels[size_t(y) * src.width],
                    4 * std::min(w, src.width));
      return dst;
    }
    case D3DX_FILTER_POINT:
      return platform::d3dx::StretchPoint(src, w, h);
    default:
      return platform::d3dx::Stretch(src, w, h);
  }
}

// Shared end of the creation functions. The whole chain is built in memory before the device is
// asked for a texture, so a file that fails to decode creates nothing. *texture and *srcInfo are
// written only on success.
HRESULT CreateFromMemory(IDirect3DDevice8* device, const uint8_t* data, size_t size,
                         const char* name, UINT width, UINT height, UINT mipLevels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                         D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                         IDirect3DTexture8** texture) {
  platform::d3dx::DecodedFile file;
  std::string why;
  if (!platform::d3dx::DecodeImageFile(data, size, &file, &why))
    return Warn(name, why, D3DXERR_INVALIDDATA);
  std::vector<Image>& stored = file.levels;

  // 0 and D3DX_DEFAULT both mean the file's own side, put through TextureSide. A side given by the
  // caller is capped but not rounded to a power of two.
  const UINT w = (width == 0 || width == D3DX_DEFAULT)
                     ? platform::d3dx::TextureSide(stored[0].width)
                     : std::min(width, 4096u);
  const UINT h = (height == 0 || height == D3DX_DEFAULT)
                     ? platform::d3dx::TextureSide(stored[0].height)
                     : std::min(height, 4096u);
  UINT full = 1;
  // Counts the levels down to 1x1, where the shorter side waits at 1: 8x2, 4x1, 2x1, 1x1 gives
  // full = 4.
  for (UINT x = w, y = h; x > 1 || y > 1; x = std::max(1u, x / 2), y = std::max(1u, y / 2)) ++full;
  const UINT levels =
      (mipLevels == 0 || mipLevels == D3DX_DEFAULT) ? full : std::min(mipLevels, full);

  bool alpha = file.alpha;
  // A key of 0 switches keying off. Matching has to come before any resizing, since blended texels
  // would no longer equal the key. All stored levels are searched, so smaller ones lose the key
  // colour too.
  if (colorKey != 0) {
    // The key compares whole ARGB values; a file without alpha reads opaque.
    bool keyed = false;
    for (Image& level : stored)
      for (uint32_t& t : level.texels)
        if (t == colorKey) {
          t = 0;
          keyed = true;
        }
    // A match makes a file without alpha need it. This matters only when the caller leaves the
    // format open; an explicit format decides by itself.
    alpha = alpha || keyed;
  }
  D3DFORMAT texFormat;
  if (format == D3DFMT_UNKNOWN) texFormat = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  else texFormat = FormatHasAlpha(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;

  // Stored levels are stretched onto their texture levels (a no-op when the
  // sizes agree); the rest of the chain comes from the last of them.
  const DWORD resizeFilter = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter;
  const DWORD chainFilter = mipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : mipFilter;
  std::vector<Image> chain;
  chain.reserve(levels);
  UINT lw = w, lh = h;
  for (UINT i = 0; i < levels; ++i) {
    // Levels stored beyond the texture's level count are not used.
    if (i < stored.size()) {
      chain.push_back(Resize(stored[i], lw, lh, resizeFilter));
      // Swapping with a temporary frees the texels at once, which clear() would not promise. Width
      // and height stay in place, and srcInfo reads them at the end.
      Image().texels.swap(stored[i].texels);
    } else {
      // The first pass always takes stored level 0, so chain.back() exists here and has the size
      // of the level before.
      switch (chainFilter & 0xFFFF) {
        case D3DX_FILTER_NONE:
          break;
        case D3DX_FILTER_POINT:
          chain.push_back(platform::d3dx::HalvePoint(chain.back()));
          break;
        case D3DX_FILTER_BOX:
          chain.push_back(platform::d3dx::HalveBox(chain.back()));
          break;
        default:
          chain.push_back(Resize(chain.back(), lw, lh, D3DX_FILTER_TRIANGLE));
          break;
      }
      // The break in the D3DX_FILTER_NONE case leaves only the switch. The chain not having grown
      // is the sign to leave the loop as well.
      if (chain.size() <= i) break;  // no filter: the rest stays as created
    }
    lw = std::max(1u, lw / 2);
    lh = std::max(1u, lh / 2);
  }
  // Makes each texel opaque whatever came before: a keyed texel or the fill around an unscaled
  // picture turns from 0 into 0xFF000000, opaque black.
  if (texFormat == D3DFMT_X8R8G8B8)
    for (Image& level : chain)
      for (uint32_t& t : level.texels) t |= 0xFF000000u;

  IDirect3DTexture8* created = nullptr;
  // The texture gets all its levels even when the chain is shorter; the loop below fills only
  // those that exist.
  HRESULT hr = device->CreateTexture(w, h, levels, usage, texFormat, pool, &created);
  if (FAILED(hr) || !created) return Warn(name, "the device cannot create the texture", hr);
  for (UINT i = 0; i < chain.size(); ++i) {
    D3DLOCKED_RECT locked;
    if (FAILED(created->LockRect(i, &locked, nullptr, 0))) {
      // The texture has not been handed to the caller yet, so it must be released here.
      created->Release();
      return Warn(name, "cannot write the texture", D3DERR_INVALIDCALL);
    }
    // Rows are copied one at a time because the locked pitch may be larger than 4 * width.
    for (UINT y = 0; y < chain[i].height; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                  &chain[i].texels[size_t(y) * chain[i].width], 4 * size_t(chain[i].width));
    created->UnlockRect(i);
  }
  platform::d3d8::SetTextureSource(created, name);
  // Describes the file and not the texture: a 300x200 file reports 300x200 even when the texture
  // is 512x256.
  if (srcInfo) {
    srcInfo->Width = file.levels[0].width;
    srcInfo->Height = file.levels[0].height;
    srcInfo->Depth = 1;
    srcInfo->MipLevels = UINT(file.levels.size());
    srcInfo->Format = file.fileFormat;
    srcInfo->ResourceType = D3DRTYPE_TEXTURE;
    srcInfo->ImageFileFormat =
        file.type == platform::d3dx::FileType::Dds ? D3DXIFF_DDS : D3DXIFF_BMP;
  }
  *texture = created;
  return D3D_OK;
}

}  // namespace

// The palette argument is accepted but ignored, so the caller's entries are never filled.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* srcData,
                                            UINT srcDataSize, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            PALETTEENTRY*, IDirect3DTexture8** texture) {
  if (!device || !srcData || srcDataSize == 0 || !texture) return D3DERR_INVALIDCALL;
  return CreateFromMemory(device, static_cast<const uint8_t*>(srcData), srcDataSize, "<memory>",
                          width, height, mipLevels, usage, format, pool, filter, mipFilter,
                          colorKey, srcInfo, texture);
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* device, const void* srcData,
                                          UINT srcDataSize, IDirect3DTexture8** texture) {
  // The defaults mean sides from TextureSide, a full mip chain, a format chosen by the file's
  // alpha, and no colour key.
  return D3DXCreateTextureFromFileInMemoryEx(device, srcData, srcDataSize, D3DX_DEFAULT,
                                             D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                             D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR srcFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                     IDirect3DTexture8** texture) {
  if (!device || !srcFile || !texture) return D3DERR_INVALIDCALL;
  // Closes the file on every way out; the deleter is not run when fopen returned null.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(srcFile, "rb"), std::fclose);
  if (!f) {
    // A file that does not exist returns without a report, while other reasons for failing to open
    // are reported. Both give D3DERR_NOTFOUND.
    if (platform::IsMissingFile(errno)) return D3DERR_NOTFOUND;
    return Warn(srcFile, std::string("cannot open: ") + std::strerror(errno), D3DERR_NOTFOUND);
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  // fread returns 0 both at the end of the file and on an error, so ferror has to tell them apart
  // afterwards, before the empty check.
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  if (std::ferror(f.get()))
    return Warn(srcFile, std::string("read error: ") + std::strerror(errno), D3DXERR_INVALIDDATA);
  if (bytes.empty()) return Warn(srcFile, "empty file", D3DXERR_INVALIDDATA);
  return CreateFromMemory(device, bytes.data(), bytes.size(), srcFile, width, height, mipLevels,
                          usage, format, pool, filter, mipFilter, colorKey, srcInfo, texture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* device, LPCSTR srcFile,
                                   IDirect3DTexture8** texture) {
  return D3DXCreateTextureFromFileExA(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                      0, nullptr, nullptr, texture);
}

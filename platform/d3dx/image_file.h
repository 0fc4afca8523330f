// Image files decoded into 0xAARRGGBB levels, before they become textures.
//
// The texture loader (texture_loader.cpp) reads a file, hands its bytes to
// DecodeImageFile and then sizes, stretches and completes the mip chain.
// Everything here works on memory only and never reads outside the given
// bytes, whatever they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace platform::d3dx {

// One level of texels, rows top down, no padding.
struct Image {
  UINT width = 0;
  UINT height = 0;
  std::vector<uint32_t> texels;
};

enum class FileType { Bmp, Dds };

struct DecodedFile {
  FileType type = FileType::Bmp;
  // The format as the file states it (R8G8B8 for a 24-bit BMP, DXT1 for a
  // DXT1 surface, ...).
  D3DFORMAT fileFormat = D3DFMT_UNKNOWN;
  // True when the texels carry alpha that matters (the texture becomes
  // A8R8G8B8); false means every alpha byte is 0xFF (X8R8G8B8).
  bool alpha = false;
  // Level 0 first; a DDS file may store more than one.
  std::vector<Image> levels;
};

// Recognises the file by its content ("BM" or "DDS "). False, with a short
// reason in *why, for anything it cannot decode completely.
bool DecodeImageFile(const uint8_t* data, size_t size, DecodedFile* out, std::string* why);

bool DecodeBmp(const uint8_t* data, size_t size, DecodedFile* out, std::string* why);
bool DecodeDds(const uint8_t* data, size_t size, DecodedFile* out, std::string* why);

// Decodes one 8-byte colour block (the DXT1 layout, also the second half of
// DXT3/DXT5 blocks) into 16 texels, rows of four. `dxt1` enables the
// three-colour mode with transparent black when c0 <= c1.
void DecodeColourBlock(const uint8_t* block, bool dxt1, uint32_t texels[16]);
// The alpha half (the first 8 bytes) of a DXT3 block, or of a DXT5 block
// with `dxt5`: the 16 texels' alpha, rows top down.
void DecodeAlphaBlock(const uint8_t* block, bool dxt5, uint8_t alpha[16]);

// Resampling used by the loader. `Stretch` fills the whole destination from
// the whole source with an area-weighted filter (each source texel counts by
// the area it covers); `HalveBox` makes the next mip level by averaging 2x2
// texels (2x1 or 1x2 where a side is already 1).
Image Stretch(const Image& src, UINT width, UINT height);
Image StretchPoint(const Image& src, UINT width, UINT height);
Image HalveBox(const Image& src);
Image HalvePoint(const Image& src);

// The most pixels a file's picture may have; larger ones are refused before
// anything is allocated for them. 2^26 (a 8192x8192 picture) unless set:
// a few bytes of a run-length bitmap can claim far more, and the fuzz
// targets set it low so that large headers are explored cheaply.
void SetPixelLimit(uint64_t pixels);
uint64_t PixelLimit();

// Texture sides chosen for D3DX_DEFAULT: the file's side rounded up to a
// power of two (the default), or kept as it is when the rounding is switched
// off; at most 4096 either way.
void SetRoundToPowerOfTwo(bool on);
bool RoundToPowerOfTwo();
UINT TextureSide(UINT fileSide);

}  // namespace platform::d3dx

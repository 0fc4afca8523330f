// The alpha halves of DXT3 and DXT5 blocks, against libsquish's decoder
// (the library that writes our DXT5 pictures), byte for byte: every DXT3
// byte, every pair of DXT5 end points with each of the eight codes.
#include <gtest/gtest.h>

#include <squish.h>

#include <cstdint>
#include <cstring>

#include "platform/d3dx/image_file.h"

namespace {

void ExpectSameAsSquish(const uint8_t alphaHalf[8], bool dxt5) {
  uint8_t block[16] = {};
  std::memcpy(block, alphaHalf, 8);
  uint8_t rgba[64];
  squish::Decompress(rgba, block, dxt5 ? squish::kDxt5 : squish::kDxt3);
  uint8_t ours[16];
  platform::d3dx::DecodeAlphaBlock(block, dxt5, ours);
  for (int i = 0; i < 16; ++i)
    ASSERT_EQ(int(ours[i]), int(rgba[4 * i + 3]))
        << (dxt5 ? "DXT5" : "DXT3") << " texel " << i << ", bytes " << int(alphaHalf[0]) << " "
        << int(alphaHalf[1]) << " " << int(alphaHalf[2]);
}

TEST(AlphaBlocks, DecodeAsLibsquishDoes) {
  for (int v = 0; v < 256; ++v) {
    const uint8_t dxt3[8] = {uint8_t(v), uint8_t(255 - v), uint8_t(v ^ 0x5A), 0, 0xFF, 0x0F, 0xF0, uint8_t(v)};
    ExpectSameAsSquish(dxt3, false);
  }
  // Indices 0..7 then 7..0: every code of the block's table, in both halves.
  const uint8_t up[3] = {0x88, 0xC6, 0xFA}, down[3] = {0x77, 0x39, 0x05};
  for (int a0 = 0; a0 < 256; ++a0)
    for (int a1 = 0; a1 < 256; ++a1) {
      const uint8_t dxt5[8] = {uint8_t(a0), uint8_t(a1), up[0], up[1], up[2], down[0], down[1], down[2]};
      ExpectSameAsSquish(dxt5, true);
    }
}

}  // namespace

// Stretching the back buffer over a window: a copy at the same size,
// bilinear blends at half-pixel centres otherwise, border pixels repeated,
// target rows written only as wide as the window.
#include "platform/soft/stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::vector<uint32_t> Stretched(platform::d3d8::soft::Stretch& s, const std::vector<uint32_t>& src,
                                int sw, int sh, int dw, int dh, int pitchPixels) {
  std::vector<uint32_t> dst(size_t(pitchPixels) * size_t(dh), 0xDEADBEEFu);
  s.Run(src.data(), sw, sh, dst.data(), dw, dh, pitchPixels * 4);
  return dst;
}

TEST(Stretch, CopiesAtTheSameSizeAndBlendsOtherwise) {
  platform::d3d8::soft::Stretch s;
  const std::vector<uint32_t> two = {0xFF000000u, 0xFF0000FFu,   // black, blue
                                     0xFFFF0000u, 0x80FFFFFFu};  // red, half-transparent white
  // Same size, into rows wider than the picture: a copy, the rest untouched.
  EXPECT_EQ(Stretched(s, two, 2, 2, 2, 2, 3),
            (std::vector<uint32_t>{0xFF000000u, 0xFF0000FFu, 0xDEADBEEFu, 0xFFFF0000u, 0x80FFFFFFu, 0xDEADBEEFu}));
  // Twice the width: centres at -1/4, 1/4, 3/4, 5/4 of a source pixel, the
  // outer ones clamped to the border.
  EXPECT_EQ(Stretched(s, std::vector<uint32_t>{0x00000000u, 0xFFFFFFFFu}, 2, 1, 4, 1, 4),
            (std::vector<uint32_t>{0x00000000u, 0x3F3F3F3Fu, 0xBFBFBFBFu, 0xFFFFFFFFu}));
  // Both directions, each byte on its own: the centre of a 3x3 target is
  // the mean of the four source pixels.
  const std::vector<uint32_t> big = Stretched(s, two, 2, 2, 3, 3, 3);
  EXPECT_EQ(big[0], 0xFF000000u);
  EXPECT_EQ(big[8], 0x80FFFFFFu);
  EXPECT_EQ(big[4], 0xDF7F3F7Fu) << std::hex << big[4];
  // Tables made for one size are made again for the next.
  EXPECT_EQ(Stretched(s, two, 2, 2, 1, 1, 1)[0], big[4]);
  EXPECT_EQ(Stretched(s, two, 2, 2, 2, 2, 2), two);
}

TEST(Stretch, A640x480BufferOverAMaximisedWindow) {
  // Rows of one colour each, columns of another: every target pixel lies
  // between its neighbours' source values, and rows stay rows.
  const int sw = 640, sh = 480, dw = 1280, dh = 720;
  std::vector<uint32_t> src(size_t(sw) * sh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) src[size_t(y) * sw + size_t(x)] = uint32_t(y / 2) << 8 | uint32_t(x % 200);
  platform::d3d8::soft::Stretch s;
  const std::vector<uint32_t> dst = Stretched(s, src, sw, sh, dw, dh, dw);
  for (int y = 0; y < dh; ++y) {
    const int sy = (2 * y + 1) * sh / (2 * dh);  // the source row under the centre
    const uint32_t g = (dst[size_t(y) * dw + 100] >> 8) & 0xFF;
    for (int x = 0; x < dw; x += 37) ASSERT_EQ((dst[size_t(y) * dw + size_t(x)] >> 8) & 0xFF, g) << x << "," << y;
    ASSERT_LE(g, uint32_t(std::min(sy + 1, sh - 1) / 2)) << y;
    ASSERT_GE(g, uint32_t(std::max(sy - 1, 0) / 2)) << y;
  }
  // Column 2k+1 lies a quarter of a source pixel past column k's centre.
  EXPECT_EQ(dst[21] & 0xFF, (10u * 192 + 11u * 64) / 256);
}

}  // namespace

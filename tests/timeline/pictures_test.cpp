// Whole frames rendered by the reference device, as the program draws them,
// with probe pixels that depend on the layer order and the blend modes.
// With ZORVI_FRAME_DIR set, each frame looked at is also written there as a
// PNG.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/timeline/frame_log.h"
#include "platform/d3d8/backends.h"

namespace {

struct Picture {
  std::vector<uint32_t> pixels;
  UINT width = 0, height = 0;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + size_t(x)] & 0xFFFFFF; }
  int Channel(int x, int y, int shift) const { return int((At(x, y) >> shift) & 0xFF); }
  int Brightness(int x, int y) const {
    return Channel(x, y, 16) + Channel(x, y, 8) + Channel(x, y, 0);
  }
};

class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::d3d8::DeviceOptions options;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device_), D3D_OK);
    framelog::StartDemo(device_);
  }
  static void TearDownTestSuite() { framelog::EndDemo(device_); }

  static Picture At(int ms) {
    platform::sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
    platform::sound::Step(platform::sound::FramesForMilliseconds(ms));
    demoApp.RenderFrame();
    Picture p;
    EXPECT_TRUE(platform::d3d8::ReadBackBuffer(device_, p.pixels, p.width, p.height));
    if (const char* dir = std::getenv("ZORVI_FRAME_DIR")) {
      std::vector<uint8_t> rgba(p.pixels.size() * 4);
      for (size_t i = 0; i < p.pixels.size(); ++i) {
        rgba[4 * i + 0] = uint8_t(p.pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(p.pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(p.pixels[i]);
        rgba[4 * i + 3] = 255;
      }
      const std::string path = std::string(dir) + "/frame-" + std::to_string(ms) + ".png";
      stbi_write_png(path.c_str(), int(p.width), int(p.height), 4, rgba.data(), int(p.width) * 4);
    }
    return p;
  }

  static inline IDirect3DDevice8* device_ = nullptr;
};

// Mean brightness (r + g + b) of a rectangle of the picture.
double Mean(const Picture& p, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += p.Brightness(x, y);
  return sum / double((x1 - x0) * (y1 - y0));
}

TEST_F(Pictures, TheBackdropCornersKeepTheirOwnLevels) {
  // t = 0: levels 0 top left, 231 top right, 214 bottom left, 35 bottom right.
  const Picture p = At(0);
  EXPECT_LT(p.Brightness(1, 1), 6);
  EXPECT_GT(p.Brightness(638, 1), 20 * std::max(1, p.Brightness(1, 1)));
  EXPECT_GT(p.Brightness(1, 478), 3 * p.Brightness(638, 478));
}

TEST_F(Pictures, StarsAddOntoTheSlidingPicture) {
  // u = 58.25: the photograph has slid 375 pixels down; the star field is
  // added over everything, so the photograph still shows through it.
  const Picture p = At(68250);
  const double picture = Mean(p, 50, 420, 500, 470), stars = Mean(p, 50, 100, 500, 300);
  EXPECT_GT(picture, 100.0);
  EXPECT_GT(picture, 10 * stars);
}

TEST_F(Pictures, AWarpFrameShowsOnlyTheSteadyPhotograph) {
  // 95000 ms warps to u = 51.1: apina2 at (-77, -6)-(563, 474), opaque, over
  // title layers at level 0; nothing covers the strip right of it.
  const Picture p = At(95000);
  EXPECT_EQ(Mean(p, 566, 0, 640, 480), 0.0);
  EXPECT_GT(Mean(p, 0, 0, 560, 470), 100.0);
}

TEST_F(Pictures, TheWaterIsDarkAtTheTopAndTheRingHasLeft) {
  // 187 s: the ring is beyond the far plane; the two water layers remain,
  // their top corners black and bottom corners 0x888888.
  const Picture p = At(187000);
  EXPECT_LT(Mean(p, 0, 0, 640, 4), 8.0);
  EXPECT_GT(Mean(p, 0, 440, 640, 480), 100.0);
}

TEST_F(Pictures, TheFirstFadeAddsItsGreyOverTheWholeTorusScene) {
  // 146 s: the fade binds an empty slot, so the device adds the plain grey
  // 127 over every pixel of the torus scene: nothing darker than that, and
  // the scene still shows through.
  const Picture p = At(146000);
  int darkest = 255;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      for (int shift : {0, 8, 16}) darkest = std::min(darkest, p.Channel(x, y, shift));
  EXPECT_GE(darkest, 126);
  EXPECT_GT(Mean(p, 0, 440, 640, 480), Mean(p, 0, 0, 640, 4) + 30);
}

}  // namespace

// Captures at another size on the gl device, against the reference device's
// 640x480 frames at the same moments: stretched over the whole frame, and
// at 4:3 between black bars.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/backends.h"
#include "tests/capture/capture_test_util.h"

namespace {

using capturetest::Capture;
using capturetest::TempFolder;

// An RGB picture read from a PNG file; empty when it cannot be read.
struct Rgb {
  int width = 0, height = 0;
  std::vector<double> v;  // width * height * 3
  double At(int x, int y, int c) const { return v[(size_t(y) * width + x) * 3 + c]; }
};

Rgb ReadRgb(const std::string& path) {
  Rgb p;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &n, 3);
  if (!data) return {};
  p.v.assign(data, data + size_t(p.width) * p.height * 3);
  stbi_image_free(data);
  return p;
}

// The part [x0, x0 + w) x [y0, y0 + h) of `p` shrunk to 640 x 480, each
// target pixel the area-weighted mean of the source pixels it covers.
Rgb Shrunk(const Rgb& p, int x0, int y0, int w, int h) {
  Rgb out;
  out.width = 640;
  out.height = 480;
  out.v.assign(640 * 480 * 3, 0.0);
  const double sx = double(w) / 640, sy = double(h) / 480;
  for (int ty = 0; ty < 480; ++ty)
    for (int tx = 0; tx < 640; ++tx) {
      const double ax = tx * sx, bx = ax + sx, ay = ty * sy, by = ay + sy;
      double sum[3] = {0, 0, 0};
      for (int y = int(ay); y < int(std::ceil(by)); ++y)
        for (int x = int(ax); x < int(std::ceil(bx)); ++x) {
          const double wgt = (std::min(bx, x + 1.0) - std::max(ax, double(x))) *
                             (std::min(by, y + 1.0) - std::max(ay, double(y)));
          for (int c = 0; c < 3; ++c) sum[c] += wgt * p.At(x0 + x, y0 + y, c);
        }
      for (int c = 0; c < 3; ++c) out.v[(size_t(ty) * 640 + tx) * 3 + c] = sum[c] / (sx * sy);
    }
  return out;
}

double Psnr(const Rgb& a, const Rgb& b) {
  double se = 0;
  for (size_t i = 0; i < a.v.size(); ++i) se += (a.v[i] - b.v[i]) * (a.v[i] - b.v[i]);
  const double mse = se / double(a.v.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

bool GlCanBeMade(std::string* why) {
  platform::d3d8::DeviceOptions o;
  o.backend = "gl";
  IDirect3DDevice8* d = nullptr;
  if (FAILED(platform::d3d8::CreateHeadlessDevice(o, &d, why)) || !d) return false;
  d->Release();
  return true;
}

TEST(CaptureSize, TheGlDeviceAtAnotherSizeDrawsTheReferenceDevicesPicture) {
  std::string why;
  if (!GlCanBeMade(&why)) GTEST_SKIP() << "no OpenGL 3.3 context: " << why;
  TempFolder dir;
  // A frame every 20 s: both devices draw the same frames before the one
  // compared, and the moments are frames of that rate.
  const char* const fps = "1/20";
  struct Moment {
    const char* at;
    const char* what;
  } moments[] = {{"20", "picture layers"}, {"100", "the tunnel"}, {"160", "the torus over water"}};
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    ASSERT_EQ(Capture({"--quiet", "--fps", fps, "--at", m.at, "--png", dir / "ref.png"}), 0);
    ASSERT_EQ(Capture({"--quiet", "--device", "gl", "--size", "1280x960", "--fps", fps, "--at", m.at,
                       "--png", dir / "big.png"}),
              0);
    const Rgb ref = ReadRgb(dir / "ref.png"), big = ReadRgb(dir / "big.png");
    ASSERT_EQ(ref.width, 640);
    ASSERT_EQ(big.width, 1280);
    ASSERT_EQ(big.height, 960);
    const double psnr = Psnr(Shrunk(big, 0, 0, 1280, 960), ref);
    std::printf("[ size ] %s at %s s, 1280x960 halved: %.1f dB\n", m.what, m.at, psnr);
    EXPECT_GE(psnr, 35.0);
  }

  // 4:3 at 1920x1080: 1440x1080 in the middle, 240 columns of black either
  // side, against the reference device's last frame above (160 s).
  ASSERT_EQ(Capture({"--quiet", "--device", "gl", "--size", "1920x1080", "--aspect", "keep", "--fps",
                     fps, "--at", "160", "--png", dir / "keep.png"}),
            0);
  const Rgb ref = ReadRgb(dir / "ref.png"), keep = ReadRgb(dir / "keep.png");
  ASSERT_EQ(keep.width, 1920);
  ASSERT_EQ(keep.height, 1080);
  double barLight = 0, edgeLight = 0;
  for (int y = 0; y < 1080; ++y)
    for (int c = 0; c < 3; ++c) {
      for (int x = 0; x < 240; ++x) barLight += keep.At(x, y, c) + keep.At(1919 - x, y, c);
      edgeLight += keep.At(240, y, c) + keep.At(1679, y, c);
    }
  EXPECT_EQ(barLight, 0.0) << "the bars are black";
  EXPECT_GT(edgeLight, 0.0) << "the picture reaches the bars";
  const double psnr = Psnr(Shrunk(keep, 240, 0, 1440, 1080), ref);
  std::printf("[ size ] the torus at 160 s, 1920x1080 kept at 4:3: %.1f dB\n", psnr);
  EXPECT_GE(psnr, 33.0);
}

}  // namespace

// The gl device on its own: the back buffer read back exactly, textures
// changed after use, X8R8G8B8 textures reading alpha 1, several devices
// (each with its own context) used in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gl/device_compare.h"
#include "tests/soft/soft_test_util.h"
#include "platform/d3d8/backends.h"

namespace {

using softtest::Dev;

platform::d3d8::DeviceOptions Gl(UINT width = 640, UINT height = 480) {
  platform::d3d8::DeviceOptions o;
  o.backend = "gl";
  o.width = width;
  o.height = height;
  return o;
}

TEST(GlDevice, ReadBackBufferGivesTheFrame) {
  SKIP_WITHOUT_GL();
  for (auto size : {std::pair<UINT, UINT>{640, 480}, {100, 50}}) {
    SCOPED_TRACE(size.first);
    Dev dev(Gl(size.first, size.second));
    dev.Begin(0x00123456);
    dev.Rs(D3DRS_ALPHABLENDENABLE, FALSE);
    dev.Quad(10, 20, 30, 40, 0x00FF8040);
    const std::vector<uint32_t> px = dev.End();
    ASSERT_EQ(px.size(), size_t(size.first) * size.second);
    EXPECT_EQ(dev.At(px, 5, 5), 0xFF123456u);
    EXPECT_EQ(dev.At(px, 10, 20), 0xFFFF8040u);  // top-left corner included
    EXPECT_EQ(dev.At(px, 29, 39), 0xFFFF8040u);
    EXPECT_EQ(dev.At(px, 30, 39), 0xFF123456u);  // right and bottom edges excluded
    EXPECT_EQ(dev.At(px, 29, 40), 0xFF123456u);
    EXPECT_EQ(dev.At(px, size.first - 1, size.second - 1), 0xFF123456u);
  }
}

TEST(GlDevice, TexturesChangedAfterUseAreDrawnNew) {
  SKIP_WITHOUT_GL();
  Dev dev(Gl());
  dev.Begin();
  dev.Additive(false);
  dev.Filter(D3DTEXF_POINT);
  IDirect3DTexture8* t = dev.Texture(2, 2, 1, [](UINT, UINT, UINT) { return 0xFF102030u; });
  dev.d->SetTexture(0, t);
  dev.Quad(0, 0, 320, 480, 0xFFFFFF);
  auto write = [&](uint32_t c) {
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(r.pBits)[i] = c;
    t->UnlockRect(0);
  };
  write(0xFF405060);  // one change: that level replaced
  dev.Quad(320, 0, 480, 480, 0xFFFFFF);
  write(0xFF708090);
  write(0xFFA0B0C0);  // two changes before the next draw: uploaded whole
  dev.Quad(480, 0, 640, 480, 0xFFFFFF);
  const std::vector<uint32_t> px = dev.End();
  EXPECT_EQ(dev.At(px, 100, 100), 0xFF102030u);
  EXPECT_EQ(dev.At(px, 400, 100), 0xFF405060u);
  EXPECT_EQ(dev.At(px, 600, 100), 0xFFA0B0C0u);
}

TEST(GlDevice, X8TexturesReadOpaque) {
  SKIP_WITHOUT_GL();
  Dev dev(Gl());
  dev.Begin(0x0000FF);
  dev.AlphaPreset();
  dev.d->SetTexture(0, dev.Texture(1, 1, 1, [](UINT, UINT, UINT) { return 0x00FF0000u; }, D3DFMT_X8R8G8B8));
  dev.Quad(0, 0, 640, 480, 0xFFFFFF);
  EXPECT_EQ(dev.At(dev.End(), 7, 7), 0xFFFF0000u);
}

TEST(GlDevice, DevicesUsedInTurnKeepTheirOwnPictures) {
  SKIP_WITHOUT_GL();
  Dev a(Gl()), b(Gl(320, 240));
  a.Begin(0x00111111);
  b.Begin(0x00222222);
  a.Quad(0, 0, 100, 100, 0x00AA0000);
  b.Quad(0, 0, 100, 100, 0x0000BB00);
  IDirect3DTexture8* tb = b.Solid(0xFF0000CC);
  b.Additive(false);
  b.d->SetTexture(0, tb);
  a.Quad(100, 0, 200, 100, 0x00AA00AA);
  b.Quad(100, 0, 200, 100, 0x00FFFFFF);
  const std::vector<uint32_t> pa = a.End(), pb = b.End();
  EXPECT_EQ(a.At(pa, 50, 50), 0xFFAA0000u);
  EXPECT_EQ(a.At(pa, 150, 50), 0xFFAA00AAu);
  EXPECT_EQ(a.At(pa, 300, 300), 0xFF111111u);
  EXPECT_EQ(b.At(pb, 50, 50), 0xFF00BB00u);
  EXPECT_EQ(b.At(pb, 150, 50), 0xFF0000CCu);
  EXPECT_EQ(b.At(pb, 300, 200), 0xFF222222u);
}

}  // namespace

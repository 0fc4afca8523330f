// The gl device on its own: the back buffer read back exactly, textures
// changed after use, X8R8G8B8 textures reading alpha 1, several devices
// (each with its own context) used in turn, desktop OpenGL or OpenGL ES as
// the switch says, and devices of both kinds used in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/gl/gl.h"
#include "platform/settings.h"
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

std::string RendererOf(IDirect3DDevice8* d) {
  auto* device = dynamic_cast<platform::d3d8::Device*>(d);
  return device ? device->GetBackend().Renderer() : "";
}

// ZORVI_GL_ES set to `value` (unset for null) while it lives, then as before.
class GlEsSwitch {
 public:
  explicit GlEsSwitch(const char* value) {
    if (const char* v = std::getenv(kName)) saved_ = v;
    Set(value);
  }
  ~GlEsSwitch() { Set(saved_ ? saved_->c_str() : nullptr); }
  static void Set(const char* value) {
    if (value) setenv(kName, value, 1);
    else unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "ZORVI_GL_ES";
  std::optional<std::string> saved_;
};

// What the switch's values make of a device's configuration, and the
// devices of this process (those of the comparisons too) drawing through
// OpenGL ES exactly when it is set.
TEST(GlDevice, OpenGlEsAsTheSwitchSays) {
  {
    const struct {
      const char* value;
      bool es;
    } cases[] = {{"1", true}, {"0", false}, {"", false}, {nullptr, false}};
    GlEsSwitch restore(nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.value ? c.value : "unset");
      GlEsSwitch::Set(c.value);
      platform::d3d8::BackendConfig config;
      platform::d3d8::ApplyDeviceSettings(platform::ReadSettings(), &config);
      EXPECT_EQ(config.glEs, c.es);
    }
  }
  SKIP_WITHOUT_GL();
  const bool es = platform::ReadSettings().glEs;
  Dev dev(Gl());
  ASSERT_NE(dev.d, nullptr);
  const std::string renderer = RendererOf(dev.d);
  std::printf("[ gl device ] %s: %s\n", es ? "ZORVI_GL_ES=1" : "desktop OpenGL", renderer.c_str());
  EXPECT_EQ(renderer.find(" through OpenGL ES 3.") != std::string::npos, es) << renderer;
}

// A desktop device and an OpenGL ES one, each made under its switch, used
// in turn: each context draws its own picture, textures included.
TEST(GlDevice, DesktopAndEsDevicesUsedInTurn) {
  SKIP_WITHOUT_GL();
  std::string why;
  platform::d3d8::BackendConfig config;
  config.glEs = true;
  if (!platform::d3d8::CreateGlBackend(config, &why)) GTEST_SKIP() << "no OpenGL ES 3.0 context: " << why;
  config.glEs = false;
  if (!platform::d3d8::CreateGlBackend(config, &why)) GTEST_SKIP() << "no OpenGL 3.3 context: " << why;
  std::optional<Dev> desktop, es;
  {
    GlEsSwitch off("0");
    desktop.emplace(Gl());
    GlEsSwitch on("1");
    es.emplace(Gl(320, 240));
  }
  ASSERT_NE(desktop->d, nullptr);
  ASSERT_NE(es->d, nullptr);
  EXPECT_EQ(RendererOf(desktop->d).find("OpenGL ES"), std::string::npos) << RendererOf(desktop->d);
  EXPECT_NE(RendererOf(es->d).find(" through OpenGL ES 3."), std::string::npos) << RendererOf(es->d);
  desktop->Begin(0x00111111);
  es->Begin(0x00222222);
  desktop->Quad(0, 0, 100, 100, 0x00AA0000);
  es->Quad(0, 0, 100, 100, 0x0000BB00);
  for (Dev* d : {&*desktop, &*es}) {
    d->Additive(false);
    d->d->SetTexture(0, d->Solid(d == &*es ? 0xFF0000CC : 0xFFCC0000));
  }
  desktop->Quad(100, 0, 200, 100, 0x00FFFFFF);
  es->Quad(100, 0, 200, 100, 0x00FFFFFF);
  const std::vector<uint32_t> pd = desktop->End(), pe = es->End();
  EXPECT_EQ(desktop->At(pd, 50, 50), 0xFFAA0000u);
  EXPECT_EQ(desktop->At(pd, 150, 50), 0xFFCC0000u);
  EXPECT_EQ(desktop->At(pd, 300, 300), 0xFF111111u);
  EXPECT_EQ(es->At(pe, 50, 50), 0xFF00BB00u);
  EXPECT_EQ(es->At(pe, 150, 50), 0xFF0000CCu);
  EXPECT_EQ(es->At(pe, 300, 200), 0xFF222222u);
}

TEST(GlDevice, ReadBackBufferGivesTheFrame) {
  SKIP_WITHOUT_GL();
  // The second size differs from the defaults, so the pixel count has to follow the device's own
  // size; the quad fits inside both.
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
  // The first quad is drawn with this colour before any rewrite, so its column has to keep
  // 0xFF102030 although the texture changes twice before the frame ends.
  IDirect3DTexture8* t = dev.Texture(2, 2, 1, [](UINT, UINT, UINT) { return 0xFF102030u; });
  dev.d->SetTexture(0, t);
  dev.Quad(0, 0, 320, 480, 0xFFFFFF);
  auto write = [&](uint32_t c) {
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    // Fills the 2x2 level as four consecutive 32-bit texels, which relies on rows lying 8 bytes
    // apart.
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
  // The texel's top byte is 0. Taken as alpha in a blend it would let the blue clear colour
  // through, so pure red shows that it was read as opaque.
  dev.d->SetTexture(0, dev.Texture(1, 1, 1, [](UINT, UINT, UINT) { return 0x00FF0000u; }, D3DFMT_X8R8G8B8));
  dev.Quad(0, 0, 640, 480, 0xFFFFFF);
  EXPECT_EQ(dev.At(dev.End(), 7, 7), 0xFFFF0000u);
}

// Flat shading takes each triangle's first vertex (a fan's centre) in
// lists, strips and fans, drawn from the caller's vertices or through
// indices that start past the first vertex; the reference device shows what
// is expected.
TEST(GlDevice, FlatTrianglesTakeTheirFirstVertex) {
  SKIP_WITHOUT_GL();
  using softtest::TL;
  auto v = [](float x, float y, uint32_t c) { return TL{x, y, 0.5f, 1, c, 0, 0}; };
  const uint32_t junk = 0x00FFFFFF;
  // Two triangles over a 100 x 100 square at x, y: the first (v0, v1, v2)
  // the upper left half, the second the lower right.
  auto square = [&](float x, float y, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    return std::vector<TL>{v(x, y, c0), v(x, y + 100, c1), v(x + 100, y, c2), v(x + 100, y + 100, c3)};
  };
  for (const char* backend : {"soft", "gl"}) {
    SCOPED_TRACE(backend);
    platform::d3d8::DeviceOptions o = Gl();
    o.backend = backend;
    Dev dev(o);
    dev.Begin(0);
    dev.Rs(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.d->SetTexture(0, nullptr);
    dev.d->SetVertexShader(0x144);
    const std::vector<TL> strip = square(0, 0, 0x100000, 0x200000, 0x300000, 0x400000);
    dev.d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip.data(), sizeof(TL));
    const std::vector<TL> fan{v(250, 50, 0x000100), v(200, 0, 0x000200), v(300, 0, 0x000300),
                              v(300, 100, 0x000400), v(200, 100, 0x000500), v(200, 0, 0x000600)};
    dev.d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan.data(), sizeof(TL));
    // Indexed, the vertices used starting at index 2 (a list) and 1 (a strip).
    std::vector<TL> list = square(400, 0, 0x000010, 0x000020, 0x000030, 0x000040);
    list.insert(list.begin(), {v(0, 0, junk), v(0, 0, junk)});
    const uint16_t listIndices[] = {2, 3, 4, 5, 4, 3};
    dev.d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, listIndices, D3DFMT_INDEX16, list.data(),
                                  sizeof(TL));
    std::vector<TL> indexedStrip = square(0, 200, 0x500000, 0x600000, 0x700000, 0x800000);
    indexedStrip.insert(indexedStrip.begin(), v(0, 0, junk));
    const uint32_t stripIndices[] = {1, 2, 3, 4};
    dev.d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 1, 4, 2, stripIndices, D3DFMT_INDEX32, indexedStrip.data(),
                                  sizeof(TL));
    const std::vector<uint32_t> px = dev.End();
    EXPECT_EQ(dev.At(px, 20, 20), 0xFF100000u);
    EXPECT_EQ(dev.At(px, 80, 80), 0xFF200000u);
    for (auto [x, y] : {std::pair<UINT, UINT>{250, 10}, {290, 50}, {250, 90}, {210, 50}})
      EXPECT_EQ(dev.At(px, x, y), 0xFF000100u) << x << "," << y;
    EXPECT_EQ(dev.At(px, 420, 20), 0xFF000010u);
    EXPECT_EQ(dev.At(px, 480, 80), 0xFF000040u);
    EXPECT_EQ(dev.At(px, 20, 220), 0xFF500000u);
    EXPECT_EQ(dev.At(px, 80, 280), 0xFF600000u);
  }
}

TEST(GlDevice, DevicesUsedInTurnKeepTheirOwnPictures) {
  SKIP_WITHOUT_GL();
  Dev a(Gl()), b(Gl(320, 240));
  a.Begin(0x00111111);
  b.Begin(0x00222222);
  // Calls alternate between the devices from here on, so each draw follows work done on the other
  // one.
  a.Quad(0, 0, 100, 100, 0x00AA0000);
  b.Quad(0, 0, 100, 100, 0x0000BB00);
  IDirect3DTexture8* tb = b.Solid(0xFF0000CC);
  // Only b gets a texture and loses additive drawing; a's next quad must still come out in its
  // plain colour, 0xAA00AA.
  b.Additive(false);
  b.d->SetTexture(0, tb);
  a.Quad(100, 0, 200, 100, 0x00AA00AA);
  b.Quad(100, 0, 200, 100, 0x00FFFFFF);
  const std::vector<uint32_t> pa = a.End(), pb = b.End();
  EXPECT_EQ(a.At(pa, 50, 50), 0xFFAA0000u);
  EXPECT_EQ(a.At(pa, 150, 50), 0xFFAA00AAu);
  // Row 300 exists only in the 480-row picture, as b has 240 rows.
  EXPECT_EQ(a.At(pa, 300, 300), 0xFF111111u);
  EXPECT_EQ(b.At(pb, 50, 50), 0xFF00BB00u);
  EXPECT_EQ(b.At(pb, 150, 50), 0xFF0000CCu);
  EXPECT_EQ(b.At(pb, 300, 200), 0xFF222222u);
}

}  // namespace

// The trace player: what the recording backend writes replays to the same
// pixels; hand-written traces with raw textures; errors name their line;
// the command-line tool writes the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "platform/d3dx/d3dx8.h"
#include "tests/soft/soft_test_util.h"
#include "tools/replay/replay.h"

namespace {

using softtest::TL;
using softtest::Vn;

// Runs the trace text on a new headless device and returns that device's back buffer, so no state
// carries over from one call to the next. The buffer is read even when the replay fails; callers
// that expect a failure look at `ok` and `error` instead of the pixels.
std::vector<uint32_t> ReplayText(const std::string& text, std::string* error = nullptr,
                                 bool* ok = nullptr) {
  IDirect3DDevice8* d = nullptr;
  platform::d3d8::DeviceOptions o;
  EXPECT_EQ(platform::d3d8::CreateHeadlessDevice(o, &d), D3D_OK);
  std::istringstream in(text);
  std::string err;
  bool done = tools::replay::Replay(in, d, tools::replay::ReplayOptions{}, &err);
  if (ok) *ok = done;
  // Asking for the message also takes over the verdict: with `error` given, a failed replay is not
  // a test failure here. Passing `ok` alone does not have that effect.
  if (error) *error = err;
  else EXPECT_TRUE(done) << err;
  std::vector<uint32_t> px;
  UINT w, h;
  platform::d3d8::ReadBackBuffer(d, px, w, h);
  d->Release();
  return px;
}

// Draws one frame by hand while a trace of it is recorded, then plays the trace on a second device
// and compares every pixel. The frame mixes a textured screen quad, a texture change between draws
// and a transformed, indexed mesh.
TEST(SoftReplay, RecordedFrameReplaysToSamePixels) {
  std::ostringstream trace;
  std::vector<uint32_t> direct;
  {
    IDirect3DDevice8* d = nullptr;
    platform::d3d8::DeviceOptions o;
    // The device holds a pointer to this stream, so the stream is declared outside the block and
    // outlives the device.
    o.trace = &trace;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(o, &d), D3D_OK);
    IDirect3DTexture8* tex = nullptr;
    d->CreateTexture(16, 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex);
    // Zero levels in CreateTexture asks for the full mip chain: 16x8, 8x4, 4x2, 2x1 and 1x1. Each
    // level gets a different offset, so mixing up levels would change the texels.
    for (UINT l = 0; l < tex->GetLevelCount(); ++l) {
      D3DSURFACE_DESC desc;
      tex->GetLevelDesc(l, &desc);
      D3DLOCKED_RECT r;
      tex->LockRect(l, &r, nullptr, 0);
      // The product spills into the top byte from the 16th texel on (0x00102030 * 16 =
      // 0x01020300); X8R8G8B8 has no alpha there, so only the lower 24 bits count as colour.
      for (UINT i = 0; i < desc.Width * desc.Height; ++i)
        static_cast<uint32_t*>(r.pBits)[i] = 0x00102030u * (i + 1) + l * 0x404040u;
      tex->UnlockRect(l);
    }
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00203040, 1.0f, 0);
    D3DRECT rect{10, 10, 100, 50};
    d->Clear(1, &rect, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0);
    d->BeginScene();
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (auto s : {D3DTSS_MINFILTER, D3DTSS_MAGFILTER, D3DTSS_MIPFILTER})
      d->SetTextureStageState(0, s, D3DTEXF_ANISOTROPIC);
    d->SetTexture(0, tex);
    d->SetVertexShader(0x144);
    // Coordinates run to 3.5 and 2, so the quad samples well past the texture's edge and the
    // addressing mode matters too.
    TL q[4] = {{20.5f, 30, 0.5f, 1, 0x00FFFFFF, 0, 0}, {600, 30, 0.5f, 1, 0x00808080, 3.5f, 0},
               {20.5f, 400, 0.5f, 1, 0x00C0C0C0, 0, 2}, {600, 400, 0.5f, 1, 0x00404040, 3.5f, 2}};
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TL));
    // Change the texture after it was used: the trace carries the new texels.
    D3DLOCKED_RECT r;
    tex->LockRect(0, &r, nullptr, 0);
    static_cast<uint32_t*>(r.pBits)[0] = 0xFFFFFFFF;
    tex->UnlockRect(0);
    D3DXMATRIX proj, view;
    D3DXMatrixPerspectiveFovLH(&proj, 1.2566371f, 1.0f, 0.1f, 10000.0f);
    D3DXVECTOR3 eye{0, 1, -6}, at{0, 0, 0}, up{0, 1, 0};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    d->SetTransform(D3DTS_PROJECTION, &proj);
    d->SetTransform(D3DTS_VIEW, &view);
    // Texture coordinates now come from the view-space normals instead of the mesh's own u and v,
    // which makes the result depend on the view matrix and the normals as well.
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // With ONE and ONE the mesh is added to what the quad left, so its pixels depend on both draws
    // and on their order.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetVertexShader(0x152);
    Vn mesh[5] = {{-2, -1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0}, {2, -1, 0, 0.5f, 0, -1, 0xFFFFFFFF, 1, 0},
                  {0, 2, 0, 0, 0.5f, -1, 0xFFFFFFFF, 0, 1}, {0, -2, -1, 0.3f, -0.3f, -1, 0xFF808080, 1, 1},
                  {9, 9, 9, 0, 0, 0, 0, 0, 0}};
    // The draw names vertices 1 to 4, four in all, while the indices still count from mesh[0].
    // Vertex 0 is never used; a replay that rebased the indices to the start of the range would
    // draw other triangles.
    uint16_t idx[6] = {1, 2, 3, 3, 2, 4};
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 4, 2, idx, D3DFMT_INDEX16, mesh, sizeof(Vn));
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    UINT w, h;
    platform::d3d8::ReadBackBuffer(d, direct, w, h);
    tex->Release();
    d->Release();
  }
  const std::string text = trace.str();
  EXPECT_NE(text.find(" inline\n"), std::string::npos);
  EXPECT_NE(text.find("TextureData "), std::string::npos);
  const auto replayed = ReplayText(text);
  // Guards against two equally empty pictures. The quad alone spans about 580 by 370 pixels, some
  // 214000, so 100000 leaves ample margin.
  int lit = 0;
  for (uint32_t p : direct) lit += p != 0xFF203040u;
  EXPECT_GT(lit, 100000);
  EXPECT_TRUE(replayed == direct);
}

TEST(SoftReplay, RawTextureFileIsRgbaBytes) {
  const std::string path = std::string(ZORVI_BINARY_DIR) + "/soft_replay_raw.rgba";
  {
    // 2x1: red opaque, then (0x10, 0x20, 0x30) with alpha 0x40.
    std::ofstream f(path, std::ios::binary);
    const unsigned char bytes[] = {255, 0, 0, 255, 0x10, 0x20, 0x30, 0x40};
    f.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  // Stride 28 is the size of a 0x144 vertex, though these lines give no colour. Operation 2 is
  // D3DTOP_SELECTARG1, which takes the texel unmodulated, so the missing colour does not affect
  // the result.
  const std::string text = "Texture 7 2 1 1 A8R8G8B8 raw " + path +
                           "\n"
                           "Clear 3 0 1 0\n"
                           "BeginScene\n"
                           "SetTextureStageState 0 COLOROP 2\n"
                           "SetTextureStageState 0 ALPHAOP 2\n"
                           "SetTexture 0 7\n"
                           "SetVertexShader 0x144\n"
                           "DrawPrimitiveUP TRIANGLESTRIP 2 28\n"
                           "v 0 0 1 1 t 0 0\n"
                           "v 640 0 1 1 t 1 0\n"
                           "v 0 480 1 1 t 0 1\n"
                           "v 640 480 1 1 t 1 1\n"
                           "EndScene\n";
  const auto px = ReplayText(text);
  // At x = 100, u is about 0.16 and falls in the first of the two texels; at x = 500 it is about
  // 0.78 and falls in the second. The bytes 0x10, 0x20, 0x30 must come back as 0xFF102030, red in
  // the high colour byte.
  EXPECT_EQ(px[100 * 640 + 100], 0xFFFF0000u);
  EXPECT_EQ(px[100 * 640 + 500], 0xFF102030u);
  std::remove(path.c_str());
}

TEST(SoftReplay, ErrorsNameTheirLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* start;
  } cases[] = {
      {"unknown command", "# comment\n\nBeginScene\nFrobnicate 3\n", "line 4: unknown command"},
      {"bad number", "SetRenderState CULLMODE three\n", "line 1: bad value"},
      {"unknown state", "SetRenderState NOSUCHSTATE 1\n", "line 1: unknown render state"},
      {"undefined texture", "SetTexture 0 9\n", "line 1: texture 9 is not defined"},
      {"trace ends inside a draw", "BeginScene\nSetVertexShader 0x144\nDrawPrimitiveUP TRIANGLELIST 1 28\nv 0 0 1 1\n",
       "line 4: trace ends"},
      {"field the format lacks", "BeginScene\nSetVertexShader 0x142\nDrawPrimitiveUP TRIANGLELIST 1 24\nv 0 0 1 n 0 0 1\n",
       "line 4: vertex has a normal"},
      {"draw outside a scene", "SetVertexShader 0x144\nDrawPrimitiveUP TRIANGLELIST 1 28\nv 0 0 1 1\nv 1 0 1 1\nv 0 1 1 1\n",
       "line 5: DrawPrimitiveUP was refused"},
      {"short texel row", "Texture 1 2 2 1 A8R8G8B8 inline\nx 0xFF000000\n", "line 2: texel row"},
      {"missing texture file", "Texture 1 2 2 1 A8R8G8B8 file /nonexistent/picture.bmp\n",
       "line 1: cannot load texture file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    bool ok = true;
    ReplayText(c.text, &error, &ok);
    EXPECT_FALSE(ok);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(error.rfind(c.start, 0), 0u) << error;
  }
}

TEST(SoftReplay, ToolWritesPngAndReportsErrors) {
  const std::string dir = ZORVI_BINARY_DIR;
  const std::string tool = dir + "/tools/replay/zorvi-replay";
  const std::string trace = dir + "/soft_replay_tool.trace", png = dir + "/soft_replay_tool.png";
  {
    std::ofstream f(trace);
    f << "Clear 3 0x00336699 1 0\nBeginScene\nSetVertexShader 0x144\n"
         "DrawPrimitiveUP TRIANGLELIST 1 28\n"
         "v 0 0 1 1 d 0xFFFFFFFF\nv 64 0 1 1 d 0xFFFFFFFF\nv 0 64 1 1 d 0xFFFFFFFF\nEndScene\n";
  }
  // A picture left by an earlier run must not pass for this run's output.
  std::remove(png.c_str());
  ASSERT_EQ(std::system((tool + " --threads 2 --png " + png + " " + trace).c_str()), 0);
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels fixes the pixel size at four bytes whatever the file holds, which the
  // lambda below relies on.
  unsigned char* data = stbi_load(png.c_str(), &w, &h, &n, 4);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  auto at = [&](int x, int y) {
    const unsigned char* p = data + 4 * (y * w + x);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  // The triangle's long side is x + y = 64, so (5, 5) lies inside it and (300, 300) keeps the
  // clear colour.
  EXPECT_EQ(at(5, 5), 0xFFFFFFu);
  EXPECT_EQ(at(300, 300), 0x336699u);
  stbi_image_free(data);

  {
    std::ofstream f(trace);
    // Reopening the file replaces the good trace; the second EndScene has no open scene to close.
    f << "BeginScene\nEndScene\nEndScene\n";
  }
  EXPECT_NE(std::system((tool + " " + trace + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((tool + " --device gl " + trace + " 2>/dev/null").c_str()), 0);
  std::remove(trace.c_str());
  std::remove(png.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// The program's own frames, recorded and replayed.

#include "tests/soft/program_frames.h"
#include "platform/d3d8/backends.h"

namespace {

TEST(SoftReplay, ProgramFramesReplayToSamePixels) {
  std::stringstream trace;
  // `prefix` is the whole trace up to the moment, not just the last frame, because a replay on a
  // new device needs the textures and states set earlier. `draws` counts only what was added since
  // the previous shot.
  struct Shot {
    int ms;
    std::string prefix;
    int draws;
    std::vector<uint32_t> pixels;
  };
  const std::vector<int> moments = {15000, 60000, 120000, 175000};
  std::vector<Shot> shots;
  softtest::RunProgramFrames(trace, moments, [&](IDirect3DDevice8* d) {
    const std::string text = trace.str();
    const size_t before = shots.empty() ? 0 : shots.back().prefix.size();
    // The number of shots so far picks the moment, so the callback must run once per moment and in
    // their order.
    Shot s{moments[shots.size()], text, 0, {}};
    for (size_t at = text.find("\nDraw", before); at != std::string::npos; at = text.find("\nDraw", at + 1))
      ++s.draws;
    UINT w, h;
    platform::d3d8::ReadBackBuffer(d, s.pixels, w, h);
    shots.push_back(std::move(s));
  });
  // With too few shots the loop below would check less than intended, or nothing, and still pass.
  ASSERT_EQ(shots.size(), moments.size());
  // A frame without draws would replay to the same clear whatever the
  // replay did wrong.
  for (const Shot& s : shots) {
    EXPECT_GT(s.draws, 0) << "the frame at " << s.ms << " ms draws nothing";
    EXPECT_TRUE(ReplayText(s.prefix) == s.pixels) << "the frame at " << s.ms << " ms";
  }
}

}  // namespace

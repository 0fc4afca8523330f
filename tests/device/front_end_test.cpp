// The device front end: Direct3D 8's initial state, argument checks, and the
// recorded form of the calls.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3d8/backends.h"

namespace {

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::d3d8::DeviceOptions options;
    options.trace = &trace_;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device_), D3D_OK);
  }
  void TearDown() override { device_->Release(); }
  std::stringstream trace_;
  IDirect3DDevice8* device_ = nullptr;
};

// The bits of a float-valued state.
constexpr DWORD FloatBits(float f) { return std::bit_cast<DWORD>(f); }

// Direct3D 8's documented initial state, group by group with the page that
// documents it.
TEST_F(FrontEnd, StartsFromDirect3D8Defaults) {
  struct RenderCase {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const RenderCase render[] = {
      // D3DRENDERSTATETYPE in the Direct3D 8 reference. ZENABLE starts TRUE
      // there because the device was made with an automatic depth buffer.
      {D3DRS_ZENABLE, D3DZB_TRUE},
      {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_LINEPATTERN, 0},
      {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_ALPHATESTENABLE, FALSE},
      {D3DRS_LASTPIXEL, TRUE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAREF, 0},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_DITHERENABLE, FALSE},
      {D3DRS_ALPHABLENDENABLE, FALSE},
      {D3DRS_FOGENABLE, FALSE},
      {D3DRS_SPECULARENABLE, FALSE},
      {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
      {D3DRS_EDGEANTIALIAS, FALSE},
      {D3DRS_ZBIAS, 0},
      {D3DRS_STENCILENABLE, FALSE},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {D3DRS_CLIPPING, TRUE},
      {D3DRS_LIGHTING, TRUE},
      {D3DRS_AMBIENT, 0},
      {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
      {D3DRS_COLORVERTEX, TRUE},
      {D3DRS_LOCALVIEWER, TRUE},
      {D3DRS_NORMALIZENORMALS, FALSE},
      {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
      {D3DRS_CLIPPLANEENABLE, 0},
      {D3DRS_POINTSIZE_MIN, FloatBits(0.0f)},  // 0 in Direct3D 8; Direct3D 9 made it 1
      {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
      {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      // Stencil Buffer State in the Direct3D 8 guide (the reference value
      // starts at 0) and D3DSTENCILOP, whose KEEP (1) is the default.
      {D3DRS_STENCILFAIL, 1},
      {D3DRS_STENCILZFAIL, 1},
      {D3DRS_STENCILPASS, 1},
      {D3DRS_STENCILREF, 0},
      // Colour Vertices in the Direct3D 8 guide to lights and materials.
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
  };
  for (const RenderCase& c : render) {
    DWORD v = 0xDEAD;
    ASSERT_EQ(device_->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "render state " << c.state;
  }
  // D3DRENDERSTATETYPE again: no cylindrical wrapping on any coordinate set.
  for (D3DRENDERSTATETYPE wrap = D3DRS_WRAP0; wrap <= D3DRS_WRAP7; ++wrap) {
    DWORD v = 0xDEAD;
    ASSERT_EQ(device_->GetRenderState(wrap, &v), D3D_OK);
    EXPECT_EQ(v, 0u) << "render state " << wrap;
  }

  // D3DTEXTURESTAGESTATETYPE in the Direct3D 8 reference: stage 0
  // modulates the texture with the diffuse colour and takes the texture's
  // alpha; every later stage is disabled. All stages have the same
  // arguments, and each reads the coordinate set of its own number.
  struct StageCase {
    D3DTEXTURESTAGESTATETYPE type;
    DWORD stage0, later;
  };
  const StageCase stages[] = {
      {D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_DISABLE},
      {D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_COLORARG2, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_DISABLE},
      {D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_ALPHAARG2, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
      {D3DTSS_ADDRESSV, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
      {D3DTSS_ADDRESSW, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
      {D3DTSS_BORDERCOLOR, 0, 0},
      {D3DTSS_MAGFILTER, D3DTEXF_POINT, D3DTEXF_POINT},
      {D3DTSS_MINFILTER, D3DTEXF_POINT, D3DTEXF_POINT},
      {D3DTSS_MIPFILTER, D3DTEXF_NONE, D3DTEXF_NONE},
      {D3DTSS_MIPMAPLODBIAS, FloatBits(0.0f), FloatBits(0.0f)},
      {D3DTSS_MAXMIPLEVEL, 0, 0},
      {D3DTSS_MAXANISOTROPY, 1, 1},
      {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE, D3DTTFF_DISABLE},
      {D3DTSS_COLORARG0, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_ALPHAARG0, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_RESULTARG, D3DTA_CURRENT, D3DTA_CURRENT},
  };
  for (DWORD stage = 0; stage < 8; ++stage) {
    for (const StageCase& c : stages) {
      DWORD v = 0xDEAD;
      ASSERT_EQ(device_->GetTextureStageState(stage, c.type, &v), D3D_OK);
      EXPECT_EQ(v, stage == 0 ? c.stage0 : c.later) << "stage " << stage << " state " << c.type;
    }
    DWORD index = 0xDEAD;
    ASSERT_EQ(device_->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &index), D3D_OK);
    EXPECT_EQ(index, stage) << "stage " << stage << " coordinate set";
  }

  // Transforms start as identity, the viewport covers the back buffer
  // (Viewport Scaling in the Direct3D 8 guide) and no texture is bound.
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0}) {
    D3DMATRIX m;
    ASSERT_EQ(device_->GetTransform(t, &m), D3D_OK);
    EXPECT_EQ(std::memcmp(&m, &platform::d3d8::IdentityMatrix(), sizeof m), 0) << "transform " << t;
  }
  D3DVIEWPORT8 vp;
  ASSERT_EQ(device_->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 640u);
  EXPECT_EQ(vp.Height, 480u);
  EXPECT_EQ(vp.MinZ, 0.0f);
  EXPECT_EQ(vp.MaxZ, 1.0f);
  IDirect3DBaseTexture8* bound = reinterpret_cast<IDirect3DBaseTexture8*>(1);
  ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
}

TEST_F(FrontEnd, RejectsWhatDirect3DRejects) {
  const float quad[4][7] = {};
  const uint16_t outOfRange[3] = {0, 1, 4};
  ASSERT_EQ(device_->SetVertexShader(0x144), D3D_OK);
  // Draws need a scene.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 28), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);

  struct Case {
    const char* what;
    HRESULT result;
  };
  const Case cases[] = {
      {"stride below the format's size",
       device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 24)},
      {"no vertex data", device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nullptr, 28)},
      {"line lists are not drawn", device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, quad, 28)},
      {"index past the announced range",
       device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, outOfRange, D3DFMT_INDEX16,
                                       quad, 28)},
      {"unknown index format", device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1,
                                                               outOfRange, D3DFMT_D16, quad, 28)},
      {"normal with pre-transformed position", device_->SetVertexShader(0x154)},
      {"no position", device_->SetVertexShader(D3DFVF_DIFFUSE)},
      {"stage out of range", device_->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE)},
      {"render state out of range", device_->SetRenderState(D3DRS_COUNT, 0)},
      {"unknown transform", device_->SetTransform(1, &platform::d3d8::IdentityMatrix())},
      {"stencil clear without a stencil buffer",
       device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0)},
      {"depth outside 0..1", device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0)},
      {"present to another window", device_->Present(nullptr, nullptr, HWND(1), nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, D3DERR_INVALIDCALL) << c.what;
  // A refused draw or state leaves nothing in the trace.
  EXPECT_EQ(trace_.str(), "SetVertexShader 0x144\nBeginScene\n");
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(FrontEnd, ClearsTheWholeViewportOrTheClippedRectangles) {
  const D3DRECT rects[] = {{600, 400, 700, 500}, {-5, -5, 0, 10}};
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00112233, 1.0f, 0),
            D3D_OK);
  ASSERT_EQ(device_->Clear(2, rects, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0), D3D_OK);
  EXPECT_EQ(trace_.str(),
            "Clear 3 0x00112233 1 0\n"
            "Clear 1 0xFF445566 1 0 rect 600 400 640 480\n");
  std::vector<uint32_t> pixels;
  UINT w = 0, h = 0;
  ASSERT_TRUE(platform::d3d8::ReadBackBuffer(device_, pixels, w, h));
  ASSERT_EQ(pixels.size(), size_t(640 * 480));
  // X8R8G8B8: no alpha is stored, it reads back opaque.
  EXPECT_EQ(pixels[0], 0xFF112233u);
  EXPECT_EQ(pixels[599 + 399 * 640], 0xFF112233u);
  EXPECT_EQ(pixels[600 + 400 * 640], 0xFF445566u);
  EXPECT_EQ(pixels[639 + 479 * 640], 0xFF445566u);
}

TEST_F(FrontEnd, RecordsDrawsWithTheirVertices) {
  // The field order has to follow format 0x152: position, normal, colour, texture coordinates.
  // That is 36 bytes without padding, the stride seen in the trace.
  struct Vertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
    float u, v;
  };
  const Vertex vertices[3] = {{0, 0, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                              {1, 0, 0, 0, 0, -1, 0xFF00FF00, 1, 0},
                              {0, 1, 0.5f, 0, 0, -1, 0x80FF0000, 0, 0.25f}};
  // Out of order on purpose of the check: the trace has to list the indices as passed, while the
  // vertices stay in array order.
  const uint16_t indices[3] = {0, 2, 1};
  ASSERT_EQ(device_->SetVertexShader(0x152), D3D_OK);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16,
                                            vertices, sizeof(Vertex)),
            D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  // In the draw line, 0 3 1 are the lowest index, the vertex count and the triangle count. Each
  // index and vertex line follows its draw, and 0.5 and 0.25 are exact in binary, so their text
  // has no rounding.
  EXPECT_EQ(trace_.str(),
            "SetVertexShader 0x152\n"
            "BeginScene\n"
            "DrawIndexedPrimitiveUP TRIANGLELIST 0 3 1 INDEX16 36\n"
            "i 0 2 1\n"
            "v 0 0 0 n 0 0 -1 d 0xFFFFFFFF t 0 0\n"
            "v 1 0 0 n 0 0 -1 d 0xFF00FF00 t 1 0\n"
            "v 0 1 0.5 n 0 0 -1 d 0x80FF0000 t 0 0.25\n"
            "EndScene\n");
}

}  // namespace

// Texture creation from BMP and DDS files: decoded texels, formats, sizes,
// mip chains and failures, on tiny files written by the tests.
#include <gtest/gtest.h>

#include "platform/d3dx/image_file.h"
#include "tests/d3dx/fixtures.h"

using namespace fixtures;

namespace {

class TextureLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = HeadlessDevice();
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    for (IDirect3DTexture8* t : loaded_) t->Release();
    device_->Release();
  }
  // Loads with the defaults; null (and a test failure) when the load fails.
  const platform::d3d8::Texture* Load(const std::string& name, const std::vector<uint8_t>& bytes) {
    IDirect3DTexture8* t = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileA(device_, WriteTemp(name, bytes).c_str(), &t);
    EXPECT_EQ(hr, D3D_OK) << name;
    if (FAILED(hr) || !t) return nullptr;
    loaded_.push_back(t);
    return platform::d3d8::AsTexture(t);
  }
  IDirect3DDevice8* device_ = nullptr;
  std::vector<IDirect3DTexture8*> loaded_;
};

// The header is taken by value, so the caller's copy stays as it was when the pixel data is
// appended.
std::vector<uint8_t> Concat(Bytes header, const std::vector<uint8_t>& data) {
  header.b.insert(header.b.end(), data.begin(), data.end());
  return header.b;
}

// Stores the low byte first, as DDS files do: 0x80112233 becomes 33 22 11 80.
std::vector<uint8_t> Le32(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) b.U32(v);
  return b.b;
}
std::vector<uint8_t> Le16(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) b.U16(v);
  return b.b;
}

struct UncompressedCase {
  const char* name;
  // The masks say which bits of a pixel hold each channel. In the cases below, flags 0x41 go with
  // an alpha mask and 0x40 with none.
  uint32_t pfFlags, bits, r, g, b, a;
  std::vector<uint8_t> pixels;  // two pixels
  D3DFORMAT expectFormat;
  uint32_t expect0, expect1;
};

TEST_F(TextureLoad, UncompressedDdsFormatsDecodeToTheirTexels) {
  const UncompressedCase cases[] = {
      {"a8r8g8b8", 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, Le32({0x80112233u, 0x00FFFFFFu}),
       D3DFMT_A8R8G8B8, 0x80112233u, 0x00FFFFFFu},
      {"x8r8g8b8", 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0, Le32({0x12112233u, 0x00ABCDEFu}),
       D3DFMT_X8R8G8B8, 0xFF112233u, 0xFFABCDEFu},
      {"r8g8b8", 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0, {0x33, 0x22, 0x11, 0xEF, 0xCD, 0xAB},
       D3DFMT_X8R8G8B8, 0xFF112233u, 0xFFABCDEFu},
      {"r5g6b5", 0x40, 16, 0xF800, 0x7E0, 0x1F, 0, Le16({0xF800, 0x0410}), D3DFMT_X8R8G8B8,
       0xFFFF0000u, 0xFF008284u},
      {"a1r5g5b5", 0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, Le16({0xFC00, 0x001F}), D3DFMT_A8R8G8B8,
       0xFFFF0000u, 0x000000FFu},
      {"a4r4g4b4", 0x41, 16, 0xF00, 0xF0, 0xF, 0xF000, Le16({0x8F0A, 0xF123}), D3DFMT_A8R8G8B8,
       0x88FF00AAu, 0xFF112233u},
  };
  for (const UncompressedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::d3d8::Texture* t =
        Load(std::string(c.name) + ".dds",
             Concat(DdsHeader(2, 1, 0, c.pfFlags, 0, c.bits, c.r, c.g, c.b, c.a), c.pixels));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Format(), c.expectFormat);
    ASSERT_EQ(t->Levels().size(), 2u);  // 2x1 and 1x1
    EXPECT_EQ(t->Levels()[0].texels, (std::vector<uint32_t>{c.expect0, c.expect1}));
  }
}

// Colour block with end points c0, c1 and the first row's indices 0, 1, 2, 3
// (the other rows use index 0).
std::vector<uint8_t> ColourBlock(uint16_t c0, uint16_t c1) {
  // Indices take two bits each, lowest bits first. 0xE4 is 11 10 01 00 in binary, so the texels
  // from left to right use 0, 1, 2 and 3.
  return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0xE4, 0, 0, 0};
}

std::vector<uint32_t> FirstRow(const platform::d3d8::TextureLevel& level, UINT x0) {
  return {level.texels[x0], level.texels[x0 + 1], level.texels[x0 + 2], level.texels[x0 + 3]};
}

TEST_F(TextureLoad, Dxt1BlocksUseRoundedThirdsAndTransparentBlack) {
  // End points widen by bit replication: blue 1 -> 8, 16 -> 132, 17 -> 140,
  // 31 -> 255; green 32 -> 130.
  struct Case {
    const char* what;
    uint16_t c0, c1;
    std::vector<uint32_t> firstRow;  // indices 0, 1, 2, 3
  };
  const Case cases[] = {
      // c0 > c1: four colours; blue 255 and 8 give thirds 173 and 90
      // ((2*255 + 8 + 1) / 3 rounds up where truncation would give 172).
      {"four colours", 0x001F, 0x0001, {0xFF0000FFu, 0xFF000008u, 0xFF0000ADu, 0xFF00005Au}},
      // c0 = c1 + 1 is still four-colour: blue (2*140 + 132 + 1) / 3 = 137 and
      // (140 + 2*132 + 1) / 3 = 135.
      {"end points one apart", 0x8411, 0x8410, {0xFF84828Cu, 0xFF848284u, 0xFF848289u, 0xFF848287u}},
      // c0 < c1: three colours; index 2 is (8 + 255) / 2 = 131, the half
      // truncated, and index 3 transparent black.
      {"three colours", 0x0001, 0x001F, {0xFF000008u, 0xFF0000FFu, 0xFF000083u, 0x00000000u}},
      // c0 == c1 is three-colour too: index 2 is (132 + 132) / 2 = 132 per
      // channel, exact, and index 3 transparent black where four-colour
      // decoding would give the opaque colour again ((3*132 + 1) / 3 = 132).
      {"equal end points", 0x8410, 0x8410, {0xFF848284u, 0xFF848284u, 0xFF848284u, 0x00000000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::d3d8::Texture* t =
        Load("dxt1.dds",
             Concat(DdsHeader(4, 4, 0, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0), ColourBlock(c.c0, c.c1)));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Format(), D3DFMT_A8R8G8B8);
    const platform::d3d8::TextureLevel& l0 = t->Levels()[0];
    ASSERT_EQ(l0.width, 4u);
    EXPECT_EQ(FirstRow(l0, 0), c.firstRow);
    EXPECT_EQ(l0.texels[4 * 3], c.firstRow[0]);  // lower rows: index 0
  }
}

TEST_F(TextureLoad, Dxt3AndDxt5CarryTheirAlpha) {
  // The colour half is always four-colour here, even with c0 <= c1.
  const std::vector<uint8_t> colour = ColourBlock(0x0001, 0x001F);
  // DXT3: 4-bit alpha 0, 15, 8, 1 in the first row.
  std::vector<uint8_t> dxt3 = {0xF0, 0x18, 0, 0, 0, 0, 0, 0};
  dxt3.insert(dxt3.end(), colour.begin(), colour.end());
  // DXT5: end points 245 and 0 (eight values: 245, 0, 210, ..., 35), first
  // row indices 0, 1, 2, 7; values chosen to divide exactly.
  std::vector<uint8_t> dxt5 = {245, 0, 0x88, 0x0E, 0, 0, 0, 0};
  dxt5.insert(dxt5.end(), colour.begin(), colour.end());
  const platform::d3d8::Texture* t3 =
      Load("dxt3.dds", Concat(DdsHeader(4, 4, 0, 0x4, D3DFMT_DXT3, 0, 0, 0, 0, 0), dxt3));
  const platform::d3d8::Texture* t5 =
      Load("dxt5.dds", Concat(DdsHeader(4, 4, 0, 0x4, D3DFMT_DXT5, 0, 0, 0, 0, 0), dxt5));
  ASSERT_NE(t3, nullptr);
  ASSERT_NE(t5, nullptr);
  EXPECT_EQ(t3->Format(), D3DFMT_A8R8G8B8);
  EXPECT_EQ(FirstRow(t3->Levels()[0], 0),
            (std::vector<uint32_t>{0x00000008u, 0xFF0000FFu, 0x8800005Au, 0x110000ADu}));
  EXPECT_EQ(FirstRow(t5->Levels()[0], 0),
            (std::vector<uint32_t>{0xF5000008u, 0x000000FFu, 0xD200005Au, 0x230000ADu}));
  EXPECT_EQ(t5->Levels()[0].texels[4], 0xF5000008u);  // second row: alpha index 0
}

TEST_F(TextureLoad, StoredMipLevelsAreKeptAndTheRestBoxFiltered) {
  // 4x4 with two stored levels; the stored 2x2 level is deliberately not the
  // average of level 0, so a regenerated level would show.
  std::vector<uint32_t> level0(16, 0xFF102030u);
  Bytes data;
  for (uint32_t p : level0) data.U32(p);
  for (uint32_t p : {0xFF000010u, 0xFF000020u, 0xFF000030u, 0xFF000041u}) data.U32(p);
  const platform::d3d8::Texture* t =
      Load("mips.dds",
           Concat(DdsHeader(4, 4, 2, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), data.b));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Levels().size(), 3u);
  EXPECT_EQ(t->Levels()[1].texels,
            (std::vector<uint32_t>{0xFF000010u, 0xFF000020u, 0xFF000030u, 0xFF000041u}));
  // (16 + 32 + 48 + 65) / 4 = 40.25 -> 40.
  EXPECT_EQ(t->Levels()[2].texels, (std::vector<uint32_t>{0xFF000028u}));
}

TEST_F(TextureLoad, FullChainIsBoxFilteredFromTheFile) {
  // 24-bit 4x2, blue only; rows stored bottom up.
  const std::vector<uint8_t> rows = {1, 0, 0, 3, 0, 0, 50, 0, 0, 51, 0, 0,     // bottom: 1 3 50 51
                                     0, 0, 0, 10, 0, 0, 100, 0, 0, 200, 0, 0};  // top: 0 10 100 200
  const platform::d3d8::Texture* t = Load("box.bmp", Bmp(4, 2, 24, rows));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Format(), D3DFMT_X8R8G8B8);
  ASSERT_EQ(t->Levels().size(), 3u);
  EXPECT_EQ(t->Levels()[0].texels,
            (std::vector<uint32_t>{0xFF000000u, 0xFF00000Au, 0xFF000064u, 0xFF0000C8u, 0xFF000001u,
                                   0xFF000003u, 0xFF000032u, 0xFF000033u}));
  // (0+10+1+3)/4 = 3.5 -> 4; (100+200+50+51)/4 = 100.25 -> 100; then (4+100)/2 = 52.
  EXPECT_EQ(t->Levels()[1].texels, (std::vector<uint32_t>{0xFF000004u, 0xFF000064u}));
  EXPECT_EQ(t->Levels()[2].texels, (std::vector<uint32_t>{0xFF000034u}));
}

TEST_F(TextureLoad, NonPowerOfTwoIsRoundedUpAndStretched) {
  // 3x1, blue 0, 90, 255 -> 4x1 with area weights: 0, (0 + 2*90)/3, (2*90 + 255)/3, 255.
  const platform::d3d8::Texture* t =
      Load("npot.bmp", Bmp(3, 1, 24, {0, 0, 0, 90, 0, 0, 255, 0, 0, 0, 0, 0}));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Levels()[0].width, 4u);
  ASSERT_EQ(t->Levels()[0].height, 1u);
  EXPECT_EQ(t->Levels()[0].texels,
            (std::vector<uint32_t>{0xFF000000u, 0xFF00003Cu, 0xFF000091u, 0xFF0000FFu}));
  EXPECT_EQ(t->Levels().size(), 3u);

  // A 5x3 picture becomes 8x4 with four levels.
  const platform::d3d8::Texture* big =
      Load("npot53.bmp", Bmp(5, 3, 24, std::vector<uint8_t>(16 * 3, 200)));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Levels()[0].width, 8u);
  EXPECT_EQ(big->Levels()[0].height, 4u);
  EXPECT_EQ(big->Levels().size(), 4u);
  for (uint32_t texel : big->Levels()[0].texels) EXPECT_EQ(texel, 0xFFC8C8C8u);

  // With the rounding switched off the file's size is kept.
  platform::d3dx::SetRoundToPowerOfTwo(false);
  const platform::d3d8::Texture* kept =
      Load("npot-kept.bmp", Bmp(3, 1, 24, {0, 0, 0, 90, 0, 0, 255, 0, 0, 0, 0, 0}));
  platform::d3dx::SetRoundToPowerOfTwo(true);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Levels()[0].width, 3u);
  EXPECT_EQ(kept->Levels()[0].texels, (std::vector<uint32_t>{0xFF000000u, 0xFF00005Au, 0xFF0000FFu}));
}

TEST_F(TextureLoad, ThirtyTwoBitBitmapsHaveAlphaOnlyWhenSomeAlphaIsNonZero) {
  struct Case {
    uint8_t a0, a1;
    D3DFORMAT format;
    uint32_t t0, t1;
  } cases[] = {
      {0, 0, D3DFMT_X8R8G8B8, 0xFF112233u, 0xFF445566u},
      {1, 0, D3DFMT_A8R8G8B8, 0x01112233u, 0x00445566u},
      {0xFF, 0xFF, D3DFMT_A8R8G8B8, 0xFF112233u, 0xFF445566u},
      {0x80, 0x00, D3DFMT_A8R8G8B8, 0x80112233u, 0x00445566u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.a0));
    const platform::d3d8::Texture* t =
        Load("argb.bmp", Bmp(2, 1, 32, {0x33, 0x22, 0x11, c.a0, 0x66, 0x55, 0x44, c.a1}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Format(), c.format);
    EXPECT_EQ(t->Levels()[0].texels, (std::vector<uint32_t>{c.t0, c.t1}));
  }
}

TEST_F(TextureLoad, BitmapVariantsDecodeTopRowFirst) {
  // Bottom-up and top-down storage give the same picture.
  const platform::d3d8::Texture* up = Load("up.bmp", Bmp(1, 2, 24, {0, 0, 255, 0, 0, 255, 0, 0}));
  const platform::d3d8::Texture* down =
      Load("down.bmp", Bmp(1, -2, 24, {0, 255, 0, 0, 0, 0, 255, 0}));
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(up->Levels()[0].texels, (std::vector<uint32_t>{0xFF00FF00u, 0xFFFF0000u}));
  EXPECT_EQ(down->Levels()[0].texels, up->Levels()[0].texels);
  // Palette and 16-bit (5-5-5) bitmaps.
  const platform::d3d8::Texture* pal =
      Load("pal.bmp", Bmp(2, 1, 8, {1, 0, 0, 0}, {0x00112233u, 0x00AABBCCu}));
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(pal->Levels()[0].texels, (std::vector<uint32_t>{0xFFAABBCCu, 0xFF112233u}));
  EXPECT_EQ(pal->Format(), D3DFMT_X8R8G8B8);
  const platform::d3d8::Texture* b16 = Load("555.bmp", Bmp(2, 1, 16, {0x00, 0x7C, 0x1F, 0x00}));
  ASSERT_NE(b16, nullptr);
  EXPECT_EQ(b16->Levels()[0].texels, (std::vector<uint32_t>{0xFFFF0000u, 0xFF0000FFu}));
  // 5-6-5 bit fields: the three masks follow the 40-byte header.
  const std::string path =
      WriteTemp("565.bmp", Bmp(2, 1, 16, {0x00, 0xF8, 0xE0, 0x07}, {0xF800, 0x7E0, 0x1F}, 3));
  IDirect3DTexture8* t = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateTextureFromFileExA(device_, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT,
                                         D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &t),
            D3D_OK);
  loaded_.push_back(t);
  EXPECT_EQ(info.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(Tex(t).Format(), D3DFMT_X8R8G8B8);
  EXPECT_EQ(Tex(t).Levels()[0].texels, (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u}));
}

TEST_F(TextureLoad, RunLengthGapsAndShortPalettesAreRead) {
  const std::vector<uint32_t> palette = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  // 8-bit runs, bottom row first: three of index 1 then end of line (the
  // last pixel stays index 0); then three literal pixels (padded to a
  // word), a run of one, end of bitmap.
  const platform::d3d8::Texture* rle8 =
      Load("rle8.bmp", Bmp(4, 2, 8, {3, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 3, 0, 1}, palette, 1));
  ASSERT_NE(rle8, nullptr);
  EXPECT_EQ(rle8->Levels()[0].texels,
            (std::vector<uint32_t>{0xFF00FF00u, 0xFFFF0000u, 0xFF00FF00u, 0xFFFF0000u, 0xFF0000FFu,
                                   0xFF0000FFu, 0xFF0000FFu, 0xFF000000u}));
  // 4-bit runs alternate the two nibbles of their byte.
  const platform::d3d8::Texture* rle4 =
      Load("rle4.bmp", Bmp(4, 1, 4, {3, 0x12, 1, 0x30, 0, 1}, palette, 2));
  ASSERT_NE(rle4, nullptr);
  EXPECT_EQ(rle4->Levels()[0].texels,
            (std::vector<uint32_t>{0xFF0000FFu, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u}));
  // Two bytes between the header and the pixels of a 24-bit bitmap.
  std::vector<uint8_t> gap = Bmp(1, 1, 24, {1, 2, 3, 0});
  gap.insert(gap.begin() + 54, {0xAA, 0xBB});
  gap[10] = 56;
  const platform::d3d8::Texture* g = Load("gap.bmp", gap);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Levels()[0].texels, (std::vector<uint32_t>{0xFF030201u}));
  // An index past a two-entry palette reads black.
  const platform::d3d8::Texture* shortPalette =
      Load("short-palette.bmp", Bmp(2, 1, 8, {1, 5, 0, 0}, {0x112233, 0x445566}));
  ASSERT_NE(shortPalette, nullptr);
  EXPECT_EQ(shortPalette->Levels()[0].texels, (std::vector<uint32_t>{0xFF445566u, 0xFF000000u}));
  // The same with the 12-byte header, whose palette entries are 3 bytes.
  Bytes core;
  core.Str("BM").U32(14 + 12 + 6 + 4).U32(0).U32(14 + 12 + 6);
  core.U32(12).U16(2).U16(1).U16(1).U16(8);
  core.b.insert(core.b.end(), {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 1, 5, 0, 0});
  const platform::d3d8::Texture* coreShort = Load("core-short-palette.bmp", core.b);
  ASSERT_NE(coreShort, nullptr);
  EXPECT_EQ(coreShort->Levels()[0].texels, (std::vector<uint32_t>{0xFF445566u, 0xFF000000u}));
}

TEST_F(TextureLoad, TextureNamesItsFileAndHonoursExplicitArguments) {
  const std::string path = WriteTemp("named.bmp", Bmp(2, 1, 24, {0, 0, 0, 255, 255, 255, 0, 0}));
  IDirect3DTexture8* t = nullptr;
  D3DXIMAGE_INFO info{};
  // One level, black keyed out.
  ASSERT_EQ(D3DXCreateTextureFromFileExA(device_, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                         D3DX_DEFAULT, 0xFF000000u, &info, nullptr, &t),
            D3D_OK);
  loaded_.push_back(t);
  EXPECT_EQ(Tex(t).Source(), path);
  // The explicit level count of 1 replaces the full chain, which would have two levels for 2x1.
  EXPECT_EQ(Tex(t).Levels().size(), 1u);
  EXPECT_EQ(Tex(t).Format(), D3DFMT_A8R8G8B8);
  // The colour key includes alpha, and 24-bit pixels read as opaque, so black matches 0xFF000000
  // and becomes 0. White is kept. The texture needs an alpha format to hold the result, although
  // the file has none.
  EXPECT_EQ(Tex(t).Levels()[0].texels, (std::vector<uint32_t>{0x00000000u, 0xFFFFFFFFu}));
  EXPECT_EQ(info.Width, 2u);
  EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
}

TEST_F(TextureLoad, BadFilesFailWithOneWarningAndLeaveTheTextureAlone) {
  Bytes garbage;
  garbage.Str("this is not a picture at all");
  std::vector<uint8_t> shortBmp = Bmp(4, 4, 24, std::vector<uint8_t>(48, 7));
  // Drops 20 of the 48 pixel bytes while the header still promises four full rows.
  shortBmp.resize(shortBmp.size() - 20);
  Bytes badHeader = DdsHeader(4, 4, 0, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
  // Byte 4 follows the "DDS " mark and is the low byte of the header size, so 124 becomes 100.
  badHeader.b[4] = 100;
  // Each case breaks one rule. An 8x8 DXT1 picture needs four 8-byte blocks but gets one, and
  // three DXT5 levels need 16 bytes each, 48 in all, but get 32. The red mask 0xF0F0 has a hole in
  // it. In rle-cut the stream announces five literal pixels and ends after two.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty.bmp", {}},
      {"garbage.bmp", garbage.b},
      {"short.bmp", shortBmp},
      {"rle-top-down.bmp", Bmp(2, -2, 8, {0, 0, 0, 1}, {0, 0}, 1)},
      {"rle-cut.bmp", Bmp(4, 1, 8, {0, 5, 1, 1}, {0, 0}, 1)},
      {"zero-width.bmp", Bmp(0, 2, 24, {0, 0, 0, 0})},
      {"bad-header.dds", Concat(badHeader, std::vector<uint8_t>(8, 0))},
      {"short.dds", Concat(DdsHeader(8, 8, 0, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0), std::vector<uint8_t>(8, 0))},
      {"short-mips.dds", Concat(DdsHeader(4, 4, 3, 0x4, D3DFMT_DXT5, 0, 0, 0, 0, 0), std::vector<uint8_t>(32, 0))},
      {"fourcc.dds", Concat(DdsHeader(4, 4, 0, 0x4, MakeFourCC('A', 'T', 'I', '2'), 0, 0, 0, 0, 0),
                            std::vector<uint8_t>(16, 0))},
      {"masks.dds", Concat(DdsHeader(1, 1, 0, 0x40, 0, 16, 0xF0F0, 0x0F00, 0x000F, 0), {0, 0})},
      // Six bytes of runs claiming 2^32 pixels.
      {"rle-huge.bmp", Bmp(65536, 65536, 8, {0, 1}, {0, 0}, 1)},
  };
  // An arbitrary non-null value that is compared but not dereferenced. It reveals a loader that
  // writes to the output pointer on failure, even one that just sets it to null.
  IDirect3DTexture8* const sentinel = reinterpret_cast<IDirect3DTexture8*>(uintptr_t(0x1234));
  auto expectFailure = [&](const std::string& path) {
    IDirect3DTexture8* t = sentinel;
    testing::internal::CaptureStderr();
    const HRESULT hr = D3DXCreateTextureFromFileA(device_, path.c_str(), &t);
    // Ends the capture before the checks, so that their own messages are not swallowed.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(FAILED(hr)) << path;
    EXPECT_EQ(t, sentinel) << path;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    // One newline means one warning. Together with the path check above it ensures the user is
    // told once, and about which file.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  };
  for (const auto& c : cases) expectFailure(WriteTemp(c.name, c.bytes));
  // A folder opens but does not read.
  expectFailure(std::filesystem::temp_directory_path().string());

  // A file that is not there fails quietly: the caller knows its names.
  IDirect3DTexture8* t = sentinel;
  testing::internal::CaptureStderr();
  const HRESULT hr = D3DXCreateTextureFromFileA(
      device_, (std::filesystem::temp_directory_path() / "zorvi-no-such-file.bmp").c_str(), &t);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A missing file has its own error code, which lets a caller tell it from a damaged one.
  EXPECT_EQ(hr, D3DERR_NOTFOUND);
  EXPECT_EQ(t, sentinel);
}

// The pixel limit refuses a picture by its header, before decoding it.
TEST_F(TextureLoad, PicturesOverThePixelLimitAreRefusedWhateverTheirFormat) {
  const std::vector<uint8_t> bmp = Bmp(4, 4, 24, std::vector<uint8_t>(48, 9));
  const std::vector<uint8_t> dds =
      Concat(DdsHeader(4, 4, 0, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0), std::vector<uint8_t>(8, 0));
  const uint64_t before = platform::d3dx::PixelLimit();
  for (const uint64_t limit : {uint64_t(16), uint64_t(15)}) {
    platform::d3dx::SetPixelLimit(limit);
    for (const auto& [name, bytes] : {std::pair{"limit.bmp", bmp}, std::pair{"limit.dds", dds}}) {
      IDirect3DTexture8* t = nullptr;
      testing::internal::CaptureStderr();
      const HRESULT hr = D3DXCreateTextureFromFileA(device_, WriteTemp(name, bytes).c_str(), &t);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(SUCCEEDED(hr), limit == 16) << name << " " << limit << " " << err;
      EXPECT_EQ(err.find("too large") != std::string::npos, limit == 15) << err;
      if (t) t->Release();
    }
  }
  platform::d3dx::SetPixelLimit(before);
}

}  // namespace

namespace {

TEST(BoxFilter, EveryChannelIsTheRoundedMeanOfItsFourTexels) {
  platform::d3dx::Image src;
  src.width = 8;
  src.height = 4;
  for (uint32_t i = 0; i < 32; ++i) src.texels.push_back(i * 0x9E3779B9u ^ (i << 29));
  src.texels[0] = src.texels[1] = src.texels[8] = src.texels[9] = 0xFFFFFFFFu;  // no carry between lanes
  const platform::d3dx::Image dst = platform::d3dx::HalveBox(src);
  ASSERT_EQ(dst.width, 4u);
  ASSERT_EQ(dst.height, 2u);
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 4; ++x) {
      uint32_t expect = 0;
      for (int s = 0; s < 32; s += 8) {
        uint32_t sum = 2;
        for (UINT j = 0; j < 2; ++j)
          for (UINT i = 0; i < 2; ++i) sum += (src.texels[(2 * y + j) * 8 + 2 * x + i] >> s) & 0xFF;
        expect |= (sum / 4) << s;
      }
      EXPECT_EQ(dst.texels[y * 4 + x], expect) << x << "," << y;
    }
}

}  // namespace

// The generated data: every picture loads with the size and format meant for
// it, sprites and additive layers have the surroundings their blending needs,
// tiles are seamless, the torus suits the camera, and the generator writes
// the same bytes on every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "platform/d3d8/device.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3d8/backends.h"

namespace fs = std::filesystem;

namespace {

// One row of the table below. Pictures are square, so size is checked against both width and
// height.
struct Picture {
  const char* name;
  UINT size;
  D3DFORMAT texture;  // A8R8G8B8 or X8R8G8B8
  D3DFORMAT file;     // as stored
  // Mip levels present in the file, not in the loaded texture: olut.dds stores 3, yet loads with
  // the full 9.
  UINT storedLevels;
};

// Shared by the loading test and the generator rerun test, so a new row is covered by both. The
// loading test also asserts the number of rows, which has to change with the table.
const Picture kPictures[] = {
    {"torus1.bmp", 256, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"torus2.bmp", 256, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"grid.bmp", 256, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"water.bmp", 256, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"stars.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_P8, 1},
    {"alku.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"zorvidemo.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"zorvidemo2.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"apina1.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"apina2.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"apina3.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"luu.dds", 256, D3DFMT_A8R8G8B8, D3DFMT_DXT1, 1},
    {"olut.dds", 256, D3DFMT_A8R8G8B8, D3DFMT_DXT5, 3},
    {"pirxo.dds", 256, D3DFMT_A8R8G8B8, D3DFMT_DXT5, 1},
    {"kaljaa.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_P8, 1},
    {"quote.dds", 512, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 1},
    {"zorvi.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1},
    {"zorvi1.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, 1},
    {"credits.bmp", 512, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1},
    {"balpha.dds", 256, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 9},
};

std::string DataFile(const char* name) { return (fs::path(ZORVI_DATA_DIR) / name).string(); }

// One headless device serves the whole suite. Load hands its caller a reference, and each test
// releases the textures it loaded before the device goes in TearDownTestSuite.
class GeneratedPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::d3d8::DeviceOptions options;
    options.threads = 1;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device_), D3D_OK);
  }
  static void TearDownTestSuite() { device_->Release(); }
  // Loads one picture; null on failure.
  IDirect3DTexture8* Load(const char* name, D3DXIMAGE_INFO* info) {
    IDirect3DTexture8* t = nullptr;
    // The default sizes and mip count ask for the picture's own size and a full chain, and a
    // colour key of 0 turns keying off, so the alpha that the tests read comes from the file.
    // Tests that don't need the file's details pass a null info.
    const HRESULT hr = D3DXCreateTextureFromFileExA(
        device_, DataFile(name).c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, &t);
    EXPECT_EQ(hr, D3D_OK) << name;
    return SUCCEEDED(hr) ? t : nullptr;
  }
  static IDirect3DDevice8* device_;
};
IDirect3DDevice8* GeneratedPictures::device_ = nullptr;

// Texels are stored row by row from the top. Nothing is range-checked, so x and y must lie inside
// the level.
uint32_t Texel(const platform::d3d8::TextureLevel& l, UINT x, UINT y) {
  return l.texels[size_t(y) * l.width + x];
}

// Sum of the absolute differences of the four 8-bit channels, from 0 to 1020: 0xFF0A0000 against
// 0xFF000005 gives 10 + 5 = 15. Alpha counts too, so a caller that wants colour alone must make
// both alphas equal first.
int ChannelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  // The casts to int come before the subtraction; in unsigned arithmetic a smaller first channel
  // would wrap round instead of going negative.
  for (int s = 0; s < 32; s += 8) d += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
  return d;
}

TEST_F(GeneratedPictures, LoadWithTheirIntendedSizesAndFormats) {
  ASSERT_EQ(std::size(kPictures), 20u);
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    D3DXIMAGE_INFO info{};
    IDirect3DTexture8* t = Load(p.name, &info);
    ASSERT_NE(t, nullptr);
    const platform::d3d8::Texture& tex = *platform::d3d8::AsTexture(t);
    EXPECT_EQ(info.Width, p.size);
    EXPECT_EQ(info.Height, p.size);
    EXPECT_EQ(info.Format, p.file);
    EXPECT_EQ(info.MipLevels, p.storedLevels);
    EXPECT_EQ(tex.Format(), p.texture);
    EXPECT_EQ(tex.Levels()[0].width, p.size);
    // A full chain halves down to 1x1: 512 takes 10 levels and 256 takes 9, however many the file
    // stored.
    EXPECT_EQ(tex.Levels().size(), p.size == 512 ? 10u : 9u);
    t->Release();
  }
}

TEST_F(GeneratedPictures, SpritesAreTransparentBlackAroundAnOpaqueMiddle) {
  for (const char* name : {"luu.dds", "olut.dds", "pirxo.dds", "quote.dds"}) {
    SCOPED_TRACE(name);
    IDirect3DTexture8* t = Load(name, nullptr);
    ASSERT_NE(t, nullptr);
    const platform::d3d8::TextureLevel& l = platform::d3d8::AsTexture(t)->Levels()[0];
    const UINT e = l.width - 1;
    // The whole texel must be zero, colour as well as alpha; a transparent corner with leftover
    // colour fails.
    for (uint32_t corner : {Texel(l, 0, 0), Texel(l, e, 0), Texel(l, 0, e), Texel(l, e, e)})
      EXPECT_EQ(corner, 0u);
    // Texels with partial alpha, such as soft edges, count in neither total.
    size_t opaque = 0, clear = 0;
    for (uint32_t texel : l.texels) {
      opaque += (texel >> 24) == 0xFF;
      clear += (texel >> 24) == 0;
    }
    // For a 256x256 sprite this asks for more than 3276 opaque texels, and the next line for more
    // than 13107 clear ones.
    EXPECT_GT(opaque, l.texels.size() / 20);
    EXPECT_GT(clear, l.texels.size() / 5);
    t->Release();
  }
}

TEST_F(GeneratedPictures, AdditiveLayersAreBlackAtTheirEdges) {
  // The title and overlay pictures; the strobe (kaljaa.bmp) is meant to
  // flash the whole frame and the star field is a full-screen tile.
  for (const char* name : {"alku.bmp", "zorvidemo.bmp", "zorvidemo2.bmp", "zorvi.bmp", "zorvi1.bmp",
                           "credits.bmp"}) {
    SCOPED_TRACE(name);
    IDirect3DTexture8* t = Load(name, nullptr);
    ASSERT_NE(t, nullptr);
    const platform::d3d8::TextureLevel& l = platform::d3d8::AsTexture(t)->Levels()[0];
    // Black adds nothing to the frame, so an edge this dark leaves no visible border. The limit of
    // 12 is a sum over channels, for example 4 in each of red, green and blue.
    for (UINT x = 0; x < l.width; x += 7) EXPECT_LE(ChannelDistance(Texel(l, x, 0), 0xFF000000u), 12);
    t->Release();
  }
}

TEST_F(GeneratedPictures, TiledLayersAreSeamless) {
  // Across the wrap (last column to first, last row to first) the picture
  // changes no more than between neighbouring texels inside it.
  for (const char* name : {"torus2.bmp", "grid.bmp", "water.bmp", "stars.bmp", "balpha.dds"}) {
    SCOPED_TRACE(name);
    IDirect3DTexture8* t = Load(name, nullptr);
    ASSERT_NE(t, nullptr);
    const platform::d3d8::TextureLevel& l = platform::d3d8::AsTexture(t)->Levels()[0];
    const UINT n = l.width;
    double inside = 0, seamX = 0, seamY = 0;
    for (UINT i = 0; i < n; ++i) {
      // Alpha is forced to 0xFF on both sides so that only colour is compared. The alpha of
      // balpha.dds climbs from top to bottom and would otherwise show as a large step at the
      // vertical wrap.
      seamX += ChannelDistance(Texel(l, n - 1, i) | 0xFF000000u, Texel(l, 0, i) | 0xFF000000u);
      seamY += ChannelDistance(Texel(l, i, n - 1) | 0xFF000000u, Texel(l, i, 0) | 0xFF000000u);
      // Written as x + 1 < n because each step reads column x + 1, which must stay inside the row.
      for (UINT x = 0; x + 1 < n; ++x)
        inside += ChannelDistance(Texel(l, x, i) | 0xFF000000u, Texel(l, x + 1, i) | 0xFF000000u);
    }
    // The sum covers n rows of n - 1 steps. Dividing by n - 1 leaves the average step added up
    // over n rows, the same measure as seamX and seamY.
    inside /= double(n - 1);
    // The added n allows one unit per texel, so nearly flat pictures aren't failed for tiny steps.
    // With n = 256 and an average step of 3, inside is 768 and the limit 1792, or 7 per texel.
    EXPECT_LE(seamX, 2.0 * inside + n);
    EXPECT_LE(seamY, 2.0 * inside + n);
    t->Release();
  }
}

TEST_F(GeneratedPictures, FadeLayerAlphaRisesDownThePicture) {
  IDirect3DTexture8* t = Load("balpha.dds", nullptr);
  ASSERT_NE(t, nullptr);
  const platform::d3d8::TextureLevel& l = platform::d3d8::AsTexture(t)->Levels()[0];
  // The shift leaves only alpha, so this is close to clear in the top row and close to opaque in
  // the bottom one.
  EXPECT_LT(Texel(l, 10, 0) >> 24, 4u);
  EXPECT_GT(Texel(l, 10, l.height - 1) >> 24, 250u);
  EXPECT_LT(Texel(l, 10, 100) >> 24, Texel(l, 10, 150) >> 24);
  t->Release();
}

// The torus through the demo's camera: eye (110, 20, 20) looking at the
// origin, 72-degree projection with aspect 1, 640 x 480 viewport.
struct Projected {
  // x and y are in viewport pixels with y down; w is the clip-space value before the divide, which
  // for this projection is the depth along the view direction.
  float x, y, w;
};

// Vectors are rows, so the point is multiplied by world first and viewProj second. The input w is
// 1, which is why the fourth row of world is added as it is.
Projected Project(const MeshVertex& v, const D3DXMATRIX& world, const D3DXMATRIX& viewProj) {
  float p[4] = {v.x, v.y, v.z, 1};
  float q[4], r[4];
  for (int c = 0; c < 4; ++c) q[c] = p[0] * world(0, c) + p[1] * world(1, c) + p[2] * world(2, c) + world(3, c);
  for (int c = 0; c < 4; ++c)
    r[c] = q[0] * viewProj(0, c) + q[1] * viewProj(1, c) + q[2] * viewProj(2, c) + q[3] * viewProj(3, c);
  // Maps -1..1 to 640 by 480 pixels and flips y: after the divide, (0.5, 0.5) lands at (480, 120).
  return {(r[0] / r[3] + 1) * 320, (1 - r[1] / r[3]) * 240, r[3]};
}

TEST(GeneratedTorus, SuitsTheCameraAndFacesOutwardClockwise) {
  Mesh mesh{};
  ASSERT_TRUE(LoadMeshFile(DataFile("torus.j!").c_str(), &mesh));
  ASSERT_EQ(mesh.partCount, 1u);
  // Refers into the mesh, so it is valid only until FreeMesh at the end of the test.
  const MeshPart& part = mesh.parts[0];
  EXPECT_GE(part.triangleCount, 2000u);
  EXPECT_LE(part.triangleCount, 8000u);
  float uMin = 1e9f, uMax = -1e9f, vMin = 1e9f, vMax = -1e9f;
  for (uint32_t i = 0; i < part.vertexCount; ++i) {
    const MeshVertex& v = part.vertices[i];
    EXPECT_NEAR(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz), 1.0f, 1e-5f);
    uMin = std::min(uMin, v.u), uMax = std::max(uMax, v.u);
    vMin = std::min(vMin, v.v), vMax = std::max(vMax, v.v);
  }
  EXPECT_GE(uMax - uMin, 1.0f);
  EXPECT_GE(vMax - vMin, 0.9f);

  const D3DXVECTOR3 eye(110, 20, 20), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view, proj;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&proj, 1.2566371f, 1.0f, 0.1f, 10000.0f);
  D3DXMATRIX viewProj;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += view(r, k) * proj(k, c);
      // View times projection, in that order, to match the row vectors in Project.
      viewProj(r, c) = s;
    }
  // A few orientations of the spin (yaw -0.2 T, pitch T / 7, roll -0.25 T).
  for (float T : {0.0f, 3.0f, 7.5f, 12.0f, 20.0f}) {
    SCOPED_TRACE(T);
    D3DXMATRIX world;
    D3DXMatrixRotationYawPitchRoll(&world, -0.2f * T, 0.14285715f * T, -0.25f * T);
    std::vector<Projected> screen(part.vertexCount);
    float yMin = 1e9f, yMax = -1e9f, xMin = 1e9f, xMax = -1e9f;
    for (uint32_t i = 0; i < part.vertexCount; ++i) {
      screen[i] = Project(part.vertices[i], world, viewProj);
      // A vertex behind the eye has a negative w, and the divide could still mirror it into the
      // viewport, so depth is checked before the screen bounds mean anything.
      ASSERT_GT(screen[i].w, 0.1f);
      xMin = std::min(xMin, screen[i].x), xMax = std::max(xMax, screen[i].x);
      yMin = std::min(yMin, screen[i].y), yMax = std::max(yMax, screen[i].y);
    }
    // Inside the 640 x 480 view and filling a good part of it.
    EXPECT_GE(xMin, 0.0f);
    EXPECT_LE(xMax, 640.0f);
    EXPECT_GE(yMin, 0.0f);
    EXPECT_LE(yMax, 480.0f);
    // The larger extent must reach at least 192 pixels.
    EXPECT_GE(std::max(xMax - xMin, yMax - yMin), 0.4f * 480);
    // Every triangle clearly facing the camera is clockwise on screen (y down).
    int facing = 0, wrong = 0;
    for (uint32_t t = 0; t < part.triangleCount; ++t) {
      const uint16_t* idx = &part.indices[3 * t];
      const Projected &a = screen[idx[0]], &b = screen[idx[1]], &c = screen[idx[2]];
      // Twice the signed area. With y down, clockwise is positive: (0,0), (10,0), (0,10) gives 10
      // * 10 - 0 * 0 = 100.
      const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
      // Facing test in world space: outward normal against the eye direction.
      float n[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const MeshVertex& v = part.vertices[idx[k]];
        const float p[3] = {v.x, v.y, v.z}, nn[3] = {v.nx, v.ny, v.nz};
        for (int c2 = 0; c2 < 3; ++c2) {
          centre[c2] += (p[0] * world(0, c2) + p[1] * world(1, c2) + p[2] * world(2, c2)) / 3;
          // The world matrix is a pure rotation, so it turns normals correctly as it stands. The
          // sum of three normals isn't unit length, hence the division by nl below.
          n[c2] += nn[0] * world(0, c2) + nn[1] * world(1, c2) + nn[2] * world(2, c2);
        }
      }
      const float toEye[3] = {eye.x - centre[0], eye.y - centre[1], eye.z - centre[2]};
      const float len = std::sqrt(toEye[0] * toEye[0] + toEye[1] * toEye[1] + toEye[2] * toEye[2]);
      const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      const float cosine = (n[0] * toEye[0] + n[1] * toEye[1] + n[2] * toEye[2]) / (len * nl);
      // A cosine above 0.2 means within about 78 degrees of the eye direction. Triangles seen
      // nearly edge-on are left out, as their screen winding can disagree with the averaged vertex
      // normals.
      if (cosine > 0.2f) {
        ++facing;
        // A triangle with no area on screen counts as wrong too.
        wrong += area <= 0;
      }
    }
    // Keeps the winding check from passing merely because hardly any triangle was tested.
    EXPECT_GT(facing, int(part.triangleCount) / 5);
    EXPECT_EQ(wrong, 0);
  }
  FreeMesh(&mesh);
}

// A file that can't be opened yields an empty vector rather than an error.
std::vector<char> Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST(DataGenerator, WritesTheSameBytesOnEveryRun) {
  // The process id keeps simultaneous runs apart, and the removal clears anything left under the
  // same name.
  const fs::path out = fs::temp_directory_path() / ("zorvi-datagen-rerun-" + std::to_string(getpid()));
  fs::remove_all(out);
  const std::string command = std::string(ZORVI_BINARY_DIR) + "/tools/datagen/zorvi-datagen " +
                              out.string() + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> names = {"torus.j!"};
  for (const Picture& p : kPictures) names.push_back(p.name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::vector<char> again = Read(out / name);
    // Without this, a file absent from both folders would compare equal as two empty vectors.
    EXPECT_FALSE(again.empty());
    EXPECT_TRUE(again == Read(fs::path(ZORVI_DATA_DIR) / name));
  }
  fs::remove_all(out);
}

}  // namespace

// The ray-cast tunnel: its ray arithmetic against the worked values at t = 0,
// the shade rules, the mesh it builds from the samples, the device calls it
// issues (recording backend) and two frames on the software device.
//
// With ZORVI_FRAME_DIR set, the software frames are also written there as PNGs.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "assets/texture_table.h"
#include "effects/tunnel.h"
#include "platform/d3d8/device.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3d8/vertex_math.h"
#include "timeline/frame.h"
#include "platform/d3d8/backends.h"

// Every allocation of the program counts, so a test can show that a piece of
// code makes none. (GCC takes malloc inside a replaced operator new for a
// mismatch with the free in the matching delete.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> allocationCount{0};
}
void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The scene time the main sequence hands the tunnel at a music time of ms
// milliseconds: 2.5 (t - 97) for the first tunnel scene.
float FirstTunnelTime(int ms) {
  const float t = float(ms) * 0.001f;
  const float x = t - 97.0f;
  return 2.5f * x;
}
// The late tunnel's first scene time.
constexpr float LateTunnelStart = 3.5f * 111.0f;

// Times across both tunnel scenes and beyond.
std::vector<float> SomeTimes() {
  std::vector<float> times = {0.0f, FirstTunnelTime(100000), LateTunnelStart, -3.25f};
  for (int k = 0; k < 60; ++k) times.push_back(float(k) * 7.3f + 0.123f);
  return times;
}

TEST(TunnelRays, WorkedExampleAtTimeZero) {
  const TunnelPass first = TunnelFirstPass(0.0f);
  const TunnelPass second = TunnelSecondPass(0.0f);
  EXPECT_EQ(first.p, 0.0f);
  EXPECT_NEAR(first.q, 0.6666667, 1e-7);
  EXPECT_NEAR(second.p, 0.15695465, 5e-9);
  // sin(50) x 2/7 with the exact ratio; the rounded float 2/7 would give
  // -0.07496425.
  EXPECT_NEAR(second.q, -0.07496424, 5e-9);

  // The centre ray (0, 0, 256).
  const TunnelRayHit one = TunnelRay(16, 14, first);
  EXPECT_NEAR(one.s, -970.29, 0.005);
  EXPECT_NEAR(one.d, 3737.46, 0.005);
  EXPECT_NEAR(one.T, -44.855, 0.0005);
  EXPECT_NEAR(one.U + 50.0f, 52.920, 0.0005);
  EXPECT_NEAR(one.V + 20.0f, 20.714, 0.0005);

  const TunnelRayHit two = TunnelRay(16, 14, second);
  EXPECT_NEAR(two.d, 1082.69, 0.005);
  EXPECT_NEAR(two.T, -201.018, 0.0005);

  tunnelEffect.SampleRays(0.0f);
  const TunnelSample& centre = tunnelEffect.samples[16][14];
  EXPECT_NEAR(centre.u, 742.206, 0.0005);
  EXPECT_NEAR(centre.v, 72.971, 0.0005);
  // 2 trunc(-201.018 - 44) + 510; the positive root would have lit it fully.
  EXPECT_EQ(centre.shade, 20);
}

TEST(TunnelRays, EveryRayOfAFrameHasFiniteResults) {
  for (float t : SomeTimes())
    for (const TunnelPass& pass : {TunnelFirstPass(t), TunnelSecondPass(t)})
      for (int i = 0; i < TunnelColumns; ++i)
        for (int j = 0; j < TunnelRows; ++j) {
          const TunnelRayHit h = TunnelRay(i, j, pass);
          ASSERT_TRUE(std::isfinite(h.U) && std::isfinite(h.V) && std::isfinite(h.T))
              << "t " << t << " sample " << i << ' ' << j;
          // The smaller root: never in front of the eye along the ray.
          EXPECT_LT(h.s, 0.0f);
        }
}

TEST(TunnelRays, ARayTurnedOntoTheAxisEndsDark) {
  // With no turn at all the centre ray stays on the axis.
  TunnelPass still{};
  still.cosP = still.cosQ = 1.0f;
  still.depthDivisor = 256.0f;
  still.angleScale = 81.48973430235831;
  const TunnelRayHit h = TunnelRay(16, 14, still);
  EXPECT_TRUE(std::isfinite(h.U) && std::isfinite(h.V) && std::isfinite(h.T));
  EXPECT_EQ(TunnelCombineShade(h.T, int32_t(h.T)), 0);
}

TEST(TunnelShade, CombinationIsLimitedWithoutWrapping) {
  struct Case {
    float secondT;
    int32_t firstShade;
    int shade;
  } cases[] = {
      {-201.018478f, -44, 20},          // the worked example
      {0.0f, 0, 255},                    // 510 is limited
      {-127.5f, 0, 255},                 // trunc -127: 256
      {-128.0f, 0, 254},
      {-200.0f, -54, 2},
      {-254.9f, 0, 2},                   // trunc toward zero: -254
      {-255.0f, 0, 0},
      {-1.0e30f, 0, 0},                  // a far sample
      {-3.0e9f, INT32_MIN, 0},           // the sum far beyond the integer range
      {-1.0e9f, -1100000000, 0},         // 2 x -2.1e9 would wrap to positive
      {3.0e38f, INT32_MAX, 255},
      {std::nanf(""), 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TunnelCombineShade(c.secondT, c.firstShade), c.shade)
        << c.secondT << " + " << c.firstShade;
}

TEST(TunnelShade, BorderFade) {
  struct Case {
    int shade, i, j, faded;
  } cases[] = {
      {255, 0, 10, 0},    {255, 31, 10, 0},   {255, 10, 0, 0},   {255, 10, 23, 0},
      {255, 1, 10, 63},   {255, 30, 6, 63},   {255, 2, 17, 127}, {255, 29, 12, 127},
      {255, 3, 8, 170},   {255, 28, 8, 170},  {255, 4, 9, 231},  {255, 27, 9, 231},
      {255, 5, 11, 242},  {255, 26, 11, 242}, {255, 6, 11, 255}, {255, 25, 17, 255},
      {255, 10, 1, 63},   {255, 10, 22, 63},  {255, 10, 2, 127}, {255, 10, 21, 127},
      {255, 10, 3, 170},  {255, 10, 20, 170}, {255, 10, 4, 231}, {255, 10, 19, 231},
      {255, 10, 5, 242},  {255, 10, 18, 242},
      {255, 1, 1, 15},     // 255 / 4 = 63, then 63 / 4
      {255, 3, 3, 113},    // 170, then 170 x 0.6666667 = 113.3
      {33, 4, 10, 29},     // the float 1/1.1 lies just below it: 29.99999
      {0, 16, 12, 0},     {1, 1, 10, 0},      {3, 2, 10, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TunnelBorderFade(c.shade, c.i, c.j), c.faded)
        << c.shade << " at " << c.i << ' ' << c.j;
}

TEST(TunnelFrames, SamplesAndMeshKeepTheirLimits) {
  for (float t : SomeTimes()) {
    const int n = tunnelEffect.Build(t);
    int lit = 0;
    for (int i = 0; i < TunnelColumns; ++i)
      for (int j = 0; j < TunnelRows; ++j) {
        const int shade = tunnelEffect.samples[i][j].shade;
        ASSERT_TRUE(shade >= 0 && shade <= 255) << "t " << t << " sample " << i << ' ' << j;
        if (i == 0 || i == 31 || j == 0 || j == 23) {
          EXPECT_EQ(shade, 0) << "t " << t << " sample " << i << ' ' << j;
        }
        lit += shade != 0;
      }
    int kept = 0;
    for (int i = 0; i < 31; ++i)
      for (int j = 0; j < 23; ++j) {
        const auto& s = tunnelEffect.samples;
        kept += (s[i][j].shade | s[i + 1][j].shade | s[i + 1][j + 1].shade | s[i][j + 1].shade) != 0;
      }
    EXPECT_EQ(n, 6 * kept) << "t " << t;
    EXPECT_LE(n, TunnelEffect::MostVertices);
    EXPECT_GT(lit, 0) << "t " << t;
    for (int k = 0; k < n; ++k) {
      const TunnelVertex& v = tunnelEffect.vertices[k];
      ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
                  std::isfinite(v.u) && std::isfinite(v.v))
          << "t " << t << " vertex " << k;
    }
  }
}

TEST(TunnelFrames, TheSameTimeGivesTheSameArrays) {
  const float t = FirstTunnelTime(100000);
  const int n = tunnelEffect.Build(t);
  std::vector<TunnelVertex> vertices(tunnelEffect.vertices, tunnelEffect.vertices + n);
  std::vector<TunnelSample> samples;
  for (int i = 0; i < TunnelColumns; ++i)
    samples.insert(samples.end(), tunnelEffect.samples[i], tunnelEffect.samples[i] + TunnelRows);

  // Another frame in between: nothing of it may carry over.
  tunnelEffect.Build(LateTunnelStart);
  ASSERT_EQ(tunnelEffect.Build(t), n);
  EXPECT_EQ(std::memcmp(vertices.data(), tunnelEffect.vertices, n * sizeof(TunnelVertex)), 0);
  for (int i = 0; i < TunnelColumns; ++i)
    EXPECT_EQ(std::memcmp(&samples[size_t(i) * TunnelRows], tunnelEffect.samples[i],
                          TunnelRows * sizeof(TunnelSample)),
              0)
        << "column " << i;
}

// A hand-made sample grid: black everywhere except the listed samples, each
// sample's coordinates naming it (u = i, v = j).
void SetSamples(std::initializer_list<std::array<int, 3>> lit) {
  for (int i = 0; i < TunnelColumns; ++i)
    for (int j = 0; j < TunnelRows; ++j) tunnelEffect.samples[i][j] = {float(i), float(j), 0};
  for (const auto& [i, j, shade] : lit) tunnelEffect.samples[i][j].shade = shade;
}

TEST(TunnelMesh, CellsWithFourBlackCornersAreDropped) {
  SetSamples({});
  EXPECT_EQ(tunnelEffect.BuildMesh(0.0f), 0);

  struct Case {
    int i, j, cells;
  } cases[] = {{5, 5, 4}, {0, 0, 1}, {31, 23, 1}, {31, 5, 2}, {12, 0, 2}};
  for (const Case& c : cases) {
    SetSamples({{c.i, c.j, 1}});
    EXPECT_EQ(tunnelEffect.BuildMesh(0.0f), 6 * c.cells) << c.i << ' ' << c.j;
  }
}

TEST(TunnelMesh, CellsKeepBothTrianglesInGridOrder) {
  SetSamples({{5, 5, 200}, {20, 10, 7}});
  ASSERT_EQ(tunnelEffect.BuildMesh(0.0f), 48);

  // The kept cells, i outer and j inner, and the six corners of each.
  const int cells[][2] = {{4, 4}, {4, 5}, {5, 4}, {5, 5}, {19, 9}, {19, 10}, {20, 9}, {20, 10}};
  const int corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
  int k = 0;
  for (const auto& cell : cells)
    for (const auto& corner : corners) {
      const int i = cell[0] + corner[0], j = cell[1] + corner[1];
      const TunnelVertex& v = tunnelEffect.vertices[k++];
      ASSERT_EQ(v.u, float(i)) << "vertex " << k - 1;
      ASSERT_EQ(v.v, float(j)) << "vertex " << k - 1;
      const uint32_t grey = i == 5 && j == 5 ? 200 : i == 20 && j == 10 ? 7 : 0;
      EXPECT_EQ(v.diffuse, grey * 0x010101u) << "vertex " << k - 1;
      // The 10-unit grid, centred and stretched: x from -194.3 to 182.1.
      EXPECT_NEAR(v.x, (10.0 * i - 160.0) / 1.4 * 1.7, 1e-3);
      EXPECT_FLOAT_EQ(v.y, float(10 * j - 120));
    }
}

TEST(TunnelMesh, DepthRipplesAndCoordinatesScroll) {
  SetSamples({{7, 9, 50}});
  for (float t : {0.0f, 3.0f, 41.5f}) {
    ASSERT_EQ(tunnelEffect.BuildMesh(t), 24);
    for (int k = 0; k < 24; ++k) {
      const TunnelVertex& v = tunnelEffect.vertices[k];
      // Which sample: the scroll is the same for every vertex.
      const double u0 = std::round(v.u - t / 2.0), v0 = std::round(v.v + t / 3.0);
      EXPECT_NEAR(v.u, u0 + t / 2.0, 1e-4);
      EXPECT_NEAR(v.v, v0 - t / 3.0, 1e-4);
      const double z = 280 * std::sin(u0) + 280 * std::cos(v0) + 15 * std::sin(double(t)) + 60;
      EXPECT_NEAR(v.z, z, 1e-3) << "t " << t << " vertex " << k;
    }
  }
}

// A front end over a backend that only counts the draws.
class CountingBackend final : public platform::d3d8::Backend {
 public:
  void Clear(std::span<const D3DRECT>, DWORD, D3DCOLOR, float, DWORD) override {}
  void Present() override {}
  void Draw(const platform::d3d8::DeviceState&, const platform::d3d8::DrawCall&) override {
    ++draws;
  }
  bool ReadBackBuffer(std::vector<uint32_t>&, UINT&, UINT&) override { return false; }
  int draws = 0;
};

TEST(TunnelRender, RenderAllocatesNothing) {
  auto owned = std::make_unique<CountingBackend>();
  CountingBackend* backend = owned.get();
  IDirect3DDevice8* device =
      new platform::d3d8::Device(platform::d3d8::BackendConfig{}, std::move(owned));
  demoApp.device = device;
  device->BeginScene();
  const long before = allocationCount.load();
  for (int frame = 0; frame < 300; ++frame) {
    demoApp.time = float(frame) * 1.37f;
    tunnelEffect.Render(frame & 1);
  }
  const long after = allocationCount.load();
  device->EndScene();
  EXPECT_EQ(backend->draws, 300);
  demoApp.device = nullptr;
  device->Release();
  EXPECT_EQ(after - before, 0);
}

// The program's device after start-up, recording every call, with the soft
// rasterizer behind it.
class TunnelOnDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The texture table loads ./data, which lives beside the build.
    ASSERT_EQ(::chdir(ZORVI_BINARY_DIR), 0);
    platform::d3d8::DeviceOptions options;
    options.backend = "soft";
    options.trace = &trace_;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device_), D3D_OK);
    demoApp.device = device_;
    demoApp.InitScene();
  }
  static void TearDownTestSuite() {
    demoApp.device = nullptr;
    device_->Release();
    device_ = nullptr;
  }

  // One frame of the tunnel alone; its calls, without the vertex lines,
  // and the number of vertex lines.
  static std::vector<std::string> Frame(float t, int useWater, int* vertexLines = nullptr) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device_->BeginScene();
    trace_.str("");
    demoApp.time = t;
    EXPECT_EQ(tunnelEffect.Render(useWater), 0);
    std::vector<std::string> lines;
    int vs = 0;
    std::istringstream in(trace_.str());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("v ", 0) == 0)
        ++vs;
      else if (line.rfind("Texture ", 0) != 0)  // a texture's first description
        lines.push_back(line);
    }
    device_->EndScene();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    if (vertexLines) *vertexLines = vs;
    return lines;
  }

  static std::vector<float> Matrix(const std::string& line) {
    std::istringstream in(line);
    std::string call, which;
    in >> call >> which;
    std::vector<float> m(16);
    for (float& f : m) in >> f;
    return m;
  }

  static inline std::stringstream trace_;
  static inline IDirect3DDevice8* device_ = nullptr;
};

TEST_F(TunnelOnDevice, CallsInOrderWithTheChosenTexture) {
  struct Case {
    int useWater;
    TextureSlot slot;
    const char* file;
  } cases[] = {{0, 3, "grid.bmp"}, {1, 17, "water.bmp"}, {-5, 17, "water.bmp"}};
  for (const Case& c : cases) {
    platform::d3d8::Texture* texture = platform::d3d8::AsTexture(textureTable[c.slot]);
    ASSERT_NE(texture, nullptr) << "slot " << c.slot << " did not load";
    ASSERT_NE(texture->Source().find(c.file), std::string::npos) << texture->Source();

    const float t = 2.0f;
    int vertexLines = 0;
    const std::vector<std::string> lines = Frame(t, c.useWater, &vertexLines);
    const int n = tunnelEffect.Build(t);
    ASSERT_GT(n, 0);
    const std::vector<std::string> expected = {
        "SetTexture 0 " + std::to_string(texture->Id()),
        "SetRenderState ALPHABLENDENABLE 0",
        "SetRenderState SRCBLEND 2",
        "SetRenderState DESTBLEND 2",
        "SetTextureStageState 0 COLOROP 4",
        "SetTextureStageState 0 ALPHAOP 1",
        "SetVertexShader 0x142",
        "SetRenderState CULLMODE 1",
        "SetRenderState LIGHTING 0",
        "SetRenderState ALPHABLENDENABLE 0",
        "SetRenderState FILLMODE 3",
        "SetRenderState ZENABLE 1",
        "DrawPrimitiveUP TRIANGLELIST " + std::to_string(n / 3) + " 24",
    };
    ASSERT_EQ(lines.size(), expected.size() + 2) << "useWater " << c.useWater;
    EXPECT_EQ(lines[0].rfind("SetTransform VIEW ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("SetTransform WORLD ", 0), 0u) << lines[1];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
    EXPECT_EQ(vertexLines, n);
  }
}

TEST_F(TunnelOnDevice, CameraAndWorldFollowTheTime) {
  for (float t : {0.0f, 2.0f, FirstTunnelTime(100000), LateTunnelStart}) {
    const std::vector<std::string> lines = Frame(t, 0);
    ASSERT_GE(lines.size(), 2u);
    // The camera at (0, 0, 200) looks at a point that wanders in x and y.
    const double td = t;
    D3DXMATRIX view, world;
    const D3DXVECTOR3 eye(0, 0, 200), up(0, 1, 0);
    const D3DXVECTOR3 at(float(35 * std::sin(td / 2)), float(25 * std::cos(td / 3)), 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixRotationYawPitchRoll(&world, float(std::sin(td / 3) / 7),
                                   float(std::cos(td / 2 + 32) / 3.6), float(td / 5.2 + 5));
    const std::vector<float> gotView = Matrix(lines[0]), gotWorld = Matrix(lines[1]);
    for (int k = 0; k < 16; ++k) {
      const float v = (&view._11)[k], w = (&world._11)[k];
      EXPECT_NEAR(gotView[k], v, 1e-5 * std::max(1.0f, std::fabs(v))) << "t " << t << " view " << k;
      EXPECT_NEAR(gotWorld[k], w, 1e-5) << "t " << t << " world " << k;
    }
  }
}

// The frames of the program's two tunnel scenes on the software device, each
// drawn twice: with its texture, and with the slot empty, which draws the
// grey levels alone.
class TunnelPictures : public TunnelOnDevice {
 protected:
  static std::vector<uint32_t> Picture(float t, int useWater, const std::string& name) {
    Frame(t, useWater);
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    EXPECT_TRUE(platform::d3d8::ReadBackBuffer(device_, pixels, w, h));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    pixels.resize(640 * 480);
    if (const char* dir = std::getenv("ZORVI_FRAME_DIR")) {
      std::vector<uint8_t> rgba(pixels.size() * 4);
      for (size_t k = 0; k < pixels.size(); ++k) {
        rgba[4 * k + 0] = uint8_t(pixels[k] >> 16);
        rgba[4 * k + 1] = uint8_t(pixels[k] >> 8);
        rgba[4 * k + 2] = uint8_t(pixels[k]);
        rgba[4 * k + 3] = 255;
      }
      const std::string path = std::string(dir) + "/" + name + ".png";
      EXPECT_TRUE(stbi_write_png(path.c_str(), 640, 480, 4, rgba.data(), 640 * 4)) << path;
    }
    return pixels;
  }

  static std::vector<uint32_t> GreyPicture(float t, int useWater, const std::string& name) {
    const TextureSlot slot = useWater ? 17 : 3;
    IDirect3DTexture8* kept = textureTable.textures[slot];
    textureTable.textures[slot] = nullptr;
    std::vector<uint32_t> pixels = Picture(t, useWater, name);
    textureTable.textures[slot] = kept;
    return pixels;
  }

  // A vertex on the back buffer: pixel position, depth, and whether it lies
  // in front of the camera.
  struct Projected {
    float x, y, depth;
    bool front;
  };
  static std::vector<Projected> Project(const TunnelVertex* v, int n, const D3DMATRIX& m) {
    std::vector<Projected> out;
    for (int k = 0; k < n; ++k) {
      const float in[4] = {v[k].x, v[k].y, v[k].z, 1.0f};
      float c[4];
      for (int e = 0; e < 4; ++e)
        c[e] = in[0] * m.m[0][e] + in[1] * m.m[1][e] + in[2] * m.m[2][e] + in[3] * m.m[3][e];
      const bool front = c[3] > 1.0f;
      out.push_back({(c[0] / c[3] + 1.0f) * 320.0f, (1.0f - c[1] / c[3]) * 240.0f, c[2] / c[3],
                     front});
    }
    return out;
  }

  // Whether vertex `probe` can be seen: well inside the screen, and no
  // triangle of the list not touching it passes over it (within a pixel and
  // a half) nearer to the camera. Triangles reaching behind the camera count
  // as hiding everything.
  static bool Visible(const std::vector<Projected>& p, int probe) {
    const Projected& q = p[size_t(probe)];
    if (!q.front || !(q.x >= 3 && q.x < 637 && q.y >= 3 && q.y < 477)) return false;
    for (size_t t = 0; t + 2 < p.size(); t += 3) {
      const Projected* c = &p[t];
      if (!c[0].front || !c[1].front || !c[2].front) return false;
      bool touches = false;
      for (int e = 0; e < 3; ++e) touches |= c[e].x == q.x && c[e].y == q.y;
      if (touches) continue;
      const double area = double(c[1].x - c[0].x) * (c[2].y - c[0].y) -
                          double(c[2].x - c[0].x) * (c[1].y - c[0].y);
      if (std::fabs(area) < 1e-6) continue;
      double weight[3];
      bool inside = true;
      for (int e = 0; e < 3; ++e) {
        const Projected &a = c[(e + 1) % 3], &b = c[(e + 2) % 3];
        const double edge = double(b.x - a.x) * (q.y - a.y) - double(b.y - a.y) * (q.x - a.x);
        weight[e] = edge / area;
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        inside &= edge / (area > 0 ? 1 : -1) / length > -1.5;
      }
      if (!inside) continue;
      const double depth = weight[0] * c[0].depth + weight[1] * c[1].depth + weight[2] * c[2].depth;
      if (depth < q.depth - 1e-5) return false;
    }
    return true;
  }
};

int Red(uint32_t p) { return int(p >> 16 & 255); }
int Green(uint32_t p) { return int(p >> 8 & 255); }
int Blue(uint32_t p) { return int(p & 255); }

TEST_F(TunnelPictures, FramesShowTheGreyLevelsOfTheirVertices) {
  struct Case {
    float t;
    int useWater;
    const char* name;
  } cases[] = {{FirstTunnelTime(100000), 0, "tunnel_100s"}, {LateTunnelStart, 1, "tunnel_388.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> grey = GreyPicture(c.t, c.useWater, std::string(c.name) + "_grey");

    // Every vertex with a black or a full grey level that can be seen (the
    // sheet folds over itself): black ones show black (the faded border, the
    // far ends), full ones white.
    D3DMATRIX world, view, projection;
    device_->GetTransform(D3DTS_WORLD, &world);
    device_->GetTransform(D3DTS_VIEW, &view);
    device_->GetTransform(D3DTS_PROJECTION, &projection);
    const D3DMATRIX m = platform::d3d8::Multiply(platform::d3d8::Multiply(world, view), projection);
    const int n = tunnelEffect.Build(c.t);
    const std::vector<Projected> projected = Project(tunnelEffect.vertices, n, m);
    int black = 0, blackShown = 0, full = 0, fullShown = 0;
    for (int k = 0; k < n; ++k) {
      const TunnelVertex& v = tunnelEffect.vertices[k];
      if ((v.diffuse != 0 && v.diffuse != 0xFFFFFF) || !Visible(projected, k)) continue;
      const Projected& q = projected[size_t(k)];
      const int level = Green(grey[size_t(q.y) * 640 + size_t(q.x)]);
      if (v.diffuse == 0) ++black, blackShown += level < 24;

      if (v.diffuse == 0xFFFFFF) ++full, fullShown += level > 200;
    }
    EXPECT_GE(black, 10);
    EXPECT_GE(full, 100);
    EXPECT_GE(blackShown, black * 19 / 20) << blackShown << " of " << black;
    EXPECT_GE(fullShown, full * 19 / 20) << fullShown << " of " << full;

    // Grey levels only; a frame with lit walls and dark regions.
    int lit = 0, dark = 0, coloured = 0;
    for (uint32_t p : grey) {
      coloured += Red(p) != Green(p) || Green(p) != Blue(p);
      lit += Green(p) > 200;
      dark += Green(p) < 8;
    }
    EXPECT_EQ(coloured, 0);
    EXPECT_GT(lit, 640 * 480 / 4);
    EXPECT_GT(dark, 640 * 480 / 20);

    // With the texture: texture times grey, nothing blended, so no pixel is
    // brighter than its grey level, and the black stays black.
    const std::vector<uint32_t> textured = Picture(c.t, c.useWater, c.name);
    int brighter = 0, blackLit = 0;
    long long red = 0, blue = 0;
    for (size_t k = 0; k < grey.size(); ++k) {
      const uint32_t g = grey[k], p = textured[k];
      brighter += Red(p) > Red(g) + 1 || Green(p) > Green(g) + 1 || Blue(p) > Blue(g) + 1;
      blackLit += Green(g) == 0 && (p & 0xFFFFFF) != 0;
      red += Red(p), blue += Blue(p);
    }
    EXPECT_EQ(brighter, 0);
    EXPECT_EQ(blackLit, 0);
    // Both textures are blue-green; neither frame is empty.
    EXPECT_GT(blue * 10, red * 14);
    EXPECT_GT(blue, 640ll * 480 * 40);
  }
}

}  // namespace

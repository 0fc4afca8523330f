// Start-up state, the two presets and the matrices, checked against the
// calls the device receives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "scene/scene.h"
#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "platform/d3d8/device.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3d8/backends.h"

namespace {

// The device trace, which also runs `onFirstCall` when the first device call
// is written: the moment to look at what was done before any call.
class TraceSink : public std::stringbuf {
 public:
  // Runs at most once, just before the first character is stored; while it is empty the sink only
  // records.
  std::function<void()> onFirstCall;

 protected:
  // A stream can deliver text as a block through xsputn or one character at a time through
  // overflow, so both paths check for the first write before passing it on.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    First();
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    First();
    return std::stringbuf::overflow(c);
  }

 private:
  void First() {
    if (!onFirstCall) return;
    // The callback is moved out and the member cleared before the call, so a callback that itself
    // causes trace output does not start again. The explicit nullptr matters because a moved-from
    // std::function has an unspecified value.
    auto f = std::move(onFirstCall);
    onFirstCall = nullptr;
    f();
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Gives each test a fresh headless device and installs it as the global demoApp.device, which the
// code under test draws through. Trace lines show which calls were made and in what order; Stage0
// and Render read back the resulting state, including values no call has set.
class RecordedDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::d3d8::DeviceOptions options;
    options.trace = &trace_;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device_), D3D_OK);
    demoApp.device = device_;
  }
  void TearDown() override {
    // Cleared before the release so that the global never points at a released device.
    demoApp.device = nullptr;
    device_->Release();
  }
  // Returns the lines since the previous Take and empties the sink, so each comparison covers one
  // step only.
  std::vector<std::string> Take() {
    auto lines = Lines(sink_.str());
    sink_.str("");
    return lines;
  }
  DWORD Stage0(D3DTEXTURESTAGESTATETYPE type) {
    DWORD v = 0;
    device_->GetTextureStageState(0, type, &v);
    return v;
  }
  DWORD Render(D3DRENDERSTATETYPE state) {
    DWORD v = 0;
    device_->GetRenderState(state, &v);
    return v;
  }

  // Must stay declared before trace_, which is constructed on its address.
  TraceSink sink_;
  std::ostream trace_{&sink_};
  IDirect3DDevice8* device_ = nullptr;
};

// Factors 5 and 6 are source alpha and inverse source alpha: at alpha 0.25 a pixel is a quarter
// new colour and three quarters old.
const std::vector<std::string> kAlphaPreset = {
    "SetRenderState ALPHABLENDENABLE 1",       "SetRenderState SRCBLEND 5",
    "SetRenderState DESTBLEND 6",              "SetTextureStageState 0 COLOROP 2",
    "SetTextureStageState 0 ALPHAOP 2",        "SetRenderState ALPHAFUNC 5",
    "SetRenderState ALPHAREF 0",
};
// Both factors are ONE here but blending itself is off, so they are stored without affecting
// drawing. ALPHAFUNC and ALPHAREF are absent, which the next test but one relies on.
const std::vector<std::string> kAdditivePreset = {
    "SetRenderState ALPHABLENDENABLE 0", "SetRenderState SRCBLEND 2",
    "SetRenderState DESTBLEND 2",        "SetTextureStageState 0 COLOROP 4",
    "SetTextureStageState 0 ALPHAOP 1",
};

TEST_F(RecordedDevice, PresetsIssueTheirCallsEveryTime) {
  struct Case {
    void (*apply)();
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {[] { renderPresets.SetBlend(true); }, kAlphaPreset},
      {[] { renderPresets.SetBlend(false); }, kAdditivePreset},
      {[] { renderPresets.SetFilter(true); },
       {"SetTextureStageState 0 MINFILTER 3", "SetTextureStageState 0 MAGFILTER 3",
        "SetTextureStageState 0 MIPFILTER 3"}},
      {[] { renderPresets.SetFilter(false); },
       {"SetTextureStageState 0 MINFILTER 1", "SetTextureStageState 0 MAGFILTER 1",
        "SetTextureStageState 0 MIPFILTER 1"}},
  };
  for (const Case& c : cases) {
    // No memory of what the device already holds: twice means twice.
    c.apply();
    EXPECT_EQ(Take(), c.calls);
    c.apply();
    EXPECT_EQ(Take(), c.calls);
  }
}

TEST_F(RecordedDevice, AdditivePresetLeavesTheAlphaComparisonAsTheAlphaPresetSetIt) {
  renderPresets.SetBlend(true);
  renderPresets.SetBlend(false);
  // Direct3D's default comparison is ALWAYS, so reading GREATER shows that the value from the
  // first preset survived the second.
  EXPECT_EQ(Render(D3DRS_ALPHAFUNC), D3DCMP_GREATER);
  EXPECT_EQ(Render(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
  EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
}

TEST_F(RecordedDevice, InitSceneLoadsThenSetsTheFixedStateInOrder) {
  // The program's data lives beside it in the build folder.
  ASSERT_EQ(::chdir(ZORVI_BINARY_DIR), 0);
  // Stays -1 if the callback never runs, which tells that case from a run where no texture was
  // loaded.
  int texturesBefore = -1;
  uint32_t meshPartsBefore = 0;
  // Has to be installed before InitScene; it captures locals by reference and fires while
  // InitScene is running.
  sink_.onFirstCall = [&] {
    texturesBefore = 0;
    for (TextureSlot s = 0; s < TextureSlotCount; ++s) texturesBefore += textureTable[s] != nullptr;
    meshPartsBefore = meshTable.meshes[0].partCount + meshTable.meshes[1].partCount;
  };
  ASSERT_EQ(demoApp.InitScene(), 0);
  EXPECT_EQ(texturesBefore, 20) << "the textures load before the first state call";
  EXPECT_EQ(meshPartsBefore, 2u) << "both meshes load before the first state call";
  std::vector<std::string> lines = Take();
  // Fatal on mismatch, because the code below indexes up to lines[19]. The 20 are 8 fixed states,
  // 5 from the preset, 3 filters, 2 blend factors and 2 transforms.
  ASSERT_EQ(lines.size(), 20u);
  std::vector<std::string> expected = {
      "SetRenderState ZENABLE 1",
      "SetRenderState ZWRITEENABLE 1",
      "SetRenderState DITHERENABLE 1",
      "SetRenderState CULLMODE 3",
      "SetRenderState LIGHTING 0",
      "SetRenderState AMBIENT 4294967295",
      "SetTextureStageState 0 COLORARG1 2",
      "SetTextureStageState 0 COLORARG2 0",
  };
  expected.insert(expected.end(), kAdditivePreset.begin(), kAdditivePreset.end());
  // The last two lines repeat factors the preset has just set; they are still expected, since
  // repeated calls reach the device.
  expected.insert(expected.end(), {"SetTextureStageState 0 MINFILTER 3",
                                   "SetTextureStageState 0 MAGFILTER 3",
                                   "SetTextureStageState 0 MIPFILTER 3",
                                   "SetRenderState SRCBLEND 2", "SetRenderState DESTBLEND 2"});
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 18), expected);
  // rfind with position 0 tests for a prefix. The matrix numbers are compared below with a
  // tolerance instead of as text.
  EXPECT_EQ(lines[18].rfind("SetTransform PROJECTION ", 0), 0u) << lines[18];
  EXPECT_EQ(lines[19].rfind("SetTransform VIEW ", 0), 0u) << lines[19];

  // The left-handed perspective of a 72-degree vertical field of view,
  // aspect 1 (not 4:3), near 0.1 and far 10000, worked out here in double.
  D3DMATRIX projection;
  device_->GetTransform(D3DTS_PROJECTION, &projection);
  const double fovy = 0.4 * M_PI, aspect = 1.0, zn = 0.1, zf = 10000.0;
  // Half the angle is 36 degrees, so yScale is about 1.37638; the depth terms come to about
  // 1.00001 and -0.100001.
  const double yScale = 1.0 / std::tan(fovy / 2.0);
  const double perspective[4][4] = {{yScale / aspect, 0, 0, 0},
                                    {0, yScale, 0, 0},
                                    {0, 0, zf / (zf - zn), 1},
                                    {0, 0, -zn * zf / (zf - zn), 0}};
  // The tolerance is absolute for entries up to 1 and relative above that.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(projection.m[r][c], perspective[r][c], 1e-6 * std::max(1.0, std::fabs(perspective[r][c])))
          << "projection " << r << "," << c;

  // The states the program never sets keep Direct3D's defaults.
  EXPECT_EQ(Render(D3DRS_ZFUNC), D3DCMP_LESSEQUAL);
  EXPECT_EQ(Render(D3DRS_SHADEMODE), D3DSHADE_GOURAUD);
  EXPECT_EQ(Render(D3DRS_FILLMODE), D3DFILL_SOLID);
  EXPECT_EQ(Stage0(D3DTSS_ALPHAARG1), D3DTA_TEXTURE);
  EXPECT_EQ(Stage0(D3DTSS_ADDRESSU), D3DTADDRESS_WRAP);
  EXPECT_EQ(Stage0(D3DTSS_TEXCOORDINDEX), 0u);
  D3DMATRIX world;
  device_->GetTransform(D3DTS_WORLD, &world);
  // A bytewise comparison is strict enough to tell -0.0 from 0.0, which suits a matrix that should
  // be untouched.
  EXPECT_EQ(std::memcmp(&world, &platform::d3d8::IdentityMatrix(), sizeof world), 0);

  // The initial view looks from (100, 0, 0) at the origin: the origin lies
  // 100 units ahead, and +z of the world points to the camera's right.
  D3DMATRIX view;
  device_->GetTransform(D3DTS_VIEW, &view);
  // View depth is x * _13 + _43, that is 100 - x: the origin gets 100 and the eye itself gets 0.
  EXPECT_FLOAT_EQ(view._43, 100.0f);
  EXPECT_FLOAT_EQ(view._31, 1.0f);
  EXPECT_FLOAT_EQ(view._22, 1.0f);
  EXPECT_FLOAT_EQ(view._13, -1.0f);
}

// Published expected values of the three helpers.
TEST(Matrices, ReproduceTheReferenceVectors) {
  auto expectRows = [](const D3DXMATRIX& m, const float (&rows)[4][4], float tol) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], rows[r][c], tol) << r << "," << c;
  };
  D3DXMATRIX m;
  // This up vector is neither unit length nor perpendicular to the line of sight, so the helper
  // must normalise and straighten the axes to match.
  D3DXVECTOR3 eye(8.0f, -5.0f, 5.75f), at(-2.0f, 13.0f, -9.0f), up(1.0f, -3.0f, 7.0f);
  D3DXMatrixLookAtLH(&m, &eye, &at, &up);
  const float lookAt[4][4] = {{-0.82246518f, -0.40948939f, -0.39480308f, 0},
                              {-0.55585691f, 0.43128574f, 0.71064550f, 0},
                              {-0.12072885f, 0.80393475f, -0.58233452f, 0},
                              {4.4946337f, 0.80971903f, 10.060076f, 1}};
  expectRows(m, lookAt, 2e-5f);

  // The negative near plane goes straight through the formula: 8.7 / 11.1 = 0.78378 and 2.4 *
  // 0.78378 = 1.88108.
  D3DXMatrixPerspectiveFovLH(&m, 0.2f, 0.75f, -2.4f, 8.7f);
  const float fov[4][4] = {
      {13.288858f, 0, 0, 0}, {0, 9.9666444f, 0, 0}, {0, 0, 0.78378378f, 1}, {0, 0, 1.8810811f, 0}};
  expectRows(m, fov, 2e-5f);

  const float angle = float(M_PI / 3.0);
  // Yaw 36, pitch 60 and roll about 10.6 degrees all differ, so swapped arguments would show; for
  // instance, the third row's second entry is -sin(pitch) = -0.866.
  D3DXMatrixRotationYawPitchRoll(&m, 3.0f * angle / 5.0f, angle, 3.0f * angle / 17.0f);
  const float ypr[4][4] = {{0.88877726f, 0.091874748f, -0.44903678f, 0},
                           {0.35171318f, 0.49148652f, 0.79670501f, 0},
                           {0.29389259f, -0.86602545f, 0.40450847f, 0},
                           {0, 0, 0, 1}};
  // A tighter tolerance works here because no entry exceeds 1; near 13, as in the perspective
  // case, neighbouring floats are already about 1e-6 apart.
  expectRows(m, ypr, 2e-6f);
}

}  // namespace

// The two-pass torus on a recording device: its calls and state, the shift
// of the scrolled copy and how the two uses hand the copies to each other.
#include <gtest/gtest.h>

#include <cmath>

#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "effects/env_mesh.h"
#include "platform/d3dx/d3dx8.h"
#include "tests/timeline/frame_log.h"

namespace {

using framelog::Frame;

// The same camera serves all draws here. No test compares the view matrix with expected numbers.
const D3DXVECTOR3 kEye(110, 20, 20), kAt(0, 0, 0);

// Drawing rewrites vertices in the shared meshTable, so results depend on the draws before. The
// accumulation test needs both entries to start with the file's coordinates.
class EnvMesh : public framelog::DemoFixture {
 protected:
  // `plain` and `scrolled` are entries of meshTable.meshes: the first pass draws `plain`, the
  // second draws `scrolled` after refilling its coordinates from `plain`.
  static Frame Draw(float T, int plain, int scrolled) {
    return Block([&] { DrawEnvMappedMesh(T, kEye, kAt, plain, scrolled); });
  }
  // This refers to the live table, not a snapshot: a later Draw changes what it shows.
  static const MeshPart& Part(int entry) { return meshTable.meshes[entry].parts[0]; }
  // The mesh file as loaded, before any shift.
  static Mesh FromFile() {
    // The caller owns the result and releases it with FreeMesh.
    Mesh m{};
    EXPECT_TRUE(LoadMeshFile(MeshFileNames[0], &m));
    return m;
  }
};

// At T = 0 all three angles are 0, and the shift (sin 0, cos 0) is (0, 1).
TEST_F(EnvMesh, AtTimeZeroTheWorldIsIdentityAndTheShiftIsStraightUp) {
  const Frame f = Draw(0.0f, 1, 0);
  ASSERT_EQ(f.draws.size(), 2u);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f.draws[0].state.world.m[r][c], r == c ? 1.0f : 0.0f);
  const MeshPart& plain = Part(1);
  const MeshPart& scrolled = Part(0);
  // With no vertices the loop below would pass without checking anything.
  ASSERT_GT(scrolled.vertexCount, 0u);
  for (uint32_t k = 0; k < scrolled.vertexCount; ++k) {
    ASSERT_EQ(scrolled.vertices[k].u, plain.vertices[k].u) << k;
    ASSERT_EQ(scrolled.vertices[k].v, plain.vertices[k].v + 1.0f) << k;
  }
}

TEST_F(EnvMesh, CallsAndStateOfBothPasses) {
  const float T = 12.5f;
  const Frame f = Draw(T, 1, 0);
  // The order of every call, matrices and draws named without their data.
  std::vector<std::string> calls;
  for (const std::string& line : f.calls) {
    // Such a line depends on whether the texture was used before, not on the effect.
    if (line.rfind("Texture ", 0) == 0) continue;  // a texture's first definition
    // Cuts at the second space, so a draw keeps its name and primitive type. A line without a
    // second space stays whole, because find gives npos.
    std::string shown = line.substr(0, line.find(' ', line.find(' ') + 1));
    if (line.rfind("Draw", 0) == 0 || line.rfind("SetTransform", 0) == 0) calls.push_back(shown);
    else calls.push_back(line);
  }
  // The ids are looked up because they are given out at run time; the first pass uses slot 1 of
  // the table, the second slot 0.
  const std::string torus1 =
      "SetTexture 0 " + std::to_string(platform::d3d8::AsTexture(textureTable[1])->Id());
  const std::string torus2 =
      "SetTexture 0 " + std::to_string(platform::d3d8::AsTexture(textureTable[0])->Id());
  // The blend factors are set early, but blending is switched on after the first draw, so that
  // pass covers and the second adds. Coordinate index 65536 is D3DTSS_TCI_CAMERASPACENORMAL: the
  // first pass takes its coordinates from the normals. Both stage states return to 0 before the
  // second draw, which needs the mesh's own scrolled coordinates.
  const std::vector<std::string> expected = {
      "SetTransform VIEW", "SetTransform WORLD", "SetVertexShader 0x152",
      "SetRenderState CULLMODE 3", "SetRenderState ALPHABLENDENABLE 0", "SetRenderState ZENABLE 1",
      "SetRenderState LIGHTING 0", torus1, "SetRenderState ALPHABLENDENABLE 0",
      "SetRenderState SRCBLEND 2", "SetRenderState DESTBLEND 2", "SetTextureStageState 0 COLOROP 4",
      "SetTextureStageState 0 ALPHAOP 1", "SetTextureStageState 0 TEXTURETRANSFORMFLAGS 2",
      "SetTextureStageState 0 TEXCOORDINDEX 65536", "DrawIndexedPrimitiveUP TRIANGLELIST",
      "SetTextureStageState 0 TEXTURETRANSFORMFLAGS 0", "SetTextureStageState 0 TEXCOORDINDEX 0",
      torus2, "SetRenderState ALPHABLENDENABLE 1", "DrawIndexedPrimitiveUP TRIANGLELIST"};
  EXPECT_EQ(calls, expected);

  ASSERT_EQ(f.draws.size(), 2u);
  for (const auto& d : f.draws) {
    EXPECT_EQ(d.state.fvf, 0x152u);
    // Position 12 bytes, normal 12, diffuse 4 and one coordinate pair 8 make 36.
    EXPECT_EQ(d.stride, 36u);
    EXPECT_EQ(d.primitives, Part(1).triangleCount);
    EXPECT_EQ(d.Rs(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
  }
  EXPECT_EQ(f.draws[0].Blend(), "opaque");
  EXPECT_EQ(f.draws[1].Blend(), "additive");

  // At T = 12.5 yaw is -2.5, pitch about 1.786 and roll -3.125. One SetTransform WORLD in the list
  // above serves both draws.
  D3DXMATRIX world;
  D3DXMatrixRotationYawPitchRoll(&world, -0.2f * T, 0.14285715f * T, -0.25f * T);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(f.draws[0].state.world.m[r][c], world.m[r][c]);

  // What it leaves for the rest of the frame.
  DWORD v = 0;
  device_->GetVertexShader(&v);
  EXPECT_EQ(v, 0x152u);
  for (auto [state, value] : {std::pair{D3DRS_ALPHABLENDENABLE, DWORD(TRUE)},
                              {D3DRS_SRCBLEND, DWORD(D3DBLEND_ONE)},
                              {D3DRS_DESTBLEND, DWORD(D3DBLEND_ONE)},
                              {D3DRS_ZENABLE, DWORD(D3DZB_TRUE)},
                              {D3DRS_CULLMODE, DWORD(D3DCULL_CCW)},
                              {D3DRS_LIGHTING, DWORD(FALSE)}}) {
    device_->GetRenderState(state, &v);
    EXPECT_EQ(v, value) << state;
  }
  device_->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 0u);
  IDirect3DBaseTexture8* bound = nullptr;
  device_->GetTexture(0, &bound);
  EXPECT_EQ(bound, textureTable[0]);
  // GetTexture added a reference, which has to be given back.
  if (bound) bound->Release();
}

TEST_F(EnvMesh, TheUsesSwapCopiesAndTheShiftsAccumulate) {
  Mesh file = FromFile();
  ASSERT_EQ(file.partCount, 1u);
  const float a = 20.0f, b = 400.0f;  // an opening moment, then a torus-scene one
  // The order matters: the first call writes entry 0 from entry 1, the second writes entry 1 from
  // the already shifted entry 0.
  const Frame opening = Draw(a, 1, 0);
  const Frame main = Draw(b, 0, 1);
  // The casts round at the same steps as the effect, since the checks below ask for exact
  // equality. For a = 20 the angle is 2 and the shift about (0.909, -0.416); for b = 400 it is 40
  // and about (0.745, -0.667).
  const float sua = float(std::sin(double(float(0.1 * a)))), sva = float(std::cos(double(float(0.1 * a))));
  const float sub = float(std::sin(double(float(0.1 * b)))), svb = float(std::cos(double(float(0.1 * b))));
  const MeshPart& f = file.parts[0];
  for (uint32_t k = 0; k < f.vertexCount; ++k) {
    // Entry 0: the opening's scrolled copy, the main use's plain one.
    ASSERT_EQ(Part(0).vertices[k].u, f.vertices[k].u + sua) << k;
    ASSERT_EQ(Part(0).vertices[k].v, f.vertices[k].v + sva) << k;
    // Entry 1: shifted by the main use on top of entry 0.
    ASSERT_EQ(Part(1).vertices[k].u, (f.vertices[k].u + sua) + sub) << k;
    // The brackets keep the order of the additions; adding the two shifts first could round
    // differently.
    ASSERT_EQ(Part(1).vertices[k].v, (f.vertices[k].v + sva) + svb) << k;
  }
  // Each pass draws the copy its use names, as it is at that moment.
  auto bytes = [](const MeshPart& p) {
    const auto* q = reinterpret_cast<const uint8_t*>(p.vertices);
    return std::vector<uint8_t>(q, q + size_t(p.vertexCount) * sizeof(MeshVertex));
  };
  ASSERT_EQ(main.draws.size(), 2u);
  EXPECT_EQ(main.draws[0].vertices, bytes(Part(0)));
  EXPECT_EQ(main.draws[1].vertices, bytes(Part(1)));
  ASSERT_EQ(opening.draws.size(), 2u);
  // The opening's first draw is not compared, because the main use has since overwritten entry 1.
  EXPECT_EQ(opening.draws[1].vertices, bytes(Part(0)));
  FreeMesh(&file);
}

TEST_F(EnvMesh, AMeshWithoutPartsOrWithAnEmptyPartDrawsNothing) {
  // The reference frame uses the same time as the cases, so whole lines, matrices included, can be
  // compared.
  const Frame normal = Draw(3.0f, 1, 0);
  // One-element arrays give the empty part valid pointers while its counts are 0.
  MeshVertex none[1] = {};
  uint16_t noIndices[1] = {};
  MeshPart emptyPart{none, 0, noIndices, 0};
  // These copies hold just the pointers and counts; the parts themselves stay where they are.
  const Mesh saved[2] = {meshTable.meshes[0], meshTable.meshes[1]};
  struct Case {
    const char* name;
    Mesh mesh;
  } cases[] = {{"no parts", Mesh{nullptr, 0}}, {"an empty first part", Mesh{&emptyPart, 1}}};
  for (const Case& c : cases) {
    meshTable.meshes[0] = meshTable.meshes[1] = c.mesh;
    const Frame f = Draw(3.0f, 1, 0);
    // Restored before any check, so the table does not keep pointers to this test's local arrays.
    meshTable.meshes[0] = saved[0];
    meshTable.meshes[1] = saved[1];
    EXPECT_TRUE(f.draws.empty()) << c.name;
    // The same state calls as a normal frame, so what follows sees the same state.
    std::vector<std::string> withoutDraws;
    for (const std::string& line : normal.calls)
      if (line.rfind("Draw", 0) != 0 && line.rfind("Texture ", 0) != 0) withoutDraws.push_back(line);
    std::vector<std::string> got;
    for (const std::string& line : f.calls)
      if (line.rfind("Texture ", 0) != 0) got.push_back(line);
    EXPECT_EQ(got, withoutDraws) << c.name;
  }
}

}  // namespace

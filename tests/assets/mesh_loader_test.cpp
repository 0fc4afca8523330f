// The mesh file loader on hand-made files: sizes, the texture-coordinate
// flag, empty and trailing data, the two independent entries, and files that
// are missing, cut short or point past their vertices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "assets/mesh_table.h"

namespace {

struct File {
  std::vector<uint8_t> b;
  File& U8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  File& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  File& F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return U16(bits).U16(bits >> 16);
  }
};

// One part of three vertices (vertex k at (k, 10+k, 20+k), normal (0, 0, -1))
// and one triangle; texture coordinates (0.5k, 0.25k) when `flag` is non-zero.
File Triangle(uint8_t flag) {
  File f;
  f.U16(1).U16(3);
  for (int k = 0; k < 3; ++k) f.F32(float(k)).F32(10.0f + k).F32(20.0f + k).F32(0).F32(0).F32(-1);
  f.U8(flag);
  if (flag)
    for (int k = 0; k < 3; ++k) f.F32(0.5f * k).F32(0.25f * k);
  f.U16(1).U16(0).U16(2).U16(1);
  return f;
}

Mesh Parse(const std::vector<uint8_t>& bytes, bool expectOk = true) {
  Mesh m{};
  std::string why;
  EXPECT_EQ(ParseMesh(bytes.data(), bytes.size(), &m, &why), expectOk) << why;
  return m;
}

TEST(MeshLoader, TriangleFilesHaveTheDocumentedSizesAndValues) {
  for (uint8_t flag : {0, 1, 2, 255}) {
    SCOPED_TRACE(int(flag));
    const File f = Triangle(flag);
    EXPECT_EQ(f.b.size(), flag ? 109u : 85u);
    Mesh m = Parse(f.b);
    ASSERT_EQ(m.partCount, 1u);
    const MeshPart& p = m.parts[0];
    ASSERT_EQ(p.vertexCount, 3u);
    ASSERT_EQ(p.triangleCount, 1u);
    EXPECT_EQ(p.indices[0], 0);
    EXPECT_EQ(p.indices[1], 2);
    EXPECT_EQ(p.indices[2], 1);
    for (int k = 0; k < 3; ++k) {
      const MeshVertex& v = p.vertices[k];
      EXPECT_EQ(v.x, float(k));
      EXPECT_EQ(v.y, 10.0f + k);
      EXPECT_EQ(v.z, 20.0f + k);
      EXPECT_EQ(v.nz, -1.0f);
      EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
      EXPECT_EQ(v.u, flag ? 0.5f * k : 0.0f);
      EXPECT_EQ(v.v, flag ? 0.25f * k : 0.0f);
    }
    FreeMesh(&m);
  }
}

TEST(MeshLoader, EmptyMeshesAndTrailingBytes) {
  File empty;
  empty.U16(0).U8(0xAB).U8(0xCD);  // trailing bytes after zero parts
  Mesh m = Parse(empty.b);
  EXPECT_EQ(m.partCount, 0u);
  FreeMesh(&m);

  File trailing = Triangle(1);
  for (int i = 0; i < 37; ++i) trailing.U8(0xEE);
  m = Parse(trailing.b);
  ASSERT_EQ(m.partCount, 1u);
  EXPECT_EQ(m.parts[0].vertices[2].v, 0.5f);
  FreeMesh(&m);

  // Two parts, the second with no vertices and no triangles.
  File two = Triangle(0);
  two.b[0] = 2;
  two.U16(0).U8(0).U16(0);
  m = Parse(two.b);
  ASSERT_EQ(m.partCount, 2u);
  EXPECT_EQ(m.parts[1].vertexCount, 0u);
  EXPECT_EQ(m.parts[1].triangleCount, 0u);
  FreeMesh(&m);
}

TEST(MeshLoader, EveryShortenedFileIsRefused) {
  for (uint8_t flag : {0, 1}) {
    const File f = Triangle(flag);
    for (size_t n = 0; n < f.b.size(); ++n) {
      SCOPED_TRACE(n);
      // A copy of exactly n bytes, so a read past it is caught by the
      // sanitizers as well as by the result.
      std::vector<uint8_t> cut(f.b.begin(), f.b.begin() + n);
      Mesh m = Parse(cut, false);
      EXPECT_EQ(m.partCount, 0u);
      EXPECT_EQ(m.parts, nullptr);
    }
  }
}

TEST(MeshLoader, IndexPastThePartsVerticesRefusesTheMesh) {
  File f = Triangle(0);
  f.b[f.b.size() - 2] = 3;  // last index 3 of 3 vertices
  Mesh m = Parse(f.b, false);
  EXPECT_EQ(m.partCount, 0u);
}

class MeshTableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("zorvi-mesh-table-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen("data/torus.j!", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::filesystem::path old_, dir_;
};

TEST_F(MeshTableFiles, BothEntriesLoadIntoSeparateArrays) {
  Write(Triangle(1).b);
  MeshTable table{};
  table.Load();
  for (const Mesh& m : table.meshes) ASSERT_EQ(m.partCount, 1u);
  MeshPart& a = table.meshes[0].parts[0];
  MeshPart& b = table.meshes[1].parts[0];
  EXPECT_NE(a.vertices, b.vertices);
  EXPECT_NE(a.indices, b.indices);
  EXPECT_EQ(std::memcmp(a.vertices, b.vertices, 3 * sizeof(MeshVertex)), 0);
  a.vertices[1].u = 7.0f;
  a.vertices[1].v = 8.0f;
  EXPECT_EQ(b.vertices[1].u, 0.5f);
  EXPECT_EQ(b.vertices[1].v, 0.25f);
  for (Mesh& m : table.meshes) FreeMesh(&m);
}

// Both entries name one file: a bad one is reported once, a missing one
// not at all (the program's start-up names missing content).
TEST_F(MeshTableFiles, MissingOrShortFilesLeaveNoPartsAndABadFileIsReportedOnce) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    if (present) {
      File f = Triangle(1);
      f.b.resize(60);
      Write(f.b);
    }
    MeshTable table{};
    testing::internal::CaptureStderr();
    table.Load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), present ? 1 : 0) << err;
    if (present) {
      EXPECT_EQ(err.rfind("mesh: ./data/torus.j!: ", 0), 0u) << err;
    }
    for (const Mesh& m : table.meshes) EXPECT_EQ(m.partCount, 0u);
  }
}

}  // namespace

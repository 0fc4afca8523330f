// The mesh file format (".j!"): little-endian, no header, parts one after the
// other:
//
//   u16 part count
//   per part:
//     u16 vertex count
//     vertex count x (f32 x, y, z, nx, ny, nz)
//     u8  texture-coordinate flag (non-zero: a block of vertex count x (f32 u, v) follows)
//     u16 triangle count
//     3 x triangle count x u16 vertex index into this part
//
// Bytes after the last part are ignored. A file that cannot be read, ends
// before its counts say, or has an index past its part's vertices loads as a
// mesh with no parts, with one warning naming the file (none when the file
// does not exist; see platform/report.h).
#include "assets/mesh_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/report.h"

const char* const MeshFileNames[MeshCount] = {"./data/torus.j!", "./data/torus.j!"};

MeshTable meshTable;

namespace {

// Reads little-endian values from a byte range and remembers running past
// its end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Ok() const { return ok_; }
  bool Has(size_t n) const { return ok_ && size_t(end_ - p_) >= n; }

  uint8_t U8() { return Take(1) ? p_[-1] : 0; }
  uint16_t U16() { return Take(2) ? uint16_t(p_[-2] | (p_[-1] << 8)) : 0; }
  float F32() {
    float f = 0.0f;
    if (Take(4)) {
      const uint32_t bits = uint32_t(p_[-4]) | (uint32_t(p_[-3]) << 8) |
                            (uint32_t(p_[-2]) << 16) | (uint32_t(p_[-1]) << 24);
      std::memcpy(&f, &bits, 4);
    }
    return f;
  }

 private:
  bool Take(size_t n) {
    if (!Has(n)) {
      ok_ = false;
      return false;
    }
    p_ += n;
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

}  // namespace

void FreeMesh(Mesh* mesh) {
  for (uint32_t i = 0; i < mesh->partCount; ++i) {
    delete[] mesh->parts[i].vertices;
    delete[] mesh->parts[i].indices;
  }
  delete[] mesh->parts;
  mesh->parts = nullptr;
  mesh->partCount = 0;
}

bool ParseMesh(const uint8_t* data, size_t size, Mesh* mesh, std::string* why) {
  *mesh = Mesh{nullptr, 0};
  Reader in(data, size);
  const uint16_t partCount = in.U16();
  if (!in.Ok()) {
    if (why) *why = "no part count";
    return false;
  }
  // Each part needs at least 5 bytes (two counts and the flag): a count that
  // cannot fit is refused before anything is allocated for it.
  if (!in.Has(size_t(partCount) * 5)) {
    if (why) *why = "file ends before its parts";
    return false;
  }
  Mesh result{new MeshPart[partCount](), 0};
  auto fail = [&](const char* reason) {
    FreeMesh(&result);
    if (why) *why = reason;
    return false;
  };
  for (uint32_t p = 0; p < partCount; ++p) {
    MeshPart& part = result.parts[p];
    const uint16_t vertexCount = in.U16();
    if (!in.Has(size_t(vertexCount) * 24)) return fail("file ends inside a vertex block");
    part.vertices = new MeshVertex[vertexCount]();
    part.vertexCount = vertexCount;
    result.partCount = p + 1;  // so that FreeMesh sees this part
    for (uint32_t v = 0; v < vertexCount; ++v) {
      MeshVertex& mv = part.vertices[v];
      mv.x = in.F32();
      mv.y = in.F32();
      mv.z = in.F32();
      mv.nx = in.F32();
      mv.ny = in.F32();
      mv.nz = in.F32();
      mv.diffuse = 0xFFFFFFFFu;
    }
    const uint8_t hasTexCoords = in.U8();
    if (hasTexCoords) {
      if (!in.Has(size_t(vertexCount) * 8)) return fail("file ends inside a texture-coordinate block");
      for (uint32_t v = 0; v < vertexCount; ++v) {
        part.vertices[v].u = in.F32();
        part.vertices[v].v = in.F32();
      }
    }
    const uint16_t triangleCount = in.U16();
    if (!in.Ok() || !in.Has(size_t(triangleCount) * 6)) return fail("file ends inside an index block");
    part.indices = new uint16_t[size_t(triangleCount) * 3];
    part.triangleCount = triangleCount;
    for (size_t i = 0; i < size_t(triangleCount) * 3; ++i) {
      part.indices[i] = in.U16();
      if (part.indices[i] >= vertexCount) return fail("a vertex index points past its part");
    }
  }
  result.partCount = partCount;
  *mesh = result;
  return true;
}

bool LoadMeshFile(const char* path, Mesh* mesh) {
  *mesh = Mesh{nullptr, 0};
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), std::fclose);
  if (!f) {
    if (!platform::IsMissingFile(errno))
      platform::ReportOnce(std::string("mesh: ") + path + ": cannot open: " + std::strerror(errno) +
                           "; the mesh stays empty");
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  if (std::ferror(f.get())) {
    platform::ReportOnce(std::string("mesh: ") + path + ": read error: " + std::strerror(errno) +
                         "; the mesh stays empty");
    return false;
  }
  std::string why;
  if (!ParseMesh(bytes.data(), bytes.size(), mesh, &why)) {
    platform::ReportOnce(std::string("mesh: ") + path + ": " + why + "; the mesh stays empty");
    return false;
  }
  return true;
}

int MeshTable::Load() {
  // Entry by entry, each file read on its own: the two entries never share
  // memory, even when they name the same file.
  for (int i = 0; i < MeshCount; ++i) {
    FreeMesh(&meshes[i]);
    LoadMeshFile(MeshFileNames[i], &meshes[i]);
  }
  return 0;
}

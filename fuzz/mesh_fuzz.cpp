// Fuzz target: any bytes as a mesh file. A file that parses must hold what
// its counts say and only indices inside its parts.
#include <cstddef>
#include <cstdint>

#include "assets/mesh_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mesh mesh{};
  if (ParseMesh(data, size, &mesh, nullptr)) {
    for (uint32_t p = 0; p < mesh.partCount; ++p) {
      const MeshPart& part = mesh.parts[p];
      for (uint32_t i = 0; i < part.triangleCount * 3; ++i)
        if (part.indices[i] >= part.vertexCount) __builtin_trap();
      for (uint32_t v = 0; v < part.vertexCount; ++v)
        if (part.vertices[v].diffuse != 0xFFFFFFFFu) __builtin_trap();
    }
  } else if (mesh.parts || mesh.partCount) {
    __builtin_trap();
  }
  FreeMesh(&mesh);
  return 0;
}

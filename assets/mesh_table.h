// The mesh file format's in-memory form and the table of loaded meshes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d8/d3d8.h"

// 36 bytes: the vertex format D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1.
struct MeshVertex {
  float x, y, z;
  float nx, ny, nz;
  D3DCOLOR diffuse;
  float u, v;
};
static_assert(sizeof(MeshVertex) == 36);
constexpr DWORD MeshVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct MeshPart {
  MeshVertex* vertices;
  uint32_t vertexCount;
  uint16_t* indices;  // 3 per triangle
  uint32_t triangleCount;
};

struct Mesh {
  MeshPart* parts;
  uint32_t partCount;
};

constexpr int MeshCount = 2;
extern const char* const MeshFileNames[MeshCount];

struct MeshTable {
  Mesh meshes[MeshCount];

  // Loads both entries from their files. Returns 0.
  int Load();
};

extern MeshTable meshTable;

// Helpers behind MeshTable::Load, also used by tests and tools.
// ParseMesh decodes a whole file image; false (with the reason in *why, and
// *mesh left with no parts) when the bytes end before the counts say or an
// index points past its part's vertices. Nothing is read past `size`.
bool ParseMesh(const uint8_t* data, size_t size, Mesh* mesh, std::string* why);
// Reads and parses one file; on failure *mesh has no parts, and one warning
// line names the file unless the file does not exist (platform/report.h).
bool LoadMeshFile(const char* path, Mesh* mesh);
// Frees what ParseMesh allocated and leaves the mesh with no parts.
void FreeMesh(Mesh* mesh);


// File writers of the data generator: bitmaps (8-bit palette, 24-bit,
// 32-bit), DirectDraw surfaces (DXT1, DXT5 through libsquish, A8R8G8B8) and
// the mesh format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/canvas.h"

namespace datagen {

bool WriteBmp24(const std::string& path, const Canvas& c);
// The fourth byte of every pixel is written as 0: the file reads opaque.
bool WriteBmp32NoAlpha(const std::string& path, const Canvas& c);
// One palette index per pixel, rows top down; `palette` holds 256 0x00RRGGBB.
bool WriteBmp8(const std::string& path, int width, int height, const std::vector<uint8_t>& index,
               const std::vector<uint32_t>& palette);

enum class DdsFormat { Dxt1, Dxt5, A8R8G8B8 };
// Level 0 first; more than one level is stored as a mip chain.
bool WriteDds(const std::string& path, const std::vector<Canvas>& levels, DdsFormat format);

struct MeshOut {
  struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
};
// One part, with texture coordinates.
bool WriteMesh(const std::string& path, const MeshOut& mesh);

}  // namespace datagen

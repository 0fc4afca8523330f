/*
 * Builds the torus as an indexed triangle list in two passes. The first fills a grid of vertices,
 * ring step by ring step, with positions, unit normals and texture coordinates. The second splits
 * each grid quad into two triangles and turns each by its own normals, so the winding does not
 * hang on the order in which the grid is walked.
 */
#include "tools/datagen/torus.h"

#include <cmath>
#include <utility>

namespace datagen {

MeshOut MakeTorus() {
  MeshOut mesh;
  const double pi = 3.14159265358979323846;
  // Both loops include the end value: the last row and column repeat the first positions but carry
  // u = 3 and v = 1, so the texture does not run backwards across the seam. 73 x 37 = 2701
  // vertices fit 16-bit indices.
  for (int i = 0; i <= kTorusRingSegments; ++i) {
    const double theta = 2 * pi * i / kTorusRingSegments;
    for (int j = 0; j <= kTorusTubeSegments; ++j) {
      const double phi = 2 * pi * j / kTorusTubeSegments;
      const double ring = kTorusRing + kTorusTube * std::cos(phi);
      MeshOut::Vertex v;
      v.x = float(kTorusTube * std::sin(phi));
      v.y = float(ring * std::cos(theta));
      v.z = float(ring * std::sin(theta));
      v.nx = float(std::sin(phi));
      v.ny = float(std::cos(phi) * std::cos(theta));
      v.nz = float(std::cos(phi) * std::sin(theta));
      v.u = float(3.0 * i / kTorusRingSegments);
      v.v = float(double(j) / kTorusTubeSegments);
      mesh.vertices.push_back(v);
    }
  }
  auto at = [](int i, int j) { return uint16_t(i * (kTorusTubeSegments + 1) + j); };
  auto emit = [&](uint16_t a, uint16_t b, uint16_t c) {
    // Clockwise seen from outside in a left-handed frame means the cross
    // product (b - a) x (c - a) points along the outward normal.
    const auto& A = mesh.vertices[a];
    const auto& B = mesh.vertices[b];
    const auto& C = mesh.vertices[c];
    const double ux = B.x - A.x, uy = B.y - A.y, uz = B.z - A.z;
    const double vx = C.x - A.x, vy = C.y - A.y, vz = C.z - A.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const double nx = A.nx + B.nx + C.nx, ny = A.ny + B.ny + C.ny, nz = A.nz + B.nz + C.nz;
    // Only the sign counts, so neither the cross product nor the summed normal is normalised.
    if (cx * nx + cy * ny + cz * nz < 0) std::swap(b, c);
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
  };
  for (int i = 0; i < kTorusRingSegments; ++i)
    for (int j = 0; j < kTorusTubeSegments; ++j) {
      emit(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      emit(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return mesh;
}

}  // namespace datagen

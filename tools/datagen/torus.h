// The torus mesh of the demo and the twenty pictures.
#pragma once

#include <string>

#include "tools/datagen/writers.h"

namespace datagen {

// Ring radius 34 and tube radius 13 around the x axis: seen from the camera
// at (110, 20, 20) through the 72-degree projection it spans a little over
// half the view. 72 x 36 quads (5184 triangles) in one part; unit normals;
// u runs three times around the ring, v once around the tube; front faces
// wound clockwise seen from outside.
constexpr float kTorusRing = 34.0f;
constexpr float kTorusTube = 13.0f;
constexpr int kTorusRingSegments = 72;
constexpr int kTorusTubeSegments = 36;
MeshOut MakeTorus();

// Writes every picture into `dir`; false if any could not be written.
bool WritePictures(const std::string& dir);

}  // namespace datagen

// Matrix helpers that every backend's vertex stage starts from, kept in one
// place so that all of them work with the same floats: products are formed
// element by element in 32-bit floats, left to right, with no fused
// multiply-add (the build uses -ffp-contract=off).
#pragma once

#include "platform/d3d8/d3d8.h"

namespace platform::d3d8 {

// a * b for row vectors (v * a * b).
inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

// transpose(inverse(wv)): the matrix that takes normals to camera space. The
// inverse is formed in double and rounded once; a singular matrix is used
// unchanged (transposed), as other implementations do.
D3DMATRIX NormalMatrix(const D3DMATRIX& wv);

}  // namespace platform::d3d8

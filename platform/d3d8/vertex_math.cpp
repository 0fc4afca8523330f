// Matrix helpers of the backends' vertex stages (see vertex_math.h).
#include "platform/d3d8/vertex_math.h"

#include <cmath>
#include <utility>

namespace platform::d3d8 {

// Inverts the matrix by Gauss-Jordan elimination with partial pivoting on a double-precision
// tableau of wv beside the identity, then reads the right half out transposed as floats.
D3DMATRIX NormalMatrix(const D3DMATRIX& wv) {
  double a[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a[i][j] = wv.m[i][j];
      a[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  bool singular = false;
  for (int c = 0; c < 4 && !singular; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (std::fabs(a[p][c]) < 1e-30) {
      singular = true;
      break;
    }
    if (p != c)
      for (int j = 0; j < 8; ++j) std::swap(a[p][j], a[c][j]);
    double inv = 1.0 / a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      double f = a[r][c];
      if (f != 0.0)
        for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  D3DMATRIX n;
  // Swapping the indices in a[j][i + 4] does the transposition during the copy. The singular case
  // reads wv instead, because a is then only partly reduced.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) n.m[i][j] = singular ? wv.m[j][i] : float(a[j][i + 4]);
  return n;
}

}  // namespace platform::d3d8

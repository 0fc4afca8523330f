// The ray-cast tunnel.
//
// Every frame casts a fixed grid of 32 x 24 view rays, (10i - 160, 10j - 140,
// 256) for i = 0..31 and j = 0..23, from an eye on the axis of a cylinder of
// radius 600. Two passes turn the ray bundle by two angles each that follow the
// scene time t, take the smaller root of each ray's hit on the wall (it lies
// behind the eye for rays that point forward) and turn it into a coordinate
// along the tunnel (from the depth), one around it (from the hit angle) and a
// grey level (darker with depth). The two passes' results are added, the grey
// level limited to 0..255 and faded out over the outer five rows and columns.
//
// The samples are the corners of a mesh on a 10-unit grid (sample (i, j) at
// x = 10i, y = 10j). Cells whose four corners are black are dropped; the rest
// are bent in depth by a sine pattern of their texture coordinates, their
// coordinates scroll with t, and the list is drawn through a moving camera and
// a turning world, texture times grey, blending off, depth test on.
//
// Arithmetic contract. Every sum, product, quotient and square root is a
// 32-bit float operation, rounded before the next one. Constants given as
// single-precision values are floats (0.2f, 0.05882353f, ...); the long ones
// (0.4545454446934474, the reciprocal of the float 2.2, and its kin) are kept
// as those double values, the product rounded to float. Sine, cosine and arc
// tangent are evaluated in double precision on the float argument and the
// result rounded to float: that is the true value of the function rounded
// once, independent of the C library's float variants (glibc's sinf and
// atan2f differ from it by an ulp for about 1% and 16% of arguments). Float
// to integer conversions truncate toward zero; values outside the 32-bit
// range saturate at its limits instead of being undefined.
//
// The effect keeps no state between calls: the same t and texture choice
// always give the same samples, vertices and device calls. Nothing is
// allocated per frame; the arrays are members of the one global object.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct TunnelVertex {
  float x, y, z;     // untransformed: the world and view transforms apply
  D3DCOLOR diffuse;  // grey g as g * 0x010101, alpha byte 0
  float u, v;        // stage 0 coordinates; the device wraps them
};
static_assert(sizeof(TunnelVertex) == 24);

constexpr DWORD TunnelVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(TunnelVertexFormat == 0x142);

struct TunnelSample {
  float u;        // along the tunnel
  float v;        // around the tunnel
  int32_t shade;  // grey level; 0..255 once both passes have run
};

// The sample grid: i follows the mesh's x axis, j its y axis.
constexpr int TunnelColumns = 32;
constexpr int TunnelRows = 24;

// One pass's turn of the ray bundle for a frame: the angles p (mixes the
// ray's b part and its depth) and q (mixes its a part and its depth), their
// sines and cosines, and the pass's scales of the depth (N) and the hit
// angle (K).
struct TunnelPass {
  float p, q;
  float sinP, cosP, sinQ, cosQ;
  float depthDivisor;
  double angleScale;
};
TunnelPass TunnelFirstPass(float t);
TunnelPass TunnelSecondPass(float t);

// One ray of one pass: the wall distance s along the unit ray (the smaller
// root), the depth value d, the hit angle w, and the sample's contributions
// U (along), V (around) and T (grey).
//
// A ray turned exactly onto the axis (both off-axis components 0) never meets
// the wall, and the root would be 0 / 0. It is given s = 0, d = 0 and w = 0
// instead, so U = 0, V = 0 and T = -264.7: finite coordinates and the dark
// far end of the tunnel, which the other pass lifts above black only with a
// T of its own above about 10 (a ray of that pass turned backwards).
struct TunnelRayHit {
  float s, d, w;
  float U, V, T;
};
TunnelRayHit TunnelRay(int i, int j, const TunnelPass& pass);

// The combined grey level of a sample from the second pass's T and the first
// pass's shade: 2 trunc(T + shade) + 510 with the sum in float, limited to
// 0..255 (a hugely negative sum ends at 0; nothing wraps).
int TunnelCombineShade(float secondT, int32_t firstShade);

// The border fade of a shade in 0..255 at sample (i, j): the factor for i,
// then the factor for j, by the distance e from the nearer end of the range:
// e = 0 black, 1 divided by 4, 2 divided by 2, 3/4/5 times the floats 2/3,
// 1/1.1, 1/1.05 truncated, 6 and more unchanged.
int TunnelBorderFade(int shade, int i, int j);

struct TunnelEffect {
  static constexpr int MaxVertices = 4608;   // 32 x 24 cells of 6
  static constexpr int MostVertices = 4278;  // what a frame can use: 31 x 23 x 6

  TunnelVertex vertices[MaxVertices];
  // [i][j]; a frame writes and reads i < 32 and j < 24 only.
  TunnelSample samples[TunnelColumns + 1][TunnelRows + 1];

  // Both ray passes over every sample for scene time t.
  void SampleRays(float t);
  // The triangle list from the current samples, warped and scrolled for t;
  // returns the vertex count n (a multiple of 6).
  int BuildMesh(float t);
  // SampleRays then BuildMesh.
  int Build(float t);
  // Draws one frame for the scene time in demoApp.time with the water texture
  // (useWater nonzero) or the grid. Leaves its transforms, texture, vertex format
  // and render states in force. Returns 0.
  int Render(int useWater);
};

extern TunnelEffect tunnelEffect;

// Quads given directly in screen pixels of the 640 x 480 back buffer: the
// building block of every picture layer.
//
// A quad is four ScreenVertex corners in the order top left, top right,
// bottom left, bottom right, drawn as a two-triangle strip. For a rectangle
// with x0 < x1 and y0 < y1 both triangles are clockwise on screen and pass
// D3DCULL_CCW; a quad whose left and right (or top and bottom) corners have
// swapped turns counter-clockwise and is culled whole.
//
// Blend modes the sequences use, built from the presets:
//   opaque:   SetBlend(false)                          texture x colour replaces
//   additive: SetBlend(false), ALPHABLENDENABLE TRUE   texture x colour is added
//   alpha:    SetBlend(true)                           texture blended by its alpha
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

// 28 bytes, vertex format D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr DWORD ScreenVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Level g (its low 8 bits) as a grey vertex colour with alpha 0: g x 0x010101.
constexpr D3DCOLOR Grey(int g) {
  const uint32_t b = uint32_t(g) & 0xFFu;
  return (b << 16) | (b << 8) | b;
}

// A signed level limited to 0..255.
constexpr int ClampLevel(int n) { return n < 0 ? 0 : (n > 255 ? 255 : n); }

// Truncation of a float toward zero into a 32-bit level. Values beyond the
// 32-bit range (which the conversion leaves undefined) saturate, so a
// wildly out-of-range level still clamps to 0 or 255.
int TruncLevel(double value);

// The axis-aligned quad (x0, y0)-(x1, y1) with texture rectangle
// (uL, vT)-(uR, vB), z = 1, rhw = 1 and the four corner colours in corner
// order.
void SetScreenQuad(ScreenVertex quad[4], float x0, float y0, float x1, float y1, D3DCOLOR topLeft,
                   D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight, float uL = 0.0f,
                   float vT = 0.0f, float uR = 1.0f, float vB = 1.0f);

// Draws the four corners as a triangle strip from the caller's storage. Sets
// no state: the vertex format, texture, blend and depth state in force are
// the caller's.
void DrawScreenQuad(const ScreenVertex quad[4]);

// The fixed-function pipeline as shader variants: what a draw's vertex format,
// texture-coordinate generation, stage-0 colour and alpha operations, alpha
// test and shading depend on is one ProgramKey; each key gets its own pair of
// generated GLSL shaders, with everything else in uniforms.
//
// The shaders reproduce the reference device's rules:
//  - positions: row vectors against the WORLD*VIEW*PROJECTION product the CPU
//    forms with the reference device's own code; pixel centres at integers
//    (half a pixel is added for GL); the screen position of every vertex
//    inside the clip volume computed in the reference device's order and
//    snapped to 1/256 pixel, so that GL rasterizes the very positions the
//    reference device covers; depth 0..1 (GL's clip control when present,
//    else z remapped to -w..w; the viewport's own depth range is always
//    0..1, the front end offering no way to change it);
//  - texture coordinates: the vertex's own, or camera-space normal, position
//    or reflection vector, through the texture matrix with (u, v, 1, 0) as
//    the reference device extends two coordinates;
//  - stage 0 in floats 0..1: DISABLE, and operations that read a texture the
//    stage does not have, pass the diffuse colour through; ALPHAOP DISABLE
//    keeps the diffuse alpha.
// Uniforms (D3D matrices uploaded untransposed, so GLSL column k is D3D row
// k): u_wvp, u_wv, u_normal, u_texm; u_vp (the Direct3D viewport: X, Y,
// width, height in back-buffer pixels); u_gl (GL's viewport, the same
// rectangle with a wide margin, so that GL clips nothing a guard band would
// keep: a vertex on the right or bottom edge of the screen lies half a pixel
// outside the viewport in GL's terms); u_raw (x_gl = u_raw.x x + u_raw.y w,
// y_gl = -u_raw.z y + u_raw.w w: clip coordinates for GL's viewport);
// u_offset (half a target pixel plus the fill bias, in back-buffer pixels:
// Direct3D's pixel centre at X lies at GL's X + 0.5 of the target, which is
// X * scale + 0.5 when rendering scaled); u_snap (256, or 0 when rendering
// scaled); u_factor (TEXTUREFACTOR, 0..1); u_alphaRef (0..255); u_bias
// (OpenGL ES only: MIPMAPLODBIAS, which desktop GL takes in the sampler).
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d8/backend.h"

namespace platform::d3d8::gl {

enum class Source : uint8_t { kDiffuse, kTexture, kFactor, kZero };
struct StageArg {
  Source source = Source::kDiffuse;
  bool complement = false;
  bool alphaReplicate = false;
};
enum class StageOp : uint8_t {
  kCurrent,  // the diffuse colour (stage 0's CURRENT)
  kArg1,
  kArg2,
  kModulate,
  kModulate2x,
  kModulate4x,
  kAdd,
  kAddSigned,
  kAddSigned2x,
  kSubtract,
};
enum class Texgen : uint8_t { kNone, kNormal, kPosition, kReflection };

struct ProgramKey {
  bool pretransformed = false;
  bool flat = false;                // SHADEMODE FLAT: the first vertex's colour
  Texgen texgen = Texgen::kNone;
  bool normalize = false;           // NORMALIZENORMALS with a vertex normal
  bool zeroTexcoords = false;       // the coordinate set read is not in the vertex
  bool transformTexcoords = false;  // TEXTURETRANSFORMFLAGS COUNT1..4
  bool textured = false;            // a texture is bound and stage 0 reads it
  StageOp colorOp = StageOp::kModulate, alphaOp = StageOp::kArg1;
  StageArg colorArg1, colorArg2, alphaArg1, alphaArg2;
  uint8_t alphaFunc = 0;  // D3DCMP_* when the alpha test is on, else 0

  uint64_t Bits() const;
};

// The key of a draw with `state` and vertices of `layout` (a valid format).
ProgramKey KeyFor(const DeviceState& state, const VertexLayout& layout);

// GLSL 3.30 core, or GLSL ES 3.00 when `es` (for OpenGL ES 3.0 and WebGL2:
// precision given, vertex colours arriving as B, G, R, A, the bias added
// in the fragment shader).
std::string VertexShader(const ProgramKey& key, bool clipControl, bool es);
std::string FragmentShader(const ProgramKey& key, bool es);

}  // namespace platform::d3d8::gl

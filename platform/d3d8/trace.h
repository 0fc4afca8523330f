// The text form of device calls, written by the recording backend and read
// by the replay tool (tools/replay). One call per line; vertex and index data
// follow their draw line. Numbers: decimal, or hex with 0x; floats as written
// by "%.9g", so they read back bit for bit. Lines starting with '#' and blank
// lines are ignored.
//
//   Texture <id> <width> <height> <levels> <format> [file <path> | raw <path>]
//       A texture the following lines refer to as <id>. With "file" its
//       texels come from an image file (any format the D3DX layer reads);
//       with "raw" from a file of width*height RGBA8 bytes (level 0, the
//       other levels box-filtered); without either it is opaque black.
//   Texture <id> <width> <height> <levels> <format> inline
//       The same with the texels in the trace: for every level, top level
//       first, one "x <0xAARRGGBB> ..." line per row of that level. The
//       recorder writes this form for textures that did not come from a file,
//       and for all textures when asked to (TraceTextures in backend.h).
//   TextureData <id> <level>
//       New texels for one level of a texture defined earlier (it was
//       locked and changed): one "x" line per row, as above.
//   SetRenderState <NAME> <value>          e.g. SetRenderState CULLMODE 3
//   SetTextureStageState <stage> <NAME> <value>
//   SetTexture <stage> <id>|null
//   SetTransform WORLD|VIEW|PROJECTION|TEXTURE<n> <16 floats, row by row>
//   SetVertexShader <fvf>                  e.g. SetVertexShader 0x144
//   Clear <flags> <color> <z> <stencil>    whole viewport
//   Clear <flags> <color> <z> <stencil> rect <x1> <y1> <x2> <y2> [rect ...]
//   BeginScene | EndScene | Present
//   DrawPrimitiveUP <TRIANGLELIST|TRIANGLESTRIP|TRIANGLEFAN> <primitives> <stride>
//   DrawIndexedPrimitiveUP <type> <minIndex> <numVertices> <primitives> <INDEX16|INDEX32> <stride>
//       followed, for an indexed draw, by "i <index> <index> ..." (any
//       number of such lines) and then, for both, one "v" line per vertex:
//       v <position: 3 floats, or 4 with XYZRHW> [n <3 floats>] [d <0xAARRGGBB>]
//         [s <0xAARRGGBB>] [t <u> <v>]
//       An indexed draw lists vertices 0 .. minIndex+numVertices-1. Fields
//       of the vertex format that a "v" line leaves out are zero (colours
//       opaque white).
//
// Names are the Direct3D names without their prefix (ZENABLE for
// D3DRS_ZENABLE, COLOROP for D3DTSS_COLOROP); a number is accepted wherever
// a name is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/d3d8/d3d8.h"

namespace platform::d3d8::trace {

// Name for a state number, or the number in decimal when it has none.
std::string RenderStateName(D3DRENDERSTATETYPE state);
std::string StageStateName(D3DTEXTURESTAGESTATETYPE type);
std::string TransformName(D3DTRANSFORMSTATETYPE state);
std::string PrimitiveName(D3DPRIMITIVETYPE type);

std::optional<uint32_t> ParseRenderState(std::string_view text);
std::optional<uint32_t> ParseStageState(std::string_view text);
std::optional<uint32_t> ParseTransform(std::string_view text);
std::optional<uint32_t> ParsePrimitive(std::string_view text);
// Decimal or 0x-prefixed hex, whole string.
std::optional<uint32_t> ParseNumber(std::string_view text);

std::string FormatFloat(float f);
std::string FormatHex(uint32_t value);

}  // namespace platform::d3d8::trace

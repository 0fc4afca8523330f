/*
 * Turns Direct3D 8 enum values and numbers into the words of a trace line, and such words back
 * into values. Names come from constant tables searched in both directions, except for transforms,
 * which are matched by hand. A value without a name is written as a decimal number, and the
 * parsers fall back to ParseNumber, so it still survives the round trip. Parsers report unreadable
 * text as nullopt and leave the response to their caller.
 */
#include "platform/d3d8/trace.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace platform::d3d8::trace {
namespace {

struct Named {
  uint32_t value;
  const char* name;
};

// One table serves writing and parsing, so a new row takes effect in both. Values and names must
// each stay unique, because the first match wins.
constexpr Named kRenderStates[] = {
    {D3DRS_ZENABLE, "ZENABLE"},
    {D3DRS_FILLMODE, "FILLMODE"},
    {D3DRS_SHADEMODE, "SHADEMODE"},
    {D3DRS_LINEPATTERN, "LINEPATTERN"},
    {D3DRS_ZWRITEENABLE, "ZWRITEENABLE"},
    {D3DRS_ALPHATESTENABLE, "ALPHATESTENABLE"},
    {D3DRS_LASTPIXEL, "LASTPIXEL"},
    {D3DRS_SRCBLEND, "SRCBLEND"},
    {D3DRS_DESTBLEND, "DESTBLEND"},
    {D3DRS_CULLMODE, "CULLMODE"},
    {D3DRS_ZFUNC, "ZFUNC"},
    {D3DRS_ALPHAREF, "ALPHAREF"},
    {D3DRS_ALPHAFUNC, "ALPHAFUNC"},
    {D3DRS_DITHERENABLE, "DITHERENABLE"},
    {D3DRS_ALPHABLENDENABLE, "ALPHABLENDENABLE"},
    {D3DRS_FOGENABLE, "FOGENABLE"},
    {D3DRS_SPECULARENABLE, "SPECULARENABLE"},
    {D3DRS_FOGCOLOR, "FOGCOLOR"},
    {D3DRS_FOGTABLEMODE, "FOGTABLEMODE"},
    {D3DRS_STENCILENABLE, "STENCILENABLE"},
    {D3DRS_TEXTUREFACTOR, "TEXTUREFACTOR"},
    {D3DRS_CLIPPING, "CLIPPING"},
    {D3DRS_LIGHTING, "LIGHTING"},
    {D3DRS_AMBIENT, "AMBIENT"},
    {D3DRS_FOGVERTEXMODE, "FOGVERTEXMODE"},
    {D3DRS_COLORVERTEX, "COLORVERTEX"},
    {D3DRS_LOCALVIEWER, "LOCALVIEWER"},
    {D3DRS_NORMALIZENORMALS, "NORMALIZENORMALS"},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DIFFUSEMATERIALSOURCE"},
    {D3DRS_COLORWRITEENABLE, "COLORWRITEENABLE"},
    {D3DRS_BLENDOP, "BLENDOP"},
};

constexpr Named kStageStates[] = {
    {D3DTSS_COLOROP, "COLOROP"},
    {D3DTSS_COLORARG1, "COLORARG1"},
    {D3DTSS_COLORARG2, "COLORARG2"},
    {D3DTSS_ALPHAOP, "ALPHAOP"},
    {D3DTSS_ALPHAARG1, "ALPHAARG1"},
    {D3DTSS_ALPHAARG2, "ALPHAARG2"},
    {D3DTSS_TEXCOORDINDEX, "TEXCOORDINDEX"},
    {D3DTSS_ADDRESSU, "ADDRESSU"},
    {D3DTSS_ADDRESSV, "ADDRESSV"},
    {D3DTSS_BORDERCOLOR, "BORDERCOLOR"},
    {D3DTSS_MAGFILTER, "MAGFILTER"},
    {D3DTSS_MINFILTER, "MINFILTER"},
    {D3DTSS_MIPFILTER, "MIPFILTER"},
    {D3DTSS_MIPMAPLODBIAS, "MIPMAPLODBIAS"},
    {D3DTSS_MAXMIPLEVEL, "MAXMIPLEVEL"},
    {D3DTSS_MAXANISOTROPY, "MAXANISOTROPY"},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TEXTURETRANSFORMFLAGS"},
    {D3DTSS_ADDRESSW, "ADDRESSW"},
    {D3DTSS_COLORARG0, "COLORARG0"},
    {D3DTSS_ALPHAARG0, "ALPHAARG0"},
    {D3DTSS_RESULTARG, "RESULTARG"},
};

constexpr Named kPrimitives[] = {
    {D3DPT_POINTLIST, "POINTLIST"},       {D3DPT_LINELIST, "LINELIST"},
    {D3DPT_LINESTRIP, "LINESTRIP"},       {D3DPT_TRIANGLELIST, "TRIANGLELIST"},
    {D3DPT_TRIANGLESTRIP, "TRIANGLESTRIP"}, {D3DPT_TRIANGLEFAN, "TRIANGLEFAN"},
};

// N is deduced from the array, so the tables need no end marker.
template <size_t N>
std::string NameIn(const Named (&table)[N], uint32_t value) {
  for (const Named& n : table)
    if (n.value == value) return n.name;
  return std::to_string(value);
}

// Names match exactly, case included. Text that matches none may still be a number, decimal or 0x.
template <size_t N>
std::optional<uint32_t> ParseIn(const Named (&table)[N], std::string_view text) {
  for (const Named& n : table)
    if (text == n.name) return n.value;
  return ParseNumber(text);
}

}  // namespace

std::string RenderStateName(D3DRENDERSTATETYPE state) { return NameIn(kRenderStates, state); }
std::string StageStateName(D3DTEXTURESTAGESTATETYPE type) { return NameIn(kStageStates, type); }
std::string PrimitiveName(D3DPRIMITIVETYPE type) { return NameIn(kPrimitives, type); }

std::string TransformName(D3DTRANSFORMSTATETYPE state) {
  if (state == D3DTS_WORLD) return "WORLD";
  if (state == D3DTS_VIEW) return "VIEW";
  if (state == D3DTS_PROJECTION) return "PROJECTION";
  // The texture transforms are consecutive from D3DTS_TEXTURE0, which is 16, so state 18 becomes
  // TEXTURE2.
  if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
    return "TEXTURE" + std::to_string(state - D3DTS_TEXTURE0);
  return std::to_string(state);
}

std::optional<uint32_t> ParseRenderState(std::string_view text) {
  return ParseIn(kRenderStates, text);
}
std::optional<uint32_t> ParseStageState(std::string_view text) {
  return ParseIn(kStageStates, text);
}
std::optional<uint32_t> ParsePrimitive(std::string_view text) { return ParseIn(kPrimitives, text); }

std::optional<uint32_t> ParseTransform(std::string_view text) {
  if (text == "WORLD") return D3DTS_WORLD;
  if (text == "VIEW") return D3DTS_VIEW;
  if (text == "PROJECTION") return D3DTS_PROJECTION;
  // The length test admits a single digit only. TEXTURE8 and TEXTURE10 fall through to
  // ParseNumber, which refuses them.
  if (text.size() == 8 && text.substr(0, 7) == "TEXTURE" && text[7] >= '0' && text[7] <= '7')
    return D3DTS_TEXTURE0 + uint32_t(text[7] - '0');
  return ParseNumber(text);
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
  int base = 10;
  // A bare "0x" is too short to count as a prefix; it is read as decimal and refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used up: "12ab" stops at the a and fails. Signs, spaces and values
  // above 4294967295 fail too.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string FormatFloat(float f) {
  char buf[32];
  // Nine significant digits are enough to bring back the same finite float: 0.1f is written as
  // 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", double(f));
  return buf;
}

std::string FormatHex(uint32_t value) {
  char buf[16];
  // Padded to eight digits, so 255 becomes 0x000000FF, a form ParseNumber accepts.
  std::snprintf(buf, sizeof buf, "0x%08X", value);
  return buf;
}

}  // namespace platform::d3d8::trace

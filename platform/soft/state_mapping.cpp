// How the device's state becomes a draw's DrawRecord (see state_mapping.h).
#include "platform/soft/state_mapping.h"

#include <algorithm>
#include <cmath>

namespace platform::d3d8::soft {

namespace {

Filter MapFilter(DWORD f) {
  // ANISOTROPIC takes the bilinear filter for each of its samples (and with
  // MAXANISOTROPY 1 is just that); the cubic filters fall back to linear.
  return f >= D3DTEXF_LINEAR ? kLinear : kPoint;
}

// The most samples of the anisotropic filter: MAXANISOTROPY when the MIN
// filter is ANISOTROPIC, at least 1 and at most 16; 1 (off) otherwise. A
// MAG filter of ANISOTROPIC alone magnifies bilinearly.
int MapAniso(DWORD minFilter, DWORD maxAnisotropy) {
  if (minFilter != D3DTEXF_ANISOTROPIC) return 1;
  return int(std::clamp<DWORD>(maxAnisotropy, 1, 16));
}

MipMode MapMip(DWORD f) {
  // 3 (ANISOTROPIC) is not a defined mip filter. Independent implementations
  // clamp it to LINEAR, i.e. trilinear filtering between the two nearest
  // levels, and so does this device; so do the values above it.
  if (f == D3DTEXF_NONE) return kMipNone;
  if (f == D3DTEXF_POINT) return kMipPoint;
  return kMipLinear;
}

Address MapAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR:
    case D3DTADDRESS_MIRRORONCE: return kMirror;
    // No border colour: BORDER clamps to the edge texels.
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER: return kClamp;
    default: return kWrap;
  }
}

Arg MapArg(DWORD a) {
  Arg r;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
    case D3DTA_CURRENT: r.source = kArgDiffuse; break;  // CURRENT is DIFFUSE on stage 0
    case D3DTA_TEXTURE: r.source = kArgTexture; break;
    case D3DTA_TFACTOR: r.source = kArgFactor; break;
    default: r.source = kArgZero; break;  // no specular, no temporary register
  }
  r.complement = (a & D3DTA_COMPLEMENT) != 0;
  r.alphaReplicate = (a & D3DTA_ALPHAREPLICATE) != 0;
  return r;
}

Op MapOp(DWORD op) {
  switch (op) {
    case D3DTOP_SELECTARG1: return kOpArg1;
    case D3DTOP_SELECTARG2: return kOpArg2;
    case D3DTOP_MODULATE: return kOpModulate;
    case D3DTOP_MODULATE2X: return kOpModulate2x;
    case D3DTOP_MODULATE4X: return kOpModulate4x;
    case D3DTOP_ADD: return kOpAdd;
    case D3DTOP_ADDSIGNED: return kOpAddSigned;
    case 9: return kOpAddSigned2x;  // D3DTOP_ADDSIGNED2X
    case 10: return kOpSubtract;    // D3DTOP_SUBTRACT
    default: return kOpCurrent;     // DISABLE, and operations this device does not offer
  }
}

bool Reads(Op op, const Arg& a1, const Arg& a2, ArgSource s) {
  switch (op) {
    case kOpCurrent: return false;
    case kOpArg1: return a1.source == s;
    case kOpArg2: return a2.source == s;
    default: return a1.source == s || a2.source == s;
  }
}

}  // namespace

DrawRecord MakeRecord(const DeviceState& s, bool depthBuffer, TextureCache& textures) {
  const DWORD* rs = s.renderState;
  const DWORD* ts = s.stageState[0];
  DrawRecord d;
  Texture* tex = s.texture[0];

  DWORD colorOp = ts[D3DTSS_COLOROP], alphaOp = ts[D3DTSS_ALPHAOP];
  d.colorArg1 = MapArg(ts[D3DTSS_COLORARG1]);
  d.colorArg2 = MapArg(ts[D3DTSS_COLORARG2]);
  d.alphaArg1 = MapArg(ts[D3DTSS_ALPHAARG1]);
  d.alphaArg2 = MapArg(ts[D3DTSS_ALPHAARG2]);
  if (colorOp == D3DTOP_DISABLE) {
    // A disabled stage 0 ends the cascade: the diffuse colour and alpha.
    d.colorOp = d.alphaOp = kOpCurrent;
  } else {
    d.colorOp = MapOp(colorOp);
    // ALPHAOP DISABLE while colour is on leaves the diffuse alpha.
    d.alphaOp = alphaOp == D3DTOP_DISABLE ? kOpCurrent : MapOp(alphaOp);
  }
  // An operation that reads a texture on a stage without one passes the
  // diffuse value through instead (colour and alpha separately).
  if (!tex) {
    if (Reads(d.colorOp, d.colorArg1, d.colorArg2, kArgTexture)) d.colorOp = kOpCurrent;
    if (Reads(d.alphaOp, d.alphaArg1, d.alphaArg2, kArgTexture)) d.alphaOp = kOpCurrent;
  }
  const bool usesTex = Reads(d.colorOp, d.colorArg1, d.colorArg2, kArgTexture) ||
                       Reads(d.alphaOp, d.alphaArg1, d.alphaArg2, kArgTexture);
  const D3DCOLOR f = rs[D3DRS_TEXTUREFACTOR];
  d.factor[0] = float((f >> 16) & 255);
  d.factor[1] = float((f >> 8) & 255);
  d.factor[2] = float(f & 255);
  d.factor[3] = float(f >> 24);

  const TexCache* cache = usesTex && tex ? textures.Get(*tex) : nullptr;
  d.tex = cache;
  if (cache) {
    d.mag = MapFilter(ts[D3DTSS_MAGFILTER]);
    d.min = MapFilter(ts[D3DTSS_MINFILTER]);
    d.mip = MapMip(ts[D3DTSS_MIPFILTER]);
    d.addrU = MapAddress(ts[D3DTSS_ADDRESSU]);
    d.addrV = MapAddress(ts[D3DTSS_ADDRESSV]);
    d.baseLevel = int(std::min<DWORD>(ts[D3DTSS_MAXMIPLEVEL], DWORD(cache->levels - 1)));
    float bias = StateFloat(ts[D3DTSS_MIPMAPLODBIAS]);
    d.lodBias = std::isfinite(bias) ? bias : 0.0f;
    d.aniso = MapAniso(ts[D3DTSS_MINFILTER], ts[D3DTSS_MAXANISOTROPY]);
    const bool chain = cache->levels - d.baseLevel > 1 && d.mip != kMipNone;
    d.needLod = chain || d.mag != d.min || d.aniso > 1;
  }

  const bool depth = depthBuffer && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  d.zTest = depth;
  d.zFunc = uint8_t(std::clamp<DWORD>(rs[D3DRS_ZFUNC], 1, 8));
  d.zWrite = depth && rs[D3DRS_ZWRITEENABLE] != FALSE;
  d.alphaTest = rs[D3DRS_ALPHATESTENABLE] != FALSE;
  d.alphaFunc = uint8_t(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8));
  d.alphaRef = int(rs[D3DRS_ALPHAREF] & 0xFF);
  d.blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
  d.srcBlend = uint8_t(std::min<DWORD>(rs[D3DRS_SRCBLEND], 255));
  d.dstBlend = uint8_t(std::min<DWORD>(rs[D3DRS_DESTBLEND], 255));
  DWORD op = rs[D3DRS_BLENDOP];
  d.blendOp = uint8_t(op >= 1 && op <= 5 ? op : DWORD(kBlendAdd));
  // COLORWRITEENABLE bits: red 1, green 2, blue 4; alpha is not stored.
  const DWORD cw = rs[D3DRS_COLORWRITEENABLE];
  d.writeMask = 0xFF000000u | ((cw & 1) ? 0x00FF0000u : 0) | ((cw & 2) ? 0x0000FF00u : 0) |
                ((cw & 4) ? 0x000000FFu : 0);
  // DITHERENABLE has no effect: with 8 bits per channel in the X8R8G8B8 back
  // buffer there is nothing to dither to. FILLMODE POINT and WIREFRAME are
  // drawn solid. Fog and specular are not offered.
  return d;
}

}  // namespace platform::d3d8::soft

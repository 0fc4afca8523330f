// The gl backend's textures, uploaded from the levels the front end holds
// and replaced when they change, and its samplers, one for each set of
// stage-0 filter, address and level-of-detail states.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_backend.h"

namespace platform::d3d8::gl {
namespace {

GLenum Wrap(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR:
    case D3DTADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
    // No border colour: BORDER clamps to the edge texels, as on the
    // reference device.
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

}  // namespace

float LodBias(const DWORD* ts) {
  const float bias = StateFloat(ts[D3DTSS_MIPMAPLODBIAS]);
  return std::isfinite(bias) ? bias : 0;
}

void GlBackend::Upload(Tex& e, const Texture& t, int first, int last) {
  glBindTexture(GL_TEXTURE_2D, e.id);
  const auto& levels = t.Levels();
  for (int i = first; i <= last; ++i) {
    const TextureLevel& l = levels[size_t(i)];
    if (!es_) {
      glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, GLsizei(l.width), GLsizei(l.height), 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, l.texels.data());
      continue;
    }
    // OpenGL ES takes R, G, B, A bytes, and WebGL2 has no swizzle to make
    // X8R8G8B8 texels read alpha 1: both done here.
    const bool opaque = t.Format() == D3DFMT_X8R8G8B8;
    texels_.resize(l.texels.size() * 4);
    uint8_t* b = texels_.data();
    for (uint32_t p : l.texels) {
      *b++ = uint8_t(p >> 16), *b++ = uint8_t(p >> 8), *b++ = uint8_t(p);
      *b++ = opaque ? 255 : uint8_t(p >> 24);
    }
    glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, GLsizei(l.width), GLsizei(l.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels_.data());
  }
  e.version = t.Version();
}

GlBackend::Tex& GlBackend::TextureFor(Texture& t) {
  Tex& e = textures_[t.Id()];
  if (e.version == t.Version()) {
    glBindTexture(GL_TEXTURE_2D, e.id);
    return e;
  }
  if (!e.id) {
    glGenTextures(1, &e.id);
    glBindTexture(GL_TEXTURE_2D, e.id);
    // As many levels as the reference device keeps.
    e.levels = int(std::min<size_t>(t.Levels().size(), 16));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, e.levels - 1);
    // X8R8G8B8 texels read alpha 1 (on OpenGL ES from the upload).
    if (!es_)
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, t.Format() == D3DFMT_X8R8G8B8 ? GL_ONE : GL_ALPHA);
  }
  Upload(e, t, 0, e.levels - 1);
  return e;
}

void GlBackend::TextureUpdated(Texture& t, UINT level) {
  auto it = textures_.find(t.Id());
  // One level changed since the upload: replace just that one. Otherwise
  // the next draw that needs the texture uploads it whole.
  if (it == textures_.end() || it->second.version + 1 != t.Version() || int(level) >= it->second.levels) return;
  context_->MakeCurrent();
  Upload(it->second, t, int(level), int(level));
}

GLuint GlBackend::SamplerFor(const DWORD* ts) {
  // MAG and MIN: POINT, or linear for LINEAR and above (ANISOTROPIC with
  // anisotropy 1 is linear); MIP: NONE, POINT, or linear for LINEAR and the
  // undefined values above it (3 included), as on the reference device.
  const bool magLinear = ts[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR;
  const bool minLinear = ts[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR;
  const DWORD mip = std::min<DWORD>(ts[D3DTSS_MIPFILTER], D3DTEXF_LINEAR);
  const float bias = LodBias(ts);
  DWORD biasBits;
  std::memcpy(&biasBits, &bias, 4);
  // Anisotropy through the extension when an anisotropic filter is asked for.
  float anisotropy = 0;
  if (maxAnisotropy_ > 0 && (ts[D3DTSS_MAGFILTER] == D3DTEXF_ANISOTROPIC || ts[D3DTSS_MINFILTER] == D3DTEXF_ANISOTROPIC))
    anisotropy = std::clamp(float(ts[D3DTSS_MAXANISOTROPY]), 1.0f, maxAnisotropy_);
  const uint64_t key = uint64_t(magLinear) | uint64_t(minLinear) << 1 | uint64_t(mip) << 2 |
                       uint64_t(ts[D3DTSS_ADDRESSU] & 7) << 4 | uint64_t(ts[D3DTSS_ADDRESSV] & 7) << 7 |
                       uint64_t(std::min(anisotropy, 255.0f)) << 10 | uint64_t(biasBits) << 32;
  auto [it, fresh] = samplers_.try_emplace(key, 0);
  if (!fresh) return it->second;
  GLuint s = 0;
  glGenSamplers(1, &s);
  static const GLenum kMin[2][3] = {{GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                                    {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GLint(kMin[minLinear][mip]));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GLint(Wrap(ts[D3DTSS_ADDRESSU])));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GLint(Wrap(ts[D3DTSS_ADDRESSV])));
  // OpenGL ES has no sampler bias: its fragment shader adds u_bias.
  if (!es_) glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, bias);
  if (anisotropy > 0) glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
  it->second = s;
  return s;
}

}  // namespace platform::d3d8::gl

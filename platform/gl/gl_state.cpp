// The gl backend's pipeline state for a draw: where the viewport goes in
// the target, culling, depth, blending, colour writes, the bound texture
// and sampler, and the program's uniforms.
#include <algorithm>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_backend.h"
#include "platform/d3d8/vertex_math.h"

namespace platform::d3d8::gl {
namespace {

// Direct3D blend factor (D3DBLEND_*) as GL's, for the source or destination.
// The back buffer's alpha reads 1.
GLenum BlendFactor(DWORD f, bool dest) {
  switch (f) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_ONE;
    case D3DBLEND_INVDESTALPHA: return GL_ZERO;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_ZERO;  // min(As, 1 - Ad), Ad = 1
    case D3DBLEND_BOTHSRCALPHA: return dest ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    case D3DBLEND_BOTHINVSRCALPHA: return dest ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    default: return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

}  // namespace

GlBackend::Placement GlBackend::PlacementOf(const D3DVIEWPORT8& vp) const {
  Placement at;
  GLint* s = at.scissor;
  TargetRect(vp.X, vp.Y, double(vp.X) + vp.Width, double(vp.Y) + vp.Height, s);
  // The margin: as wide as GL's largest viewport allows, up to 2048 pixels.
  const GLint margin = std::max(0, std::min(2048, (std::min(maxViewport_[0], maxViewport_[1]) - std::max(s[2], s[3])) / 2));
  GLint* v = at.viewport;
  v[0] = s[0] - margin, v[1] = s[1] - margin, v[2] = s[2] + 2 * margin, v[3] = s[3] + 2 * margin;
  const double gx = v[0] / scaleX_, gy = v[1] / scaleY_, gw = v[2] / scaleX_, gh = v[3] / scaleY_;
  at.gl[0] = float(gx), at.gl[1] = float(gy), at.gl[2] = float(gw), at.gl[3] = float(gh);
  at.raw[0] = float(vp.Width / gw);
  at.raw[1] = float((vp.X - gx + vp.Width * 0.5 + (0.5 + biasX_) / scaleX_) * 2.0 / gw - 1.0);
  at.raw[2] = float(vp.Height / gh);
  at.raw[3] = float((vp.Y - gy + vp.Height * 0.5 + (0.5 + biasY_) / scaleY_) * 2.0 / gh - 1.0);
  at.offset[0] = float((0.5 + biasX_) / scaleX_);
  at.offset[1] = float((0.5 + biasY_) / scaleY_);
  return at;
}

void GlBackend::SetPipeline(const DeviceState& s, const ProgramKey& key, const Placement& at) {
  const DWORD* rs = s.renderState;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(at.viewport[0], at.viewport[1], at.viewport[2], at.viewport[3]);
  // Nothing outside the Direct3D viewport is drawn.
  glEnable(GL_SCISSOR_TEST);
  glScissor(at.scissor[0], at.scissor[1], at.scissor[2], at.scissor[3]);

  // Clockwise on the Direct3D screen is counter-clockwise in GL's window
  // coordinates (same numbers, y taken as up): GL_CCW faces are Direct3D's
  // front faces.
  const DWORD cull = rs[D3DRS_CULLMODE];
  if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
  } else {
    glDisable(GL_CULL_FACE);
  }

  if (config_.depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_NEVER + std::clamp<DWORD>(rs[D3DRS_ZFUNC], 1, 8) - 1);
    glDepthMask(rs[D3DRS_ZWRITEENABLE] != FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);  // neither tests nor writes
  }

  if (rs[D3DRS_ALPHABLENDENABLE] != FALSE) {
    glEnable(GL_BLEND);
    DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
    // BOTH* source factors set the destination factor too.
    if (src == D3DBLEND_BOTHSRCALPHA || src == D3DBLEND_BOTHINVSRCALPHA) dst = src;
    glBlendFunc(BlendFactor(src, false), BlendFactor(dst, true));
    glBlendEquation(BlendEquation(rs[D3DRS_BLENDOP]));
  } else {
    glDisable(GL_BLEND);
  }
  // COLORWRITEENABLE bits: red 1, green 2, blue 4; alpha is not stored.
  const DWORD cw = rs[D3DRS_COLORWRITEENABLE];
  glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, GL_FALSE);

  if (key.textured) {
    Tex& t = TextureFor(*s.texture[0]);
    const int base = int(std::min<DWORD>(s.stageState[0][D3DTSS_MAXMIPLEVEL], DWORD(t.levels - 1)));
    if (base != t.baseLevel) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base);
      t.baseLevel = base;
    }
    glBindSampler(0, SamplerFor(s.stageState[0]));
  } else {
    glBindTexture(GL_TEXTURE_2D, dummy_);
    glBindSampler(0, 0);
  }
}

void GlBackend::SetUniforms(const Program& p, const DeviceState& s, const ProgramKey& key, const Placement& at) {
  const D3DVIEWPORT8& vp = s.viewport;
  glUniform4f(p.vp, float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height));
  glUniform4fv(p.gl, 1, at.gl);
  glUniform4fv(p.raw, 1, at.raw);
  glUniform2fv(p.offset, 1, at.offset);
  // Snapped to the reference device's 1/256 pixel only when the target is
  // the back buffer itself.
  glUniform1f(p.snap, scaleX_ == 1 && scaleY_ == 1 ? 256.0f : 0.0f);
  const D3DCOLOR f = s.renderState[D3DRS_TEXTUREFACTOR];
  glUniform4f(p.factor, float((f >> 16) & 255) / 255, float((f >> 8) & 255) / 255, float(f & 255) / 255,
              float(f >> 24) / 255);
  glUniform1f(p.alphaRef, float(s.renderState[D3DRS_ALPHAREF] & 0xFF));
  if (es_ && key.textured) glUniform1f(p.bias, LodBias(s.stageState[0]));
  if (key.pretransformed) return;
  // The products the reference device forms, with its code.
  const D3DMATRIX wv = Multiply(s.world, s.view);
  const D3DMATRIX wvp = Multiply(wv, s.projection);
  glUniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp._11);
  if (key.texgen == Texgen::kPosition || key.texgen == Texgen::kReflection)
    glUniformMatrix4fv(p.wv, 1, GL_FALSE, &wv._11);
  if (key.texgen == Texgen::kNormal || key.texgen == Texgen::kReflection) {
    const D3DMATRIX nm = NormalMatrix(wv);
    glUniformMatrix4fv(p.normal, 1, GL_FALSE, &nm._11);
  }
  if (key.transformTexcoords) glUniformMatrix4fv(p.texm, 1, GL_FALSE, &s.textureMatrix[0]._11);
}

}  // namespace platform::d3d8::gl

// The gl backend's class, shared by the files that define it (platform/gl
// only; the rest of the program makes it through CreateGlBackend,
// backend.h). How it works is told in gl_backend.cpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"
#include "platform/gl/gl_programs.h"

namespace platform::d3d8::gl {

// The stage-0 level-of-detail bias (MIPMAPLODBIAS; 0 when not finite).
float LodBias(const DWORD* ts);

class GlBackend final : public Backend {
 public:
  GlBackend(const BackendConfig& config, std::unique_ptr<gl::Context> context)
      : config_(config), context_(std::move(context)) {}
  ~GlBackend() override {
    context_->MakeCurrent();
    for (auto& [key, p] : programs_) glDeleteProgram(p.id);
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t.id);
    for (auto& [key, s] : samplers_) glDeleteSamplers(1, &s);
    glDeleteTextures(1, &dummy_);
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ebo_);
    glDeleteVertexArrays(1, &vao_);
    DeleteTarget();
  }

  bool Init(std::string* why);

  void Clear(std::span<const D3DRECT> rects, DWORD flags, D3DCOLOR color, float z, DWORD) override;
  void Present() override;
  void Draw(const DeviceState& state, const DrawCall& call) override;
  bool ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) override;
  void TextureUpdated(Texture& t, UINT level) override;
  std::string Renderer() const override { return renderer_; }

 private:
  struct Program {
    GLuint id = 0;
    GLint wvp, wv, normal, texm, vp, gl, raw, offset, snap, factor, alphaRef;
    GLint bias;  // u_bias (OpenGL ES only)
  };
  // Where a viewport goes in GL (see gl_programs.h).
  struct Placement {
    GLint viewport[4], scissor[4];  // target pixels
    float gl[4], raw[4], offset[2];  // u_gl, u_raw, u_offset
  };
  struct Tex {
    GLuint id = 0;
    uint64_t version = ~uint64_t(0);
    int levels = 0;
    int baseLevel = 0;
  };

  bool MakeTarget(int width, int height);
  void DeleteTarget();
  const Program* ProgramFor(const ProgramKey& key);
  Tex& TextureFor(Texture& t);
  void Upload(Tex& e, const Texture& t, int first, int last);
  GLuint SamplerFor(const DWORD* ts);
  Placement PlacementOf(const D3DVIEWPORT8& vp) const;
  void SetPipeline(const DeviceState& s, const ProgramKey& key, const Placement& at);
  void SetUniforms(const Program& p, const DeviceState& s, const ProgramKey& key, const Placement& at);
  void Submit(const DrawCall& call, const VertexLayout& layout, bool flat);
  void DrawOnEs(const DrawCall& call, GLenum mode, UINT count, UINT first, bool flat);
  // A rectangle of the target as 0xAARRGGBB pixels, GL's rows in order.
  void ReadTarget(GLint x, GLint y, GLsizei width, GLsizei height, uint32_t* pixels);
  void ClearDepth(float z) {
    if (es_) glClearDepthf(z);
    else glClearDepth(z);
  }
  bool FillRuleHolds();
  // A back-buffer rectangle in target pixels.
  void TargetRect(double x0, double y0, double x1, double y1, GLint* r) const {
    r[0] = GLint(std::lround(x0 * scaleX_));
    r[1] = GLint(std::lround(y0 * scaleY_));
    r[2] = GLint(std::lround(x1 * scaleX_)) - r[0];
    r[3] = GLint(std::lround(y1 * scaleY_)) - r[1];
  }

  BackendConfig config_;
  std::unique_ptr<gl::Context> context_;
  std::string renderer_;
  // OpenGL ES 3.0 (what WebGL2 offers) rather than desktop OpenGL: texels
  // and pixels as R, G, B, A bytes, vertex colours swapped in the shader,
  // the level-of-detail bias in the shader, depth remapped in the shader,
  // indices rebased and flat triangles reordered on the processor.
  bool es_ = false;
  bool clipControl_ = false;
  float maxAnisotropy_ = 0;  // 0: no anisotropic filtering
  GLint maxViewport_[2] = {0, 0};
  float biasX_ = 0, biasY_ = 0;

  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  int targetW_ = 0, targetH_ = 0;
  double scaleX_ = 1, scaleY_ = 1;  // target pixels per back-buffer pixel

  GLuint vao_ = 0, vbo_ = 0, ebo_ = 0, dummy_ = 0;
  std::unordered_map<uint64_t, Program> programs_;
  std::unordered_map<uint32_t, Tex> textures_;
  std::unordered_map<uint64_t, GLuint> samplers_;
  std::vector<uint32_t> indices_;  // indices made on the processor
  std::vector<uint8_t> texels_;    // a level as R, G, B, A bytes (ES)
};

}  // namespace platform::d3d8::gl

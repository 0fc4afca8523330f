// The OpenGL 3.3 core backend: the reference device's rules on a GL context
// (gl_context.h), with the fixed-function state as shader variants
// (gl_programs.h).
//
// The back buffer is a framebuffer object: RGBA8 colour whose alpha is kept
// at 1 (the back buffer is X8R8G8B8, so destination alpha reads 1), and a
// 16-bit depth renderbuffer. Row r of the Direct3D picture is stored in GL
// row r (top down): GL's window y equals Direct3D's screen y, a clockwise
// triangle on the Direct3D screen is counter-clockwise for GL, and
// presenting flips the picture upright. Textures are uploaded from the
// levels the front end holds (the D3DX layer's decoded texels), every level.
//
// Coverage: the vertex shader hands GL the reference device's own snapped
// screen positions, and at start-up a probe checks that GL's tie rule then
// gives Direct3D's top-left rule on edges through pixel centres; when it
// does not, the first small bias (in pixels, towards the top left) that
// makes it do so is used, as independent implementations do.
//
// Presenting: the back buffer stretched over the window's drawable (nearest
// when the sizes match, bilinear otherwise); or, with
// BackendConfig::windowResolution, the frame rendered at the drawable's own
// size in the first place (positions scaled from the back buffer's size,
// the fill rule then GL's own) and copied 1:1.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/gl/gl_context.h"
#include "platform/gl/gl_programs.h"
#include "platform/soft/vertex_math.h"

namespace zd3d {
namespace {

using gl::ProgramKey;
using gl::Texgen;

float ToFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

GLuint Compile(GLenum type, const std::string& source, std::string* log) {
  GLuint s = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    *log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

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
  std::vector<uint32_t> fanIndices_;
};

bool GlBackend::Init(std::string* why) {
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
    *why = std::string("the context is OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) +
           ", not 3.3 or later";
    return false;
  }
  renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // Depth 0..1 as Direct3D has it, where GL can be told so (core in 4.5).
  // ZORVI_GL_CLIP_CONTROL=0 takes the path of drivers without it.
  const char* clip = std::getenv("ZORVI_GL_CLIP_CONTROL");
  clipControl_ = (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control")) &&
                 !(clip && std::strcmp(clip, "0") == 0);
  if (clipControl_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);

  // 8-bit channels: nothing to dither to, and the reference device does not.
  glDisable(GL_DITHER);
  glDisable(GL_MULTISAMPLE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DEPTH_CLAMP);  // geometry beyond the far plane is clipped
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glDepthRange(0.0, 1.0);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  // The sampler never reads an incomplete texture, even where a draw samples none.
  glGenTextures(1, &dummy_);
  glBindTexture(GL_TEXTURE_2D, dummy_);
  const uint32_t white = 0xFFFFFFFFu;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

  // The probe below needs 16 x 8 pixels, drawn 1:1.
  const int width = int(config_.width), height = int(config_.height);
  if (!MakeTarget(std::max(width, 16), std::max(height, 8))) {
    *why = "the framebuffer (RGBA8 colour, 16-bit depth) is not complete";
    return false;
  }
  scaleX_ = scaleY_ = 1;
  // Wine's list of biases, in pixels; the first that gives the top-left rule.
  bool found = false;
  for (float bias : {0.0f, -1.0f / 2048, -1.0f / 1024, -1.0f / 512, -1.0f / 256, -1.0f / 128}) {
    biasX_ = biasY_ = bias;
    if ((found = FillRuleHolds())) break;
  }
  if (!found) {
    biasX_ = biasY_ = -1.0f / 128;
    std::fprintf(stderr, "gl device: no bias gives the top-left fill rule on %s; edges through pixel "
                 "centres may differ from the reference device\n", renderer_.c_str());
  }
  if ((targetW_ != width || targetH_ != height) && !MakeTarget(width, height)) {
    *why = "the framebuffer (RGBA8 colour, 16-bit depth) is not complete";
    return false;
  }
  if (config_.window && config_.windowResolution) {
    int w = 0, h = 0;
    context_->DrawableSize(&w, &h);
    if (w > 0 && h > 0 && !MakeTarget(w, h)) {
      *why = "the framebuffer at the window's size is not complete";
      return false;
    }
  }
  if (GLenum e = glGetError(); e != GL_NO_ERROR) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "OpenGL error 0x%x while setting up", e);
    *why = buf;
    return false;
  }
  return true;
}

bool GlBackend::MakeTarget(int width, int height) {
  DeleteTarget();
  targetW_ = width, targetH_ = height;
  scaleX_ = double(width) / config_.width;
  scaleY_ = double(height) / config_.height;
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glGenRenderbuffers(1, &color_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  if (config_.depth) {
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // Opaque black, depth 1; alpha stays 1 from here on (never written).
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | (config_.depth ? GL_DEPTH_BUFFER_BIT : 0));
  return true;
}

void GlBackend::DeleteTarget() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteRenderbuffers(1, &color_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
  fbo_ = color_ = depth_ = 0;
}

// The tie-breaking map of four triangles meeting at pixel centres (8x8,
// pixel (x, y) sampled at integer (x, y)), and the 15/10 split of a 5x5
// square's diagonal, drawn through the backend's own path.
bool GlBackend::FillRuleHolds() {
  DeviceState s = DeviceState::Defaults(UINT(targetW_), UINT(targetH_), config_.depth);
  s.renderState[D3DRS_CULLMODE] = D3DCULL_NONE;
  s.renderState[D3DRS_ZENABLE] = D3DZB_FALSE;
  s.renderState[D3DRS_ALPHABLENDENABLE] = TRUE;
  s.renderState[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  s.renderState[D3DRS_DESTBLEND] = D3DBLEND_ONE;
  s.fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
  struct V {
    float x, y, z, rhw;
    uint32_t c;
  };
  const uint32_t T = 0x000001, L = 0x000100, R = 0x010000, B = 0x000002;
  const V tris[] = {{2, 1, 0, 1, T},  {4, 1, 0, 1, T},  {3, 3, 0, 1, T},  {2, 1, 0, 1, L},  {3, 3, 0, 1, L},
                    {2, 5, 0, 1, L},  {4, 1, 0, 1, R},  {4, 5, 0, 1, R},  {3, 3, 0, 1, R},  {3, 3, 0, 1, B},
                    {4, 5, 0, 1, B},  {2, 5, 0, 1, B},  {8, 0, 0, 1, T},  {13, 0, 0, 1, T}, {13, 5, 0, 1, T},
                    {8, 5, 0, 1, L},  {8, 0, 0, 1, L},  {13, 5, 0, 1, L}};
  const D3DRECT all{0, 0, 16, 8};
  Clear(std::span<const D3DRECT>(&all, 1), D3DCLEAR_TARGET, 0, 1.0f, 0);
  DrawCall call;
  call.type = D3DPT_TRIANGLELIST;
  call.primitiveCount = 6;
  call.vertices = reinterpret_cast<const uint8_t*>(tris);
  call.stride = sizeof(V);
  call.vertexCount = 18;
  Draw(s, call);
  std::vector<uint32_t> px(16 * 8);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glReadPixels(0, 0, 16, 8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
  Clear(std::span<const D3DRECT>(&all, 1), D3DCLEAR_TARGET, 0, 1.0f, 0);
  std::vector<uint32_t> want(16 * 8, 0);
  auto set = [&](int x, int y, uint32_t c) { want[size_t(y) * 16 + size_t(x)] = c; };
  set(2, 1, T), set(3, 1, T), set(3, 2, T);
  set(2, 2, L), set(2, 3, L), set(2, 4, L);
  set(3, 3, R);
  set(3, 4, B);
  // The square at x 8..13: its upper-right triangle owns 15 pixels, the
  // lower-left one 10, none both.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) set(8 + x, y, x >= y ? T : L);
  for (size_t i = 0; i < px.size(); ++i)
    if ((px[i] & 0xFFFFFFu) != want[i]) return false;
  return true;
}

const GlBackend::Program* GlBackend::ProgramFor(const ProgramKey& key) {
  auto [it, fresh] = programs_.try_emplace(key.Bits());
  Program& p = it->second;
  if (!fresh) return p.id ? &p : nullptr;
  std::string log;
  GLuint vs = Compile(GL_VERTEX_SHADER, gl::VertexShader(key, clipControl_), &log);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, gl::FragmentShader(key), &log) : 0;
  if (!vs || !fs) {
    std::fprintf(stderr, "gl device: a shader does not compile: %s\n", log.c_str());
    if (vs) glDeleteShader(vs);
    return nullptr;
  }
  p.id = glCreateProgram();
  glAttachShader(p.id, vs);
  glAttachShader(p.id, fs);
  glLinkProgram(p.id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::fprintf(stderr, "gl device: a program does not link\n");
    glDeleteProgram(p.id);
    p.id = 0;
    return nullptr;
  }
  auto at = [&](const char* name) { return glGetUniformLocation(p.id, name); };
  p.wvp = at("u_wvp"), p.wv = at("u_wv"), p.normal = at("u_normal"), p.texm = at("u_texm");
  p.vp = at("u_vp"), p.gl = at("u_gl"), p.raw = at("u_raw"), p.offset = at("u_offset"), p.snap = at("u_snap");
  p.factor = at("u_factor"), p.alphaRef = at("u_alphaRef");
  glUseProgram(p.id);
  glUniform1i(at("u_sampler"), 0);
  return &p;
}

void GlBackend::Upload(Tex& e, const Texture& t, int first, int last) {
  glBindTexture(GL_TEXTURE_2D, e.id);
  const auto& levels = t.Levels();
  for (int i = first; i <= last; ++i)
    glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, GLsizei(levels[size_t(i)].width), GLsizei(levels[size_t(i)].height), 0,
                 GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, levels[size_t(i)].texels.data());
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
    // X8R8G8B8 texels read alpha 1.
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
  float bias = ToFloat(ts[D3DTSS_MIPMAPLODBIAS]);
  if (!std::isfinite(bias)) bias = 0;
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
  glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, bias);
  if (anisotropy > 0) glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
  it->second = s;
  return s;
}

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
  if (key.pretransformed) return;
  // The products the reference device forms, with its code.
  const D3DMATRIX wv = soft::Multiply(s.world, s.view);
  const D3DMATRIX wvp = soft::Multiply(wv, s.projection);
  glUniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp._11);
  if (key.texgen == Texgen::kPosition || key.texgen == Texgen::kReflection)
    glUniformMatrix4fv(p.wv, 1, GL_FALSE, &wv._11);
  if (key.texgen == Texgen::kNormal || key.texgen == Texgen::kReflection) {
    const D3DMATRIX nm = soft::NormalMatrix(wv);
    glUniformMatrix4fv(p.normal, 1, GL_FALSE, &nm._11);
  }
  if (key.transformTexcoords) glUniformMatrix4fv(p.texm, 1, GL_FALSE, &s.textureMatrix[0]._11);
}

void GlBackend::Submit(const DrawCall& call, const VertexLayout& layout, bool flat) {
  const UINT first = call.indices ? call.minIndex : 0;
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(call.vertexCount) * call.stride),
               call.vertices + size_t(first) * call.stride, GL_STREAM_DRAW);
  const GLsizei stride = GLsizei(call.stride);
  auto at = [](int offset) { return reinterpret_cast<const void*>(intptr_t(offset)); };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, layout.pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, stride, at(0));
  // Fields the format lacks: no normal, opaque white, coordinates (0, 0).
  if (layout.normal >= 0) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(layout.normal));
  } else {
    glDisableVertexAttribArray(1);
    glVertexAttrib3f(1, 0, 0, 0);
  }
  if (layout.diffuse >= 0) {
    glEnableVertexAttribArray(2);
    // A D3DCOLOR is the bytes B, G, R, A: GL_BGRA puts them in order.
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.diffuse));
  } else {
    glDisableVertexAttribArray(2);
    glVertexAttrib4f(2, 1, 1, 1, 1);
  }
  if (layout.texcoord >= 0) {
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(layout.texcoord));
  } else {
    glDisableVertexAttribArray(3);
    glVertexAttrib2f(3, 0, 0);
  }

  const UINT count = call.indices ? call.indexCount : call.vertexCount;
  GLenum mode = call.type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP
                : call.type == D3DPT_TRIANGLEFAN ? GL_TRIANGLE_FAN
                                                 : GL_TRIANGLES;
  if (mode == GL_TRIANGLE_FAN && flat) {
    // GL shades a fan's triangle k flat with vertex k + 1; the reference
    // device takes each triangle's first vertex, the centre: as a list.
    fanIndices_.clear();
    for (UINT p = 0; p + 2 < count; ++p)
      for (UINT i : {0u, p + 1, p + 2}) fanIndices_.push_back(call.indices ? call.Index(i) : i);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(fanIndices_.size() * 4), fanIndices_.data(), GL_STREAM_DRAW);
    glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(fanIndices_.size()), GL_UNSIGNED_INT, nullptr,
                             -GLint(first));
    return;
  }
  if (!call.indices) {
    glDrawArrays(mode, 0, GLsizei(count));
    return;
  }
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * (call.index32 ? 4 : 2)), call.indices,
               GL_STREAM_DRAW);
  // Indices count from the start of the caller's vertices; the buffer
  // starts at minIndex.
  glDrawElementsBaseVertex(mode, GLsizei(count), call.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr,
                           -GLint(first));
}

void GlBackend::Draw(const DeviceState& state, const DrawCall& call) {
  const VertexLayout layout = LayoutOf(state.fvf);
  if (layout.size == 0 || call.primitiveCount == 0) return;
  if (call.type != D3DPT_TRIANGLELIST && call.type != D3DPT_TRIANGLESTRIP && call.type != D3DPT_TRIANGLEFAN)
    return;  // points and lines are not drawn
  context_->MakeCurrent();
  const ProgramKey key = gl::KeyFor(state, layout);
  const Program* p = ProgramFor(key);
  if (!p) return;
  glUseProgram(p->id);
  const Placement at = PlacementOf(state.viewport);
  SetPipeline(state, key, at);
  SetUniforms(*p, state, key, at);
  Submit(call, layout, key.flat);
}

void GlBackend::Clear(std::span<const D3DRECT> rects, DWORD flags, D3DCOLOR color, float z, DWORD) {
  context_->MakeCurrent();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  GLbitfield bits = 0;
  if (flags & D3DCLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
  if ((flags & D3DCLEAR_ZBUFFER) && config_.depth) bits |= GL_DEPTH_BUFFER_BIT;
  if (!bits) return;
  // A clear ignores COLORWRITEENABLE, as on the reference device; alpha
  // stays 1.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glDepthMask(GL_TRUE);
  glClearColor(float((color >> 16) & 255) / 255, float((color >> 8) & 255) / 255, float(color & 255) / 255, 1);
  glClearDepth(z);
  glEnable(GL_SCISSOR_TEST);
  for (const D3DRECT& rc : rects) {
    GLint r[4];
    TargetRect(rc.x1, rc.y1, rc.x2, rc.y2, r);
    glScissor(r[0], r[1], r[2], r[3]);
    glClear(bits);
  }
}

void GlBackend::Present() {
  context_->MakeCurrent();
  if (!config_.window) {
    // The frame is done when Present returns, as on the reference device.
    glFinish();
    return;
  }
  int w = 0, h = 0;
  context_->DrawableSize(&w, &h);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  // Upright: GL's row 0 is the bottom of the window.
  const bool same = w == targetW_ && h == targetH_;
  glBlitFramebuffer(0, 0, targetW_, targetH_, 0, h, w, 0, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
  context_->Swap();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // At the window's resolution the next frame follows the window's size
  // (the program clears every frame).
  if (config_.windowResolution && !same && w > 0 && h > 0) MakeTarget(w, h);
}

bool GlBackend::ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  context_->MakeCurrent();
  // Only errors of the read itself count.
  while (glGetError() != GL_NO_ERROR) {
  }
  pixels.resize(size_t(targetW_) * size_t(targetH_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  // Top-down storage: GL's row 0 is the picture's first row.
  glReadPixels(0, 0, targetW_, targetH_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  width = UINT(targetW_);
  height = UINT(targetH_);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

std::unique_ptr<Backend> CreateGlBackend(const BackendConfig& config, std::string* why) {
  std::unique_ptr<gl::Context> context =
      config.window ? gl::Context::ForWindow(config.window, config.vsync, why) : gl::Context::Headless(why);
  if (!context) return nullptr;
  auto backend = std::make_unique<GlBackend>(config, std::move(context));
  if (!backend->Init(why)) return nullptr;
  return backend;
}

}  // namespace zd3d

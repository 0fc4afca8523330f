// The OpenGL 3.3 core backend: the reference device's rules on a GL context
// (gl_context.h), with the fixed-function state as shader variants
// (gl_programs.h). On an OpenGL ES 3.0 context (BackendConfig::glEs) it
// keeps to what ES 3.0 and WebGL2 have (see es_ in gl_backend.h).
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
//
// The backend's files: gl_backend.h the class; this file setting up and the
// fill-rule probe; gl_program_cache.cpp the linked programs;
// gl_textures.cpp textures and samplers; gl_state.cpp the pipeline state
// and uniforms of a draw; gl_draw.cpp vertices, draws and clears;
// gl_present.cpp the render target, presenting and reading back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_backend.h"

namespace platform::d3d8 {
namespace gl {

bool GlBackend::Init(std::string* why) {
  // What the context is decides the path, whatever was asked for.
  es_ = !IsDesktopGl();
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (es_ && GlVersion() < 30) {
    *why = std::string("the context is ") + version + ", not OpenGL ES 3.0 or later";
    return false;
  }
  if (!es_ && GlVersion() < 33) {
    *why = std::string("the context is OpenGL ") + version + ", not 3.3 or later";
    return false;
  }
  renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // The version says that the device draws through OpenGL ES.
  if (es_) renderer_ += std::string(" through ") + version;
  // Depth 0..1 as Direct3D has it, where GL can be told so (core in 4.5).
  // Configured off (ZORVI_GL_CLIP_CONTROL=0), the path of drivers without it,
  // which OpenGL ES (and WebGL2) always takes.
  clipControl_ = !es_ && (GlVersion() >= 45 || HasGlExtension("GL_ARB_clip_control")) &&
                 config_.clipControl;
  if (clipControl_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  if (es_ ? HasGlExtension("GL_EXT_texture_filter_anisotropic")
          : GlVersion() >= 46 || HasGlExtension("GL_EXT_texture_filter_anisotropic") ||
                HasGlExtension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);

  // 8-bit channels: nothing to dither to, and the reference device does not.
  glDisable(GL_DITHER);
  if (es_) {
    // OpenGL ES has none of the switches below: the framebuffer object is
    // single-sampled and linear, and depth is never clamped. Its provoking
    // vertex is the last (DrawOnEs reorders flat triangles for it).
    glDepthRangef(0.0f, 1.0f);
  } else {
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_DEPTH_CLAMP);  // geometry beyond the far plane is clipped
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glDepthRange(0.0, 1.0);
  }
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
  if (es_) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
  else glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &white);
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
  } else if (!config_.window && config_.renderWidth > 0 && config_.renderHeight > 0 &&
             !MakeTarget(int(config_.renderWidth), int(config_.renderHeight))) {
    *why = "the framebuffer of " + std::to_string(config_.renderWidth) + "x" +
           std::to_string(config_.renderHeight) + " pixels is not complete";
    return false;
  }
  if (GLenum e = glGetError(); e != GL_NO_ERROR) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "OpenGL error 0x%x while setting up", e);
    *why = buf;
    return false;
  }
  return true;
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
  ReadTarget(0, 0, 16, 8, px.data());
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

}  // namespace gl

std::unique_ptr<Backend> CreateGlBackend(const BackendConfig& config, std::string* why) {
  std::unique_ptr<gl::Context> context = config.window
                                              ? gl::Context::ForWindow(config.window, config.vsync, config.glEs, why)
                                              : gl::Context::Headless(config.glEs, why);
  if (!context) return nullptr;
  auto backend = std::make_unique<gl::GlBackend>(config, std::move(context));
  if (!backend->Init(why)) return nullptr;
  return backend;
}

}  // namespace platform::d3d8

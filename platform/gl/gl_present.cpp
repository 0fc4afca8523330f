// The gl backend's render target (the back buffer's framebuffer object, at
// the back buffer's size or the window's), presenting it and reading it
// back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_backend.h"

namespace platform::d3d8::gl {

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
  ClearDepth(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | (config_.depth ? GL_DEPTH_BUFFER_BIT : 0));
  return true;
}

void GlBackend::DeleteTarget() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteRenderbuffers(1, &color_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
  fbo_ = color_ = depth_ = 0;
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
  // Top-down storage: GL's row 0 is the picture's first row.
  ReadTarget(0, 0, targetW_, targetH_, pixels.data());
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  width = UINT(targetW_);
  height = UINT(targetH_);
  return glGetError() == GL_NO_ERROR;
}

void GlBackend::ReadTarget(GLint x, GLint y, GLsizei width, GLsizei height, uint32_t* pixels) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  if (!es_) {
    glReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    return;
  }
  // OpenGL ES reads R, G, B, A bytes: each pixel's put together from them.
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  const size_t n = size_t(width) * size_t(height);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b[4];
    std::memcpy(b, &pixels[i], 4);
    pixels[i] = uint32_t(b[3]) << 24 | uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[2]);
  }
}

}  // namespace platform::d3d8::gl

// The gl backend's draws and clears: a draw's vertices and indices handed
// to GL, and clears of the back buffer's rectangles.
#include <cstdint>
#include <span>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_backend.h"

namespace platform::d3d8::gl {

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
    // A D3DCOLOR is the bytes B, G, R, A: GL_BGRA puts them in order. OpenGL
    // ES has no GL_BGRA size: its vertex shader swaps them.
    if (es_) glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.diffuse));
    else glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.diffuse));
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
  if (es_) {
    DrawOnEs(call, mode, count, first, flat);
    return;
  }
  if (mode == GL_TRIANGLE_FAN && flat) {
    // GL shades a fan's triangle k flat with vertex k + 1; the reference
    // device takes each triangle's first vertex, the centre: as a list.
    indices_.clear();
    for (UINT p = 0; p + 2 < count; ++p)
      for (UINT i : {0u, p + 1, p + 2}) indices_.push_back(call.indices ? call.Index(i) : i);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * 4), indices_.data(), GL_STREAM_DRAW);
    glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(indices_.size()), GL_UNSIGNED_INT, nullptr,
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

// OpenGL ES 3.0 has no base vertex: indices are rebased to the buffer's
// start here. Nor a first-vertex convention: a flat triangle takes its last
// vertex's colour, so flat draws become lists whose triangles are turned
// (same winding) to end with the vertex the reference device takes, the
// first (of a fan's triangles, the centre). Other draws keep their order:
// turning every triangle would not give desktop GL's interpolation either,
// as Mesa sets a triangle up from its provoking vertex and keeps that one in
// place when it flips a clockwise triangle (so GL's clockwise triangles,
// Direct3D's back faces, interpolate from another vertex on ES than on
// desktop GL, a rounding apart).
void GlBackend::DrawOnEs(const DrawCall& call, GLenum mode, UINT count, UINT first, bool flat) {
  if (!flat && !call.indices) {
    glDrawArrays(mode, 0, GLsizei(count));
    return;
  }
  auto index = [&](UINT i) { return (call.indices ? call.Index(i) : i) - first; };
  indices_.clear();
  if (!flat) {
    for (UINT i = 0; i < count; ++i) indices_.push_back(index(i));
  } else {
    // A triangle in winding order from the vertex that shades it.
    auto triangle = [&](UINT shading, UINT b, UINT c) {
      for (UINT i : {b, c, shading}) indices_.push_back(index(i));
    };
    if (mode == GL_TRIANGLES) {
      for (UINT t = 0; t + 2 < count; t += 3) triangle(t, t + 1, t + 2);
    } else if (mode == GL_TRIANGLE_STRIP) {
      // Odd triangles of a strip wind as k + 1, k, k + 2.
      for (UINT k = 0; k + 2 < count; ++k) k % 2 ? triangle(k, k + 2, k + 1) : triangle(k, k + 1, k + 2);
    } else {
      for (UINT p = 0; p + 2 < count; ++p) triangle(0, p + 1, p + 2);
    }
    mode = GL_TRIANGLES;
  }
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * 4), indices_.data(), GL_STREAM_DRAW);
  glDrawElements(mode, GLsizei(indices_.size()), GL_UNSIGNED_INT, nullptr);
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
  ClearDepth(z);
  glEnable(GL_SCISSOR_TEST);
  for (const D3DRECT& rc : rects) {
    GLint r[4];
    TargetRect(rc.x1, rc.y1, rc.x2, rc.y2, r);
    glScissor(r[0], r[1], r[2], r[3]);
    glClear(bits);
  }
}

}  // namespace platform::d3d8::gl

// OpenGL as the gl backend's files see it (platform/gl only): natively the
// functions libepoxy resolves for whichever context is current, desktop
// OpenGL or OpenGL ES; in the browser emscripten's OpenGL ES 3.0 on WebGL2,
// where the context is always ES.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#else
#include <epoxy/gl.h>
#endif

namespace platform::d3d8::gl {

#ifdef __EMSCRIPTEN__
inline bool IsDesktopGl() { return false; }
// The version as 10 * major + minor (WebGL2 is OpenGL ES 3.0).
inline int GlVersion() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return 10 * major + minor;
}
// The context's extensions, by their OpenGL names ("GL_EXT_..."), which
// emscripten lists beside WebGL's own and enables when the context is made.
inline bool HasGlExtension(const char* name) {
  const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  const size_t n = std::strlen(name);
  for (const char* s = list; s && (s = std::strstr(s, name)); s += n)
    if ((s == list || s[-1] == ' ') && (s[n] == ' ' || s[n] == '\0')) return true;
  return false;
}

// What the desktop paths name, for the compiler only: they run where the
// context is desktop OpenGL (es_ false in gl_backend.h), which it never is
// here.
constexpr GLenum GL_BGRA = 0x80E1;
constexpr GLenum GL_UNSIGNED_INT_8_8_8_8_REV = 0x8367;
constexpr GLenum GL_LOWER_LEFT = 0x8CA1;
constexpr GLenum GL_ZERO_TO_ONE = 0x935F;
constexpr GLenum GL_MULTISAMPLE = 0x809D;
constexpr GLenum GL_FRAMEBUFFER_SRGB = 0x8DB9;
constexpr GLenum GL_DEPTH_CLAMP = 0x864F;
constexpr GLenum GL_FIRST_VERTEX_CONVENTION = 0x8E4D;
constexpr GLenum GL_TEXTURE_LOD_BIAS = 0x8501;
inline void glClipControl(GLenum, GLenum) {}
inline void glProvokingVertex(GLenum) {}
inline void glDepthRange(double, double) {}
inline void glClearDepth(double) {}
inline void glDrawElementsBaseVertex(GLenum, GLsizei, GLenum, const void*, GLint) {}
#else
inline bool IsDesktopGl() { return epoxy_is_desktop_gl(); }
inline int GlVersion() { return epoxy_gl_version(); }
inline bool HasGlExtension(const char* name) { return epoxy_has_gl_extension(name); }
#endif

}  // namespace platform::d3d8::gl

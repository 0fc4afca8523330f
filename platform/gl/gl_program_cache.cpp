// The gl backend's linked programs, one for each ProgramKey, compiled when a
// draw first needs it (the shaders' text is gl_programs.h's).
#include <cstdio>
#include <string>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_backend.h"

namespace platform::d3d8::gl {
namespace {

// On failure returns 0 with the driver's message in *log, cut to 2047 characters, and leaves no
// shader object behind.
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

}  // namespace

const GlBackend::Program* GlBackend::ProgramFor(const ProgramKey& key) {
  // The entry goes in before anything compiles. A key whose shaders fail keeps id 0, so later
  // draws with it get null at once, without compiling or printing again.
  auto [it, fresh] = programs_.try_emplace(key.Bits());
  Program& p = it->second;
  if (!fresh) return p.id ? &p : nullptr;
  std::string log;
  GLuint vs = Compile(GL_VERTEX_SHADER, gl::VertexShader(key, clipControl_, es_), &log);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, gl::FragmentShader(key, es_), &log) : 0;
  if (!vs || !fs) {
    std::fprintf(stderr, "gl device: a shader does not compile: %s\n", log.c_str());
    if (vs) glDeleteShader(vs);
    return nullptr;
  }
  p.id = glCreateProgram();
  glAttachShader(p.id, vs);
  glAttachShader(p.id, fs);
  glLinkProgram(p.id);
  // While attached, the shaders are only marked for deletion; they go when the program does.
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
  // A uniform the linked program does not use has location -1, which glUniform calls ignore:
  // u_bias on desktop GL, for one.
  auto at = [&](const char* name) { return glGetUniformLocation(p.id, name); };
  p.wvp = at("u_wvp"), p.wv = at("u_wv"), p.normal = at("u_normal"), p.texm = at("u_texm");
  p.vp = at("u_vp"), p.gl = at("u_gl"), p.raw = at("u_raw"), p.offset = at("u_offset"), p.snap = at("u_snap");
  p.factor = at("u_factor"), p.alphaRef = at("u_alphaRef"), p.bias = at("u_bias");
  // glUniform1i writes to the current program, hence the bind. A cache hit binds nothing, so
  // callers cannot count on the result being current.
  glUseProgram(p.id);
  glUniform1i(at("u_sampler"), 0);
  return &p;
}

}  // namespace platform::d3d8::gl

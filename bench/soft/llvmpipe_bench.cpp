// The same frames as soft_bench.cpp drawn by Mesa's llvmpipe through OpenGL
// 3.3 core (surfaceless EGL, an FBO with RGBA8 colour and 16-bit depth), for
// comparison in the same run. llvmpipe reads its thread count from
// LP_NUM_THREADS when the driver starts, so every measurement runs in a
// child process with its own driver: LP_NUM_THREADS=0 (everything on the
// calling thread) for the one-thread figures, N for N threads. The child's
// time per frame is reported as the benchmark's manual time.
#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/soft/demo_scenes.h"
#include "bench/soft/scenes.h"
#include "platform/soft/vertex_math.h"

namespace {

using namespace softbench;

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_diffuse;
layout(location = 3) in vec2 a_uv;
uniform bool u_pre;
uniform mat4 u_wvp, u_normal;
uniform bool u_texgen;
out vec4 v_diffuse;
out vec2 v_uv;
void main() {
  if (u_pre) {
    float w = a_pos.w != 0.0 ? 1.0 / a_pos.w : 1.0;
    vec2 ndc = (a_pos.xy + 0.5) * 2.0 / vec2(640.0, 480.0) - 1.0;
    gl_Position = vec4(ndc * w, (2.0 * a_pos.z - 1.0) * w, w);
    v_uv = a_uv;
  } else {
    vec4 c = u_wvp * vec4(a_pos.xyz, 1.0);
    gl_Position = vec4(c.x + c.w / 640.0, -c.y + c.w / 480.0, 2.0 * c.z - c.w, c.w);
    v_uv = u_texgen ? (mat3(u_normal) * a_normal).xy : a_uv;
  }
  v_diffuse = a_diffuse;
}
)";

const char* kFragment = R"(#version 330 core
in vec4 v_diffuse;
in vec2 v_uv;
uniform sampler2D u_tex;
uniform bool u_modulate;
uniform bool u_textured;
out vec4 o_color;
void main() {
  vec4 t = texture(u_tex, v_uv);
  vec4 r;
  // Without a texture the diffuse colour passes through, as on the device.
  if (!u_textured) r = v_diffuse;
  else if (u_modulate) r = vec4(t.rgb * v_diffuse.rgb, v_diffuse.a);
  else r = t;
  o_color = clamp(r, 0.0, 1.0);
}
)";

GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "shader: %s\n", log);
    std::_Exit(3);
  }
  return s;
}

class GlRenderer {
 public:
  bool Init(const SceneSpec& scene) {
    dpy_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy_ == EGL_NO_DISPLAY || !eglInitialize(dpy_, nullptr, nullptr)) return Fail("no EGL display");
    eglBindAPI(EGL_OPENGL_API);
    const EGLint cfgAttr[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig cfg;
    EGLint n = 0;
    if (!eglChooseConfig(dpy_, cfgAttr, &cfg, 1, &n) || n < 1) return Fail("no EGL config");
    const EGLint ctxAttr[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    ctx_ = eglCreateContext(dpy_, cfg, EGL_NO_CONTEXT, ctxAttr);
    if (ctx_ == EGL_NO_CONTEXT || !eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_))
      return Fail("no OpenGL 3.3 core context");
    renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));

    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    GLuint rb[2];
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 640, 480);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 640, 480);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return Fail("incomplete FBO");
    glViewport(0, 0, 640, 480);
    glDisable(GL_DITHER);

    prog_ = glCreateProgram();
    glAttachShader(prog_, Compile(GL_VERTEX_SHADER, kVertex));
    glAttachShader(prog_, Compile(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(prog_);
    glUseProgram(prog_);
    uPre_ = glGetUniformLocation(prog_, "u_pre");
    uWvp_ = glGetUniformLocation(prog_, "u_wvp");
    uNormal_ = glGetUniformLocation(prog_, "u_normal");
    uTexgen_ = glGetUniformLocation(prog_, "u_texgen");
    uModulate_ = glGetUniformLocation(prog_, "u_modulate");
    uTextured_ = glGetUniformLocation(prog_, "u_textured");
    glUniform1i(glGetUniformLocation(prog_, "u_tex"), 0);

    for (const Tex& t : scene.textures) {
      GLuint id;
      glGenTextures(1, &id);
      glBindTexture(GL_TEXTURE_2D, id);
      UINT w = t.w, h = t.h;
      for (size_t l = 0; l < t.levels.size(); ++l) {
        glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, t.levels[l].data());
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.levels.size() - 1));
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      textures_.push_back(id);
    }
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ebo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glDepthFunc(GL_LEQUAL);
    proj_ = scene.proj;
    return glGetError() == GL_NO_ERROR || Fail("GL error during set-up");
  }

  static bool Fail(const char* what) {
    std::fprintf(stderr, "llvmpipe comparison: %s (EGL error 0x%x)\n", what, eglGetError());
    return false;
  }

  void Draw(const DrawSpec& d) {
    glUniform1i(uPre_, d.fvf == 0x144);
    glUniform1i(uTexgen_, d.texgen);
    glUniform1i(uModulate_, d.modulate);
    glUniform1i(uTextured_, d.tex >= 0);
    if (d.fvf != 0x144) {
      D3DMATRIX wv = zd3d::soft::Multiply(d.world, d.view);
      D3DMATRIX wvp = zd3d::soft::Multiply(wv, proj_);
      D3DMATRIX nm = zd3d::soft::NormalMatrix(wv);
      glUniformMatrix4fv(uWvp_, 1, GL_FALSE, &wvp._11);
      glUniformMatrix4fv(uNormal_, 1, GL_FALSE, &nm._11);
    }
    if (d.blend) {
      glEnable(GL_BLEND);
      glBlendFunc(d.src == D3DBLEND_SRCALPHA ? GL_SRC_ALPHA : GL_ONE,
                  d.dst == D3DBLEND_INVSRCALPHA ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
    } else {
      glDisable(GL_BLEND);
    }
    if (d.zenable) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);  // the frames cull nothing (quads face forward, meshes use NONE)
    glBindTexture(GL_TEXTURE_2D, d.tex >= 0 ? textures_[size_t(d.tex)] : 0);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.verts.size()), d.verts.data(), GL_STREAM_DRAW);
    const GLsizei s = GLsizei(d.stride);
    auto at = [](int offset) { return reinterpret_cast<const void*>(intptr_t(offset)); };
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(3);
    if (d.fvf == 0x144) {
      glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, s, at(0));
      glDisableVertexAttribArray(1);
      glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(16));
      glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, s, at(20));
    } else if (d.fvf == 0x152) {
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, s, at(0));
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, s, at(12));
      glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(24));
      glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, s, at(28));
    } else {
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, s, at(0));
      glDisableVertexAttribArray(1);
      glVertexAttrib3f(1, 0, 0, 0);
      glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(12));
      glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, s, at(16));
    }
    const GLenum mode = d.type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
    const GLsizei count = GLsizei(d.type == D3DPT_TRIANGLESTRIP ? d.prims + 2 : d.prims * 3);
    if (d.idx.empty()) {
      glDrawArrays(mode, 0, count);
    } else {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.idx.size() * 2), d.idx.data(), GL_STREAM_DRAW);
      glDrawElements(mode, count, GL_UNSIGNED_SHORT, nullptr);
    }
  }

  void Frame(const SceneSpec& s) {
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const DrawSpec& d : s.draws) Draw(d);
    glFinish();
  }
  void Draws(const SceneSpec& s, int count) {
    for (int i = 0; i < count; ++i) Draw(s.draws[0]);
    glFinish();
  }

  const std::string& Renderer() const { return renderer_; }

 private:
  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  EGLContext ctx_ = EGL_NO_CONTEXT;
  GLuint fbo_ = 0, prog_ = 0, vao_ = 0, vbo_ = 0, ebo_ = 0;
  GLint uPre_ = -1, uWvp_ = -1, uNormal_ = -1, uTexgen_ = -1, uModulate_ = -1, uTextured_ = -1;
  std::vector<GLuint> textures_;
  D3DMATRIX proj_{};
  std::string renderer_;
};

struct ChildResult {
  double secondsPerIteration = 0;
  char renderer[64] = {};
};

// Runs `iterations` (after a warm-up) in a child process with a fresh
// llvmpipe using `threads` rasterizer threads (0: the calling thread).
template <typename Body>
bool InChild(int threads, int iterations, Body body, ChildResult* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ChildResult r;
    r.secondsPerIteration = body(iterations, r.renderer);
    ssize_t written = write(fds[1], &r, sizeof r);
    (void)written;
    std::_Exit(0);
  }
  close(fds[1]);
  ChildResult r;
  ssize_t got = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != ssize_t(sizeof r) || r.secondsPerIteration <= 0) return false;
  *out = r;
  return true;
}

template <typename Fn>
double TimeLoop(GlRenderer& gl, int iterations, Fn fn, char* renderer) {
  std::snprintf(renderer, 64, "%s", gl.Renderer().c_str());
  for (int i = 0; i < 3; ++i) fn();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) fn();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / iterations;
}

int LpThreads(int threads) { return threads <= 1 ? 0 : threads; }

// Hands the child's time per iteration to the benchmark; false (and the
// benchmark skipped) when llvmpipe could not run.
bool Report(benchmark::State& state, bool ok, const ChildResult& r) {
  if (!ok) {
    state.SkipWithError("llvmpipe not available");
    return false;
  }
  for (auto _ : state) state.SetIterationTime(r.secondsPerIteration);
  state.SetLabel(r.renderer);
  return true;
}

void BM_LlvmpipeQuadFill(benchmark::State& state) {
  constexpr int kQuads = 8;
  ChildResult r;
  bool ok = InChild(LpThreads(int(state.range(0))), 20, [](int n, char* name) {
    SceneSpec scene = QuadScene();
    GlRenderer gl;
    if (!gl.Init(scene)) return -1.0;
    gl.Frame(scene);  // clears depth to 1, as the software run does once
    return TimeLoop(gl, n, [&] { gl.Draws(scene, kQuads); }, name);
  }, &r);
  if (!Report(state, ok, r)) return;
  state.counters["Mpix/s"] = benchmark::Counter(
      double(state.iterations()) * kQuads * 640 * 480 / 1e6 / (double(state.iterations()) * r.secondsPerIteration));
}

template <SceneSpec (*Make)()>
void BM_LlvmpipeFrame(benchmark::State& state) {
  ChildResult r;
  bool ok = InChild(LpThreads(int(state.range(0))), 30, [](int n, char* name) {
    SceneSpec scene = Make();
    GlRenderer gl;
    if (!gl.Init(scene)) return -1.0;
    return TimeLoop(gl, n, [&] { gl.Frame(scene); }, name);
  }, &r);
  Report(state, ok, r);
}

const int kAll = int(std::thread::hardware_concurrency());

BENCHMARK(BM_LlvmpipeQuadFill)->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, LayersScene)->Name("BM_LlvmpipeFrame/layers")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, TunnelScene)->Name("BM_LlvmpipeFrame/tunnel")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, TorusScene)->Name("BM_LlvmpipeFrame/torus")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, DemoTunnelScene)->Name("BM_LlvmpipeFrame/demo-tunnel")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, DemoOpeningScene)->Name("BM_LlvmpipeFrame/demo-opening")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, DemoTorusScene)->Name("BM_LlvmpipeFrame/demo-torus")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, UntexturedTunnelScene)->Name("BM_LlvmpipeFrame/tunnel-untextured")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LlvmpipeFrame, UntexturedTorusScene)->Name("BM_LlvmpipeFrame/torus-untextured")->Arg(1)->Arg(kAll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// What OpenGL this machine offers, asked of a headless context that a child
// process makes. A process that loads an OpenGL driver keeps it mapped to the
// end (Mesa's, with its compiler, is some 60 MB of memory), so one that will
// not draw with OpenGL must not load it even to find out. The browser has
// no child processes, and its WebGL names no renderer that could tell.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/gl/gl.h"

#ifndef __EMSCRIPTEN__
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"
#endif

namespace platform::d3d8 {

#ifndef __EMSCRIPTEN__
namespace {

struct OpenGlProbe {
  bool known = false;    // the child made a context and named its renderer
  std::string renderer;  // its GL_RENDERER, when known
};

OpenGlProbe Probe() {
  OpenGlProbe probe;
  int fds[2];
  if (pipe(fds) != 0) return probe;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return probe;
  }
  if (child == 0) {
    // Nothing of the parent's is touched here (its window, its display
    // connection, its sound): only a context of the child's own, and _exit,
    // which runs no exit handlers that could.
    close(fds[0]);
    std::string why;
    std::unique_ptr<gl::Context> context = gl::Context::Headless(false, &why);
    const char* name = context ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : nullptr;
    if (name && *name) {
      const size_t n = std::strlen(name);
      if (write(fds[1], name, n) != ssize_t(n)) _exit(1);
    }
    _exit(name && *name ? 0 : 1);
  }
  close(fds[1]);
  // A driver that hangs must not hold up the program: after a few seconds
  // the answer counts as unknown.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
      kill(child, SIGKILL);
      text.clear();
      break;
    }
    char buf[256];
    const ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buf, size_t(got));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty()) {
    probe.known = true;
    probe.renderer = text;
  }
  return probe;
}

}  // namespace
#endif

bool IsSoftwareRenderer(std::string_view renderer) {
  std::string r(renderer);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* s : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
                        "basic render", "software renderer"})
    if (r.find(s) != std::string::npos) return true;
  return false;
}

bool OpenGlOnlyOnProcessor(std::string* renderer) {
#ifdef __EMSCRIPTEN__
  if (renderer) renderer->clear();
  return false;
#else
  // Unknown (no headless OpenGL, the child failed) counts as not known to be
  // software: the caller then finds out in the process.
  static const OpenGlProbe probe = Probe();
  if (renderer) *renderer = probe.renderer;
  return probe.known && IsSoftwareRenderer(probe.renderer);
#endif
}

}  // namespace platform::d3d8

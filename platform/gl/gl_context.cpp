#include "platform/gl/gl_context.h"

#include <epoxy/gl.h>
#if ZORVI_HAVE_EGL
#include <epoxy/egl.h>
#endif
#include <SDL.h>

#include <cstdio>
#include <vector>

#include "platform/win32/win32.h"

namespace platform::d3d8::gl {
namespace {

// ---------------------------------------------------------------------------
// An SDL window's context.

// The window may go before the device: the program closes it and renders
// until its loop sees the quit. The window layer says so first, and the
// context moves to a hidden window of its own, so that the device's calls
// keep a drawable and never reach the freed window; nothing is shown then.
class WindowContext final : public Context {
 public:
  WindowContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {
    releaseHook_ = platform::win32::AddReleaseHook(window, [this] { MoveToStandIn(); });
  }
  ~WindowContext() override {
    platform::win32::RemoveReleaseHook(releaseHook_);
    if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    if (standIn_) SDL_DestroyWindow(standIn_);
  }
  void MakeCurrent() override {
    if (SDL_GL_GetCurrentContext() != context_ || SDL_GL_GetCurrentWindow() != window_)
      SDL_GL_MakeCurrent(window_, context_);
  }
  void DrawableSize(int* width, int* height) override { SDL_GL_GetDrawableSize(window_, width, height); }
  void Swap() override {
    if (!standIn_) SDL_GL_SwapWindow(window_);
  }

 private:
  void MoveToStandIn() {
    // Same (default) attributes as the program's window, so the context fits.
    standIn_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!standIn_) std::fprintf(stderr, "device: no stand-in for the closed window: %s\n", SDL_GetError());
    window_ = standIn_;
    if (window_) SDL_GL_MakeCurrent(window_, context_);
  }

  SDL_Window* window_;
  SDL_GLContext context_;
  SDL_Window* standIn_ = nullptr;
  int releaseHook_ = 0;
};

#if ZORVI_HAVE_EGL
// ---------------------------------------------------------------------------
// Headless EGL.

bool HasClientExtension(const char* name) {
  const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  return list && epoxy_extension_in_string(list, name);
}

// One display for the process, initialised once and never terminated:
// terminating it would end the contexts of every other device.
EGLDisplay SharedDisplay(std::string* why) {
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::string failure;
  static bool tried = false;
  if (tried) {
    if (display == EGL_NO_DISPLAY) *why = failure;
    return display;
  }
  tried = true;
  if (!epoxy_has_egl()) {
    failure = *why = "no EGL library";
    return EGL_NO_DISPLAY;
  }
  std::vector<EGLDisplay> candidates;
  const bool platforms = HasClientExtension("EGL_EXT_platform_base");
  if (platforms && HasClientExtension("EGL_MESA_platform_surfaceless"))
    candidates.push_back(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
  if (platforms && HasClientExtension("EGL_EXT_platform_device") && HasClientExtension("EGL_EXT_device_enumeration")) {
    EGLDeviceEXT devices[4];
    EGLint count = 0;
    if (eglQueryDevicesEXT(4, devices, &count) && count > 0)
      candidates.push_back(eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr));
  }
  candidates.push_back(eglGetDisplay(EGL_DEFAULT_DISPLAY));
  for (EGLDisplay d : candidates) {
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
      display = d;
      return display;
    }
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "no EGL display could be initialised (EGL error 0x%x)", eglGetError());
  failure = *why = buf;
  return EGL_NO_DISPLAY;
}

// eglGetCurrentContext and releasing answer for the client API the thread
// has bound (desktop OpenGL or OpenGL ES), which EGL may keep a current
// context for each of: each context binds its own first, so that desktop
// and ES devices can be used in turn.
class EglContext final : public Context {
 public:
  EglContext(EGLDisplay display, EGLContext context, EGLSurface surface, EGLenum api)
      : display_(display), context_(context), surface_(surface), api_(api) {}
  ~EglContext() override {
    BindApi();
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  }
  void MakeCurrent() override {
    BindApi();
    if (eglGetCurrentContext() != context_) eglMakeCurrent(display_, surface_, surface_, context_);
  }
  void DrawableSize(int* width, int* height) override { *width = *height = 0; }
  void Swap() override {}

 private:
  void BindApi() {
    if (eglQueryAPI() != api_) eglBindAPI(api_);
  }

  EGLDisplay display_;
  EGLContext context_;
  EGLSurface surface_;
  EGLenum api_;
};
#endif

}  // namespace

std::unique_ptr<Context> Context::ForWindow(SDL_Window* window, bool vsync, bool es, std::string* why) {
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    *why = std::string("the window has no OpenGL support (SDL video driver ") +
           (SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none") + ")";
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  // Back to SDL's defaults, which its own renderers expect.
  SDL_GL_ResetAttributes();
  if (!context) {
    *why = std::string("SDL could not make an ") + (es ? "OpenGL ES 3.0" : "OpenGL 3.3 core") +
           " context: " + SDL_GetError();
    return nullptr;
  }
  auto c = std::make_unique<WindowContext>(window, context);
  c->MakeCurrent();
  // Without vsync, presenting never waits; with it, a driver that cannot
  // synchronise simply does not.
  SDL_GL_SetSwapInterval(vsync ? 1 : 0);
  return c;
}

std::unique_ptr<Context> Context::Headless(bool es, std::string* why) {
#if ZORVI_HAVE_EGL
  EGLDisplay display = SharedDisplay(why);
  if (display == EGL_NO_DISPLAY) return nullptr;
  const EGLenum api = es ? EGL_OPENGL_ES_API : EGL_OPENGL_API;
  if (!eglBindAPI(api)) {
    *why = es ? "EGL offers no OpenGL ES" : "EGL offers no desktop OpenGL";
    return nullptr;
  }
  // A context needs no configuration and no surface where EGL allows it;
  // elsewhere a 1x1 pixel buffer stands in for the missing surface.
  const bool configless = epoxy_has_egl_extension(display, "EGL_KHR_no_config_context");
  const bool surfaceless = epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context");
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!configless || !surfaceless) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                 es ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &n) || n < 1) {
      *why = es ? "no EGL configuration for OpenGL ES 3" : "no EGL configuration for OpenGL";
      return nullptr;
    }
  }
  const EGLint desktopAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  const EGLint esAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, es ? esAttributes : desktopAttributes);
  if (context == EGL_NO_CONTEXT) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "EGL could not make an %s context (EGL error 0x%x)",
                  es ? "OpenGL ES 3.0" : "OpenGL 3.3 core", eglGetError());
    *why = buf;
    return nullptr;
  }
  EGLSurface surface = EGL_NO_SURFACE;
  if (!surfaceless) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
  }
  auto c = std::make_unique<EglContext>(display, context, surface, api);
  if (!eglMakeCurrent(display, surface, surface, context)) {
    *why = "EGL could not make the OpenGL context current";
    return nullptr;
  }
  return c;
#else
  *why = "built without EGL, so there is no headless OpenGL";
  return nullptr;
#endif
}

}  // namespace platform::d3d8::gl

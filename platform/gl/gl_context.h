// An OpenGL 3.3 core context for the gl backend, or an OpenGL ES 3.0 one (the
// API WebGL2 offers): on an SDL window (the window must have been made with
// SDL_WINDOW_OPENGL), or headless through EGL (Mesa's surfaceless platform
// first, then the first EGL device, then the default display). Functions
// come through libepoxy, which follows whichever context is current
// (gl_api.h). In the browser both are WebGL2 (gl_context_web.cpp).
//
// Several contexts may live at once (tests hold more than one device): every
// entry point of the backend makes its own context current first.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace platform::d3d8::gl {

class Context {
 public:
  virtual ~Context() = default;

  // On the window, with the swap interval 1 when `vsync`; OpenGL ES when
  // `es`; or null with the reason.
  static std::unique_ptr<Context> ForWindow(SDL_Window* window, bool vsync, bool es, std::string* why);
  // Without any window or surface, OpenGL ES when `es`; or null with the
  // reason.
  static std::unique_ptr<Context> Headless(bool es, std::string* why);

  virtual void MakeCurrent() = 0;
  // The window's drawable size in pixels; 0 x 0 headless.
  virtual void DrawableSize(int* width, int* height) = 0;
  // Shows the default framebuffer (windows only).
  virtual void Swap() = 0;
};

}  // namespace platform::d3d8::gl

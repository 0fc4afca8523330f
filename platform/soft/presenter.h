// Shows a 32-bit back buffer in an SDL window, stretched over the client area:
// nearest when the sizes match, bilinear otherwise. Through SDL's default
// renderer; where the window is not to be drawn with OpenGL (it would only
// rasterize on the processor here: BackendConfig::windowOpenGl), stretched
// (stretch.h) straight into the window's own pixels.
//
// The window may be destroyed while the presenter lives (the program closes
// it and keeps rendering until it sees the quit, or the display server
// destroys it): the window layer tells the presenter first, which then lets
// go of its renderer while the window still exists, and from then on
// Present does nothing.
#pragma once

#include <cstdint>

#include "platform/soft/stretch.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform::d3d8::soft {

class WindowPresenter {
 public:
  // With `vsync` the renderer is asked to present in step with the display
  // (drivers may ignore that; the device front end then paces presents).
  // Without `openGl` nothing of OpenGL is used: no SDL renderer that could
  // load it, the picture written into the window's own pixels.
  WindowPresenter(SDL_Window* window, unsigned width, unsigned height, bool vsync, bool openGl);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // False when the presenter could not be made.
  bool Ok() const { return ok_; }
  // True while there is a window to present into.
  bool HasWindow() const { return texture_ != nullptr || window_ != nullptr; }
  // `pixels` holds width x height 0xAARRGGBB values, rows top down.
  void Present(const uint32_t* pixels);

 private:
  void Release();

  [[maybe_unused]] SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // Presenting into the window's pixels instead of through a renderer.
  SDL_Window* window_ = nullptr;
  Stretch stretch_;
  unsigned width_, height_;
  [[maybe_unused]] int scaleMode_ = -1;
  [[maybe_unused]] int releaseHook_ = 0;
  bool ok_ = false;
};

}  // namespace platform::d3d8::soft

// Shows a 32-bit back buffer in an SDL window, stretched over the client area:
// nearest when the sizes match, bilinear otherwise.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace zd3d {

class WindowPresenter {
 public:
  WindowPresenter(SDL_Window* window, unsigned width, unsigned height);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  bool Ok() const { return texture_ != nullptr; }
  // `pixels` holds width x height 0xAARRGGBB values, rows top down.
  void Present(const uint32_t* pixels);

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  unsigned width_, height_;
  int scaleMode_ = -1;
};

}  // namespace zd3d

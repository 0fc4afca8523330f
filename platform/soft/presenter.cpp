#include "platform/soft/presenter.h"

#include <SDL.h>

#include <cstdio>

#include "platform/win32/win32.h"

namespace platform::d3d8::soft {

namespace {

// Window pixels the stretch can write as they are: 0x00RRGGBB or
// 0xAARRGGBB in 32-bit words, as the back buffer holds them.
bool TakesOurPixels(const SDL_Surface* s) {
  return s && s->format &&
         (s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888);
}

}  // namespace

WindowPresenter::WindowPresenter(SDL_Window* window, unsigned width, unsigned height, bool vsync,
                                 bool openGl)
    : width_(width), height_(height) {
  if (!openGl) {
    // OpenGL would only stretch on the processor too, with its driver's
    // memory and threads: the picture is stretched straight into the
    // window's pixels, which the X server shows from shared memory (SDL
    // would back them with an OpenGL texture without the hint). Where the
    // window's pixels have another layout, SDL's software renderer converts.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (TakesOurPixels(SDL_GetWindowSurface(window))) {
      window_ = window;
    } else {
      renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
  } else {
    renderer_ = SDL_CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  }
  if (!window_) {
    if (!renderer_) {
      std::fprintf(stderr, "device: no SDL renderer for the window: %s\n", SDL_GetError());
      return;
    }
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 int(width), int(height));
    if (!texture_) {
      std::fprintf(stderr, "device: no SDL texture: %s\n", SDL_GetError());
      Release();
      return;
    }
  }
  ok_ = true;
  // SDL frees a window without its renderer, which would then point into
  // freed memory: let go of both before the window goes.
  releaseHook_ = platform::win32::AddReleaseHook(window, [this] { Release(); });
}

WindowPresenter::~WindowPresenter() {
  platform::win32::RemoveReleaseHook(releaseHook_);
  Release();
}

void WindowPresenter::Release() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void WindowPresenter::Present(const uint32_t* pixels) {
  if (window_) {
    // The window's pixels for its size now (SDL makes them anew after a
    // resize).
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!TakesOurPixels(s) || (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)) return;
    stretch_.Run(pixels, int(width_), int(height_), static_cast<uint32_t*>(s->pixels), s->w, s->h, s->pitch);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_UpdateWindowSurface(window_);
    return;
  }
  if (!texture_) return;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return;
  int mode = (unsigned(w) == width_ && unsigned(h) == height_) ? SDL_ScaleModeNearest
                                                               : SDL_ScaleModeLinear;
  if (mode != scaleMode_) {
    SDL_SetTextureScaleMode(texture_, SDL_ScaleMode(mode));
    scaleMode_ = mode;
  }
  SDL_UpdateTexture(texture_, nullptr, pixels, int(width_ * 4));
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace platform::d3d8::soft

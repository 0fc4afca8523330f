// The reference device's frames on the page's canvas (the browser's window
// layer makes the canvas the window): each frame put into the canvas's 2D
// context at the back buffer's size, which the page stretches over the
// window with its style. Presenting then waits for the browser's next
// animation frame: the program's loop runs on (the build unwinds and
// resumes it with asyncify) while the browser shows the frame, at the
// display's pace, and not at all in a hidden tab. Module.zorviFrames counts
// the frames shown.
#include <emscripten/emscripten.h>

#include "platform/soft/presenter.h"

namespace platform::d3d8::soft {
namespace {

EM_ASYNC_JS(void, NextAnimationFrame, (), {
  await new Promise((shown) => requestAnimationFrame(shown));
});

}  // namespace

WindowPresenter::WindowPresenter(SDL_Window* window, unsigned width, unsigned height, bool, bool)
    : width_(width), height_(height) {
  window_ = window;
  ok_ = window != nullptr;
}

WindowPresenter::~WindowPresenter() = default;

void WindowPresenter::Release() { window_ = nullptr; }

void WindowPresenter::Present(const uint32_t* pixels) {
  if (!window_) return;
  // 0xAARRGGBB words are the bytes B, G, R, A; the canvas wants R, G, B, A.
  EM_ASM(
      {
        const canvas = Module['canvas'];
        if (!canvas) return;
        if (canvas.width !== $1 || canvas.height !== $2) {
          canvas.width = $1;
          canvas.height = $2;
        }
        const context = canvas.getContext('2d');
        const image = context.createImageData($1, $2);
        const src = HEAPU8.subarray($0, $0 + $1 * $2 * 4);
        const dst = image.data;
        for (let i = 0; i < dst.length; i += 4) {
          dst[i] = src[i + 2];
          dst[i + 1] = src[i + 1];
          dst[i + 2] = src[i];
          dst[i + 3] = 255;
        }
        context.putImageData(image, 0, 0);
        Module['zorviFrames'] = (Module['zorviFrames'] || 0) + 1;
      },
      pixels, width_, height_);
  NextAnimationFrame();
}

}  // namespace platform::d3d8::soft

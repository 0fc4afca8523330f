// The reference device's frames on the page's canvas (the browser's window
// layer makes the canvas the window), through WebGL2 or the canvas's 2D
// context (presenter_web.js). Presenting then waits for the browser's next
// animation frame: the program's loop runs on (the build unwinds and
// resumes it with asyncify) while the browser shows the frame, at the
// display's pace, and not at all in a hidden tab. Module.zorviFrames counts
// the frames shown.
#include <emscripten/emscripten.h>

#include "platform/soft/presenter.h"

extern "C" void zorvi_present(const uint32_t* pixels, int width, int height);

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
  zorvi_present(pixels, int(width_), int(height_));
  NextAnimationFrame();
}

}  // namespace platform::d3d8::soft

// The gl backend's contexts in the browser (gl_context.h): WebGL2, which is
// OpenGL ES 3.0, through emscripten's <emscripten/html5.h>, whatever `es`
// says. A window's context is on the page's canvas (the window layer makes
// the canvas the program's one window; the handle it gives is only used to
// hear of the window's end); a headless one is on a canvas of its own that
// the page never shows, so that the page's canvas stays free for the page
// (its exact mode draws the frame there). Neither has depth, stencil or
// multisampling: the backend draws into framebuffer objects of its own, and
// presenting copies the frame into the canvas.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/gl/gl_context.h"
#include "platform/win32/win32.h"

namespace platform::d3d8::gl {
namespace {

constexpr const char* kCanvas = "#canvas";
// The name emscripten finds a headless context's canvas under while the
// context is made.
constexpr const char* kOwnCanvas = "!zorvi-gl-canvas";

// A canvas that is in no page: an OffscreenCanvas where the browser has
// them.
EM_JS(void, JsNameOwnCanvas, (const char* name), {
  specialHTMLTargets[UTF8ToString(name)] =
      typeof OffscreenCanvas != 'undefined' ? new OffscreenCanvas(1, 1) : document.createElement('canvas');
});

EM_JS(void, JsForgetOwnCanvas, (const char* name), { delete specialHTMLTargets[UTF8ToString(name)]; });

// Ends a headless context's WebGL context at once rather than when the
// browser collects it: a page may hold only so many.
EM_JS(void, JsLoseContext, (EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle), {
  const context = GL.getContext(handle);
  const lose = context && context.GLctx.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
});

// The frame drawn is shown (counted in Module.zorviFrames, as the
// reference device's presenter counts them) at the next animation frame.
EM_ASYNC_JS(void, JsNextAnimationFrame, (), {
  Module['zorviFrames'] = (Module['zorviFrames'] || 0) + 1;
  await new Promise((shown) => requestAnimationFrame(shown));
});

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE MakeWebGl2(const char* target) {
  EmscriptenWebGLContextAttributes a;
  emscripten_webgl_init_context_attributes(&a);
  a.majorVersion = 2;
  a.minorVersion = 0;
  a.alpha = EM_FALSE;
  a.depth = EM_FALSE;
  a.stencil = EM_FALSE;
  a.antialias = EM_FALSE;
  a.preserveDrawingBuffer = EM_FALSE;
  return emscripten_webgl_create_context(target, &a);
}

void MakeContextCurrent(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context) {
  if (emscripten_webgl_get_current_context() != context) emscripten_webgl_make_context_current(context);
}

// The canvas's context. A canvas keeps the first context it gives for good,
// and ending it would also drop every handler the window layer has on the
// canvas: it is made once and kept, for every window device of the run.
//
// The canvas's drawing buffer follows the canvas's size on the page in
// device pixels, which presenting stretches the back buffer over (or, at
// the window's resolution, renders at). Presenting waits for the browser's
// next animation frame, which shows it: the program's loop runs on (the
// build unwinds and resumes it) at the display's pace, and not at all in a
// hidden tab. Once the window is gone nothing waits, as nothing is shown.
class CanvasContext final : public Context {
 public:
  CanvasContext(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context, SDL_Window* window) : context_(context) {
    releaseHook_ = platform::win32::AddReleaseHook(window, [this] { released_ = true; });
  }
  ~CanvasContext() override { platform::win32::RemoveReleaseHook(releaseHook_); }
  void MakeCurrent() override { MakeContextCurrent(context_); }
  void DrawableSize(int* width, int* height) override {
    emscripten_get_canvas_element_size(kCanvas, width, height);
    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size(kCanvas, &cssWidth, &cssHeight);
    const double ratio = emscripten_get_device_pixel_ratio();
    const int w = int(std::lround(cssWidth * ratio)), h = int(std::lround(cssHeight * ratio));
    // A canvas that is not laid out (hidden) keeps its size.
    if (w <= 0 || h <= 0 || (w == *width && h == *height)) return;
    emscripten_set_canvas_element_size(kCanvas, w, h);
    *width = w;
    *height = h;
  }
  void Swap() override {
    if (!released_) JsNextAnimationFrame();
  }

 private:
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context_;
  int releaseHook_ = 0;
  bool released_ = false;
};

class OwnCanvasContext final : public Context {
 public:
  explicit OwnCanvasContext(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context) : context_(context) {}
  ~OwnCanvasContext() override {
    JsLoseContext(context_);
    emscripten_webgl_destroy_context(context_);
  }
  void MakeCurrent() override { MakeContextCurrent(context_); }
  void DrawableSize(int* width, int* height) override { *width = *height = 0; }
  void Swap() override {}

 private:
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context_;
};

}  // namespace

std::unique_ptr<Context> Context::ForWindow(SDL_Window* window, bool, bool, std::string* why) {
  static EMSCRIPTEN_WEBGL_CONTEXT_HANDLE canvas = 0;
  if (canvas <= 0) canvas = MakeWebGl2(kCanvas);
  if (canvas <= 0) {
    *why = "the browser makes no WebGL2 context on the page's canvas";
    return nullptr;
  }
  auto c = std::make_unique<CanvasContext>(canvas, window);
  c->MakeCurrent();
  return c;
}

std::unique_ptr<Context> Context::Headless(bool, std::string* why) {
  JsNameOwnCanvas(kOwnCanvas);
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = MakeWebGl2(kOwnCanvas);
  JsForgetOwnCanvas(kOwnCanvas);
  if (context <= 0) {
    *why = "the browser makes no WebGL2 context";
    return nullptr;
  }
  auto c = std::make_unique<OwnCanvasContext>(context);
  c->MakeCurrent();
  return c;
}

}  // namespace platform::d3d8::gl

// The backend table: every device is made here, from a name, for every
// caller alike (the window-backed devices of Direct3DCreate8, the headless
// devices of tools and tests).
//
// The rows, in the order "auto" tries them:
//  - "gl": OpenGL 3.3 core or OpenGL ES 3.0, WebGL2 in the browser
//    (platform/gl/gl.h), taken by "auto" where it runs on a graphics
//    processor: not where its renderer is itself a software rasterizer
//    (llvmpipe, softpipe, ...), which is slower than the reference device.
//    In the browser, which names no renderer, wherever WebGL2 exists;
//  - "soft": the reference device (platform/soft/soft.h), deterministic,
//    taken by "auto" when no row before it is.
// Each row says what it needs of a window (WindowNeedsOpenGl), so that the
// program's entry can make the window the device will draw into; the window
// layer itself knows no device.
//
// ChooseBackend's message is one line saying which device was made and why,
// or why none could be.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "platform/d3d8/backend.h"
#include "platform/settings.h"

namespace platform::d3d8 {

struct BackendChoice {
  std::unique_ptr<Backend> backend;  // null when the request cannot be met
  std::string name;                  // the row's name when made
  std::string message;               // one line: which device and why, or why none
  bool windowResolution = false;     // it can render at the window's size
};

// Makes the backend `name` asks for ("auto" or "" walks the table), with the
// recording backend in front of it when `trace` is given.
BackendChoice ChooseBackend(std::string_view name, const BackendConfig& config,
                            std::ostream* trace = nullptr);
// The names ChooseBackend takes ("auto" included), and all of them as
// "soft, gl, auto" for messages.
bool IsBackendName(std::string_view name);
std::string BackendNames();

// The switches of `settings` that apply to every device, headless or not:
// the reference device's kernels and gl's clip control.
void ApplyDeviceSettings(const platform::Settings& settings, BackendConfig* config);

// Whether the window of a device asked for by `name` must be able to take
// an OpenGL context: for "gl", and for the reference device unless OpenGL
// here only rasterizes on the processor (it then presents without OpenGL).
// Found out without loading an OpenGL driver into this process.
bool WindowNeedsOpenGl(std::string_view name);

// How a headless device is to be made: the backend by name ("soft", "gl" or
// "auto"), threads for the soft backend, and an optional trace stream (the
// recording backend in front). The platform's switches (settings.h) that
// apply to every device (the reference device's kernels, gl's clip control)
// are read when it is made.
struct DeviceOptions {
  std::string backend = "soft";
  int threads = 0;
  std::ostream* trace = nullptr;
  UINT width = 640;
  UINT height = 480;
};

// A device that renders into memory (no window): for tools and tests.
// D3DERR_NOTAVAILABLE when the backend cannot be made; `message`, when
// given, receives ChooseBackend's line either way.
HRESULT CreateHeadlessDevice(const DeviceOptions& options, IDirect3DDevice8** device,
                             std::string* message = nullptr);

}  // namespace platform::d3d8

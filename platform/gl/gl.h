// The OpenGL 3.3 core backend, or OpenGL ES 3.0 (BackendConfig::glEs): in a
// window, or headless through surfaceless EGL; in the browser OpenGL ES 3.0
// on WebGL2, on the page's canvas or headless. It draws what the reference
// device draws (same coverage, culling and depth decisions, colours within a
// level or two) and can render at the window's own resolution
// (BackendConfig::windowResolution).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/d3d8/backend.h"

namespace platform::d3d8 {

// Null with the reason in `why` when no OpenGL 3.3 (or ES 3.0) context can
// be made, or the context cannot draw as the reference device does.
std::unique_ptr<Backend> CreateGlBackend(const BackendConfig& config, std::string* why);

// True for the names of OpenGL renderers that rasterize on the processor
// (llvmpipe, softpipe, ...: slower than the reference device).
bool IsSoftwareRenderer(std::string_view renderer);

// Whether OpenGL here is known to rasterize only on the processor, found
// out without loading an OpenGL driver into this process (a child process
// asks a headless context, once per process); `renderer`, when given,
// receives its name. False when OpenGL runs on a graphics processor and
// when that cannot be told without loading it, and always in the browser.
bool OpenGlOnlyOnProcessor(std::string* renderer = nullptr);

}  // namespace platform::d3d8

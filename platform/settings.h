// The switches the platform honours: environment variables, read by
// ReadSettings and nowhere else. The demo itself reads none (it has no
// command line and no configuration); these are for the people running it,
// benchmarking it or comparing its devices. The README lists them.
//
// Read each time a device is made, so that a process (a test) can make
// devices under different switches one after the other.
#pragma once

#include <string>

namespace platform {

struct Settings {
  // ZORVI_DEVICE: the backend of window-backed devices, "soft", "gl" or
  // "auto" (also when unset or empty).
  std::string device = "auto";
  // ZORVI_RESOLUTION=window: the gl device renders at the window's size.
  bool windowResolution = false;
  // ZORVI_VSYNC=0: a window's device presents as fast as frames are made.
  bool vsync = true;
  // ZORVI_SOFT_SIMD=avx2|sse4|sse: the reference device's kernels no wider
  // than that instruction set (=plain: those without any instruction set's
  // helpers); empty for the widest the processor runs.
  std::string softKernels;
  // ZORVI_GL_CLIP_CONTROL=0: the gl device takes the depth path of drivers
  // without clip control, where the driver has it too.
  bool glClipControl = true;
  // ZORVI_GL_ES=1: the gl device draws through OpenGL ES 3.0 (what WebGL2
  // offers) instead of desktop OpenGL 3.3.
  bool glEs = false;
  // ZORVI_TRACE=FILE: a window-backed device writes every call to FILE.
  std::string trace;
};

Settings ReadSettings();

}  // namespace platform

/*
 * Builds a fresh Settings from environment variables on each call, treating unset and empty ones
 * alike.
 */
#include "platform/settings.h"

#include <cstdlib>

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

Settings ReadSettings() {
  Settings s;
  if (std::string device = Env("ZORVI_DEVICE"); !device.empty()) s.device = device;
  s.windowResolution = Env("ZORVI_RESOLUTION") == "window";
  // Only an exact "0" turns this off; unset, empty or "false" all leave it on.
  s.vsync = Env("ZORVI_VSYNC") != "0";
  s.softKernels = Env("ZORVI_SOFT_SIMD");
  s.glClipControl = Env("ZORVI_GL_CLIP_CONTROL") != "0";
  s.glEs = Env("ZORVI_GL_ES") == "1";
  s.trace = Env("ZORVI_TRACE");
  return s;
}

}  // namespace platform

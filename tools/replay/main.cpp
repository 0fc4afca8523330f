// zorvi-replay: plays a device trace on a fresh headless device and writes
// the back buffer as a PNG.
//
//   zorvi-replay [--device soft|gl|auto] [--threads N] [--size WxH] [--png OUT] TRACE
//
// The device is the reference one unless --device names another (gl runs
// headless through EGL; auto chooses as window-backed devices do). TRACE is a file in the format of platform/d3d8/trace.h, or - for standard
// input. Exit status: 0 done, 1 error in the trace or in writing the picture,
// 2 bad arguments or device not available.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/d3d8/device.h"
#include "tools/common/png.h"
#include "tools/replay/replay.h"
#include "platform/d3d8/backends.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zorvi-replay [--device soft|gl|auto] [--threads N] [--size WxH] [--png OUT] TRACE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::d3d8::DeviceOptions options;
  std::string png, tracePath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--device") {
      const char* v = value();
      if (!v) return Usage();
      options.backend = v;
    } else if (a == "--threads") {
      const char* v = value();
      if (!v) return Usage();
      options.threads = std::atoi(v);
    } else if (a == "--size") {
      const char* v = value();
      unsigned w = 0, h = 0;
      if (!v || std::sscanf(v, "%ux%u", &w, &h) != 2) return Usage();
      options.width = w, options.height = h;
    } else if (a == "--png") {
      const char* v = value();
      if (!v) return Usage();
      png = v;
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return Usage();
    } else if (tracePath.empty()) {
      tracePath = a;
    } else {
      return Usage();
    }
  }
  if (tracePath.empty()) return Usage();
  IDirect3DDevice8* device = nullptr;
  std::string message;
  if (FAILED(platform::d3d8::CreateHeadlessDevice(options, &device, &message)) || !device) {
    std::fprintf(stderr, "zorvi-replay: %s\n", message.c_str());
    return 2;
  }
  if (options.backend == "auto") std::fprintf(stderr, "zorvi-replay: %s\n", message.c_str());

  std::ifstream file;
  std::istream* in = &std::cin;
  tools::replay::ReplayOptions ro;
  if (tracePath != "-") {
    file.open(tracePath);
    if (!file) {
      std::fprintf(stderr, "zorvi-replay: cannot open %s\n", tracePath.c_str());
      device->Release();
      return 1;
    }
    in = &file;
    size_t slash = tracePath.rfind('/');
    ro.baseDir = slash == std::string::npos ? "." : tracePath.substr(0, slash);
  }
  std::string error;
  if (!tools::replay::Replay(*in, device, ro, &error)) {
    std::fprintf(stderr, "%s:%s\n", tracePath.c_str(), error.c_str());
    device->Release();
    return 1;
  }

  int status = 0;
  if (!png.empty()) {
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    if (!platform::d3d8::ReadBackBuffer(device, pixels, w, h)) {
      std::fprintf(stderr, "zorvi-replay: cannot read the back buffer\n");
      status = 1;
    } else {
      const std::vector<uint8_t> bytes = tools::common::EncodePng(pixels, w, h);
      if (bytes.empty() || !tools::common::WriteFileBytes(png, bytes)) {
        std::fprintf(stderr, "zorvi-replay: cannot write %s\n", png.c_str());
        status = 1;
      }
    }
  }
  device->Release();
  return status;
}

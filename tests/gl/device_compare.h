// Comparing the gl device with the reference device: a trace (the text of
// platform/d3d8/trace.h) replayed on a fresh headless device of each kind,
// the back buffer read after every Present, and the frames compared pixel
// by pixel (largest channel difference, pixels beyond a tolerance, pixels
// drawn on one device only) and as a whole (PSNR over r, g, b).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace devcompare {

struct Frame {
  UINT width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top down
};

// The back buffer after every Present of `trace`, replayed on a fresh
// headless `backend` device of the given size; false with `error` set when
// the device cannot be made or the trace does not replay.
bool ReplayFrames(const std::string& trace, const std::string& backend, UINT width, UINT height,
                  std::vector<Frame>* frames, std::string* error);

// Pixels the comparison leaves out (implementation-defined spots).
using Ignore = std::function<bool(UINT x, UINT y)>;

struct FrameDiff {
  int maxChannel = 0;  // largest r, g or b difference over the compared pixels
  int over = 0;        // compared pixels with a channel off by more than the tolerance
  // With texel edges told apart: pixels drawn on both devices and beyond the
  // tolerance that look like point sampling exactly on a texel edge, left
  // out of the figures above (each alone among its neighbours, showing on
  // each device the colour the other shows next to it).
  int texelEdges = 0;
  int coverage = 0;    // compared pixels at `background` on one device only
  int ignored = 0;     // pixels left out, and how many of them differ beyond the tolerance
  int ignoredOver = 0;
  double psnr = 0;     // over every pixel's r, g and b; infinite when equal
  UINT worstX = 0, worstY = 0;
  uint32_t worstA = 0, worstB = 0;  // the pixels at the largest difference
};

FrameDiff Compare(const Frame& a, const Frame& b, int tolerance, uint32_t background,
                  const Ignore& ignore = {}, bool texelEdges = false);
double Psnr(const Frame& a, const Frame& b);
std::string Describe(const FrameDiff& d);

// Every frame of `trace` on the reference device (a) and the gl device (b).
struct TraceDiff {
  std::string error;  // empty when both devices replayed the trace
  std::vector<FrameDiff> frames;
  size_t worst = 0;   // the frame with the lowest PSNR
};
TraceDiff CompareOnDevices(const std::string& trace, UINT width, UINT height, int tolerance,
                           uint32_t background, const Ignore& ignore = {}, bool texelEdges = false);

// Whether a headless gl device can be made here, under the platform's
// switches (OpenGL ES with ZORVI_GL_ES=1); the reason when not. The first
// call prints the renderer the tests draw on.
bool GlAvailable(std::string* why);

}  // namespace devcompare

// Skips the test, saying why, when no gl device can be made at all.
#define SKIP_WITHOUT_GL()                                                               \
  do {                                                                                  \
    std::string why_;                                                                   \
    if (!devcompare::GlAvailable(&why_)) GTEST_SKIP() << "no gl device: " << why_;      \
  } while (0)

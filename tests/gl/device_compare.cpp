/*
 * Replays one recorded trace on two devices and measures how far the resulting frames differ.
 * CompareOnDevices runs ReplayFrames for "soft" and then "gl", pairs the frames by index and hands
 * each pair to Compare. Compare sorts pixels into texel edges, ignored ones and counted ones,
 * while Psnr rates the whole frame, left-out pixels included. GlAvailable stands apart: it probes
 * for a gl device once and remembers the answer for the rest of the process.
 */
#include "tests/gl/device_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "platform/d3d8/device.h"
#include "tools/replay/replay.h"
#include "platform/d3d8/backends.h"
#include "platform/gl/gl.h"
#include "platform/settings.h"

namespace devcompare {

// Frames are appended, so a replay that fails midway still leaves those already captured in the
// list. The error is written only on failure.
bool ReplayFrames(const std::string& trace, const std::string& backend, UINT width, UINT height,
                  std::vector<Frame>* frames, std::string* error) {
  platform::d3d8::DeviceOptions o;
  o.backend = backend;
  o.width = width;
  o.height = height;
  IDirect3DDevice8* d = nullptr;
  std::string message;
  if (FAILED(platform::d3d8::CreateHeadlessDevice(o, &d, &message))) {
    *error = message;
    return false;
  }
  tools::replay::ReplayOptions ro;
  // The callback holds d and frames by reference, so d may be released only after Replay has
  // returned.
  ro.afterPresent = [&] {
    Frame f;
    platform::d3d8::ReadBackBuffer(d, f.pixels, f.width, f.height);
    frames->push_back(std::move(f));
  };
  std::istringstream in(trace);
  std::string err;
  const bool ok = tools::replay::Replay(in, d, ro, &err);
  if (!ok) *error = backend + ": " + err;
  d->Release();
  return ok;
}

static int Channel(uint32_t c, int shift) { return int((c >> shift) & 255); }

// The largest gap among the three low bytes; the top byte is not compared. 0xFF102030 against
// 0x00122530 gives gaps of 0, 5 and 2, so 5.
static int Difference(uint32_t pa, uint32_t pb) {
  int m = 0;
  for (int s : {0, 8, 16}) m = std::max(m, std::abs(Channel(pa, s) - Channel(pb, s)));
  return m;
}

// Whether pixel (x, y), beyond the tolerance, is alone among its neighbours
// in being so, and each frame shows next to it the colour the other shows
// there: a texel edge through the pixel's sample point, sampled to either
// side.
static bool LooksSampledOnTexelEdge(const Frame& a, const Frame& b, const std::vector<int>& diff, int tolerance,
                                    UINT x, UINT y) {
  const size_t at = size_t(y) * a.width + x;
  bool aNext = false, bNext = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      // Signed, so that the neighbour left of x = 0 becomes -1 and is skipped instead of wrapping
      // to a huge index.
      const int nx = int(x) + dx, ny = int(y) + dy;
      if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= int(a.width) || ny >= int(a.height)) continue;
      const size_t n = size_t(ny) * a.width + size_t(nx);
      // One differing neighbour is enough to refuse: a cluster of wrong pixels must count as a
      // real difference.
      if (diff[n] > tolerance) return false;
      aNext = aNext || Difference(a.pixels[n], b.pixels[at]) <= tolerance;
      bNext = bNext || Difference(b.pixels[n], a.pixels[at]) <= tolerance;
    }
  return aNext && bNext;
}

FrameDiff Compare(const Frame& a, const Frame& b, int tolerance, uint32_t background, const Ignore& ignore,
                  bool texelEdges) {
  FrameDiff d;
  d.psnr = Psnr(a, b);
  // Returning here keeps the loops below from indexing b with a's dimensions; every pixel of a is
  // reported as over.
  if (a.width != b.width || a.height != b.height) {
    d.maxChannel = 255;
    d.over = int(a.width * a.height);
    return d;
  }
  std::vector<int> diff(a.pixels.size());
  // Filled for the whole frame first, because the texel edge test also reads neighbours to the
  // right and below.
  for (size_t i = 0; i < diff.size(); ++i) diff[i] = Difference(a.pixels[i], b.pixels[i]);
  for (UINT y = 0; y < a.height; ++y)
    for (UINT x = 0; x < a.width; ++x) {
      const uint32_t pa = a.pixels[size_t(y) * a.width + x] & 0xFFFFFFu, pb = b.pixels[size_t(y) * a.width + x] & 0xFFFFFFu;
      const int m = diff[size_t(y) * a.width + x];
      // Coverage is never left out: a pixel drawn on one device only is not
      // a texel edge.
      const bool drawnOnBoth = pa != (background & 0xFFFFFFu) && pb != (background & 0xFFFFFFu);
      // Tested before ignore, so a pixel that meets both conditions is counted as a texel edge.
      if (texelEdges && m > tolerance && drawnOnBoth && LooksSampledOnTexelEdge(a, b, diff, tolerance, x, y)) {
        ++d.texelEdges;
        continue;
      }
      if (ignore && ignore(x, y)) {
        ++d.ignored;
        d.ignoredOver += m > tolerance;
        continue;
      }
      // The strict comparison keeps the first of equally bad pixels, in row order.
      if (m > d.maxChannel) d.maxChannel = m, d.worstX = x, d.worstY = y, d.worstA = pa, d.worstB = pb;
      d.over += m > tolerance;
      // Counts a pixel that is background in exactly one frame, even if its difference is within
      // tolerance.
      d.coverage += (pa == (background & 0xFFFFFFu)) != (pb == (background & 0xFFFFFFu));
    }
  return d;
}

// Identical frames give infinity, which also avoids dividing by zero; empty or unequal pixel
// counts give 0.
double Psnr(const Frame& a, const Frame& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int s : {0, 8, 16}) {
      const double e = Channel(a.pixels[i], s) - Channel(b.pixels[i], s);
      sum += e * e;
    }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  // Averaged over three channels per pixel. If every channel is off by 1, the mean is 1 and the
  // result about 48.1 dB.
  const double mse = sum / (3.0 * double(a.pixels.size()));
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::string Describe(const FrameDiff& d) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "max channel difference %d (at %u,%u: 0x%06X vs 0x%06X), %d pixels beyond tolerance, "
                "%d drawn on one device only, %d left out (%d of them beyond tolerance), %d on texel edges, "
                "PSNR %.1f dB",
                d.maxChannel, d.worstX, d.worstY, d.worstA, d.worstB, d.over, d.coverage, d.ignored, d.ignoredOver,
                d.texelEdges, d.psnr);
  return buf;
}

TraceDiff CompareOnDevices(const std::string& trace, UINT width, UINT height, int tolerance, uint32_t background,
                           const Ignore& ignore, bool texelEdges) {
  TraceDiff t;
  std::vector<Frame> soft, gl;
  // The gl replay is skipped when soft fails, so the error keeps the first reason.
  if (!ReplayFrames(trace, "soft", width, height, &soft, &t.error) ||
      !ReplayFrames(trace, "gl", width, height, &gl, &t.error))
    return t;
  if (soft.size() != gl.size()) {
    t.error = "the devices gave different numbers of frames";
    return t;
  }
  for (size_t i = 0; i < soft.size(); ++i) {
    t.frames.push_back(Compare(soft[i], gl[i], tolerance, background, ignore, texelEdges));
    // Lower PSNR is worse; on a tie the earlier frame stays.
    if (t.frames[i].psnr < t.frames[t.worst].psnr) t.worst = i;
  }
  return t;
}

bool GlAvailable(std::string* why) {
  // -1 means not probed yet, 0 unavailable, 1 available. The reason is static too, so later
  // callers get it without another probe.
  static int known = -1;
  static std::string reason;
  if (known < 0) {
    platform::d3d8::BackendConfig config;
    platform::d3d8::ApplyDeviceSettings(platform::ReadSettings(), &config);
    std::unique_ptr<platform::d3d8::Backend> gl = platform::d3d8::CreateGlBackend(config, &reason);
    known = gl != nullptr;
    if (gl) std::printf("[ gl device ] %s\n", gl->Renderer().c_str());
  }
  if (!known && why) *why = reason;
  return known == 1;
}

}  // namespace devcompare

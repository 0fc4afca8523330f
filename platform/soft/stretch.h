// Stretches a 32-bit picture over another size for showing it in a window:
// a copy when the sizes match, bilinear otherwise, in 8-bit fixed point.
// Each target pixel's centre maps onto the source (half-pixel centres) and
// blends the four nearest source pixels; edges repeat the border pixels.
// All four bytes of a pixel are blended alike.
//
// The column and row tables are kept for the sizes last used, so that a
// window stretched frame after frame allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::d3d8::soft {

class Stretch {
 public:
  // `src`: sw x sh pixels, rows packed; `dst`: dw x dh pixels, rows
  // `dstPitch` bytes apart.
  void Run(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh, int dstPitch);

 private:
  struct Tap {
    int i0, i1;  // the two source columns or rows: i1 == i0 + 1 when from > 1
    uint32_t w;  // weight of i1, 0..256
  };
  static void Taps(int from, int to, std::vector<Tap>& taps);
  void HorizontalRow(const uint32_t* row, uint32_t* out) const;

  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::vector<Tap> cols_, rows_;
  // Per target column, the weights of its two source pixels as four 16-bit
  // lanes each, for blending all four bytes of both at once.
  std::vector<uint16_t> colWeights_;
  // The two source rows around the current target row, stretched
  // horizontally, and which source rows they hold.
  std::vector<uint32_t> lines_[2];
  int lineRow_[2] = {-1, -1};
};

}  // namespace platform::d3d8::soft

#include "platform/soft/stretch.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::d3d8::soft {

namespace {

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Words16 __attribute__((vector_size(32)));

// a + (b - a) * w / 256 on the bytes of two pixels, two bytes at a time.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ag;
}

}  // namespace

void Stretch::Taps(int from, int to, std::vector<Tap>& taps) {
  taps.resize(size_t(to));
  for (int i = 0; i < to; ++i) {
    // Source position of the target pixel's centre, in 1/256 pixels, less
    // half a pixel: (i + 0.5) * from / to - 0.5.
    const int64_t p = (int64_t(2 * i + 1) * from * 256) / (2 * int64_t(to)) - 128;
    // Outside the border pixels' centres the border pixel alone, taken as
    // the last pair's second pixel at full weight so that the pair always
    // lies inside the source.
    const int i0 = p <= 0 ? 0 : int(p >> 8);
    if (from == 1)
      taps[size_t(i)] = Tap{0, 0, 0};
    else if (i0 >= from - 1)
      taps[size_t(i)] = Tap{from - 2, from - 1, 256};
    else
      taps[size_t(i)] = Tap{i0, i0 + 1, p <= 0 ? 0u : uint32_t(p & 255)};
  }
}

void Stretch::HorizontalRow(const uint32_t* row, uint32_t* out) const {
  const Tap* t = cols_.data();
  int x = 0;
  if (sw_ > 1) {
    // Two target pixels a step: each one's source pair (i1 = i0 + 1 here)
    // widened to 16 bits, weighed, and the pair's halves added (at most
    // 255 * 256: no lane overflows).
    for (; x + 2 <= dw_; x += 2) {
      uint64_t pairs[2];
      Words16 w;
      std::memcpy(&pairs[0], row + t[x].i0, 8);
      std::memcpy(&pairs[1], row + t[x + 1].i0, 8);
      std::memcpy(&w, colWeights_.data() + size_t(x) * 8, sizeof w);
      Bytes16 both;
      std::memcpy(&both, pairs, sizeof both);
      const Words16 m = __builtin_convertvector(both, Words16) * w;
      const Words16 sum = (m + __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11)) >> 8;
      const Bytes16 px = __builtin_convertvector(sum, Bytes16);
      std::memcpy(out + x, &px, 4);
      std::memcpy(out + x + 1, reinterpret_cast<const char*>(&px) + 8, 4);
    }
  }
  for (; x < dw_; ++x) out[x] = Lerp(row[t[x].i0], row[t[x].i1], t[x].w);
}

void Stretch::Run(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh, int dstPitch) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  auto* out = reinterpret_cast<uint8_t*>(dst);
  if (sw == dw && sh == dh) {
    for (int y = 0; y < dh; ++y) std::memcpy(out + size_t(y) * size_t(dstPitch), src + size_t(y) * size_t(sw), size_t(sw) * 4);
    return;
  }
  if (sw != sw_ || dw != dw_) {
    Taps(sw, dw, cols_);
    colWeights_.resize(size_t(dw) * 8);
    for (int x = 0; x < dw; ++x)
      for (int k = 0; k < 8; ++k) colWeights_[size_t(x) * 8 + size_t(k)] = uint16_t(k < 4 ? 256 - cols_[size_t(x)].w : cols_[size_t(x)].w);
  }
  if (sh != sh_ || dh != dh_) Taps(sh, dh, rows_);
  sw_ = sw, sh_ = sh, dw_ = dw, dh_ = dh;
  for (auto& line : lines_) line.resize(size_t(dw));
  // The picture changed since the last call: no stretched row is current.
  lineRow_[0] = lineRow_[1] = -1;
  for (int y = 0; y < dh; ++y) {
    const Tap& r = rows_[size_t(y)];
    // Rows move down as y does: the row wanted for i0 is often the one
    // last time's i1 stretched.
    if (lineRow_[0] != r.i0) {
      if (lineRow_[1] == r.i0) {
        std::swap(lines_[0], lines_[1]);
        std::swap(lineRow_[0], lineRow_[1]);
      } else {
        HorizontalRow(src + size_t(r.i0) * size_t(sw), lines_[0].data());
        lineRow_[0] = r.i0;
      }
    }
    if (r.w != 0 && lineRow_[1] != r.i1) {
      HorizontalRow(src + size_t(r.i1) * size_t(sw), lines_[1].data());
      lineRow_[1] = r.i1;
    }
    auto* o = reinterpret_cast<uint32_t*>(out + size_t(y) * size_t(dstPitch));
    const uint32_t* a = lines_[0].data();
    const uint32_t* b = lines_[1].data();
    if (r.w == 0) {
      std::memcpy(o, a, size_t(dw) * 4);
    } else {
      // Four pixels a step, their bytes widened to 16 bits.
      const uint16_t wb = uint16_t(r.w), wa = uint16_t(256 - r.w);
      int x = 0;
      for (; x + 4 <= dw; x += 4) {
        Bytes16 pa, pb;
        std::memcpy(&pa, a + x, sizeof pa);
        std::memcpy(&pb, b + x, sizeof pb);
        const Words16 mix = (__builtin_convertvector(pa, Words16) * wa + __builtin_convertvector(pb, Words16) * wb) >> 8;
        const Bytes16 px = __builtin_convertvector(mix, Bytes16);
        std::memcpy(o + x, &px, sizeof px);
      }
      for (; x < dw; ++x) o[x] = Lerp(a[x], b[x], r.w);
    }
  }
}

}  // namespace platform::d3d8::soft

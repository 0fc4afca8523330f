// The vector types of the pixel kernels and the helpers whose code depends
// on the instruction set. The kernels (raster_kernels.inc) are compiled
// once per instruction set, in the namespace ZSOFT_NS: AVX-512 F and BW,
// AVX2, SSE4.2 and the x86-64 baseline (SSE2) on x86-64, NEON on ARM64,
// SIMD128 in WebAssembly; this header gives each build its types and
// helpers. A vector is one register: sixteen lanes with AVX-512, eight with
// AVX2, four on every 128-bit instruction set. Anything else (a compiler
// with no vector instructions it knows) gets the same four lanes written
// with plain vector operations, which every build also has as a check
// (ZSOFT_PLAIN, raster_plain.cpp). (A portable SIMD library in their place was
// tried on the bilinear sampling and the stage: for the same operations it
// was a fifth slower on SSE4 and AVX2 and a tenth in WebAssembly, longer to
// read, and without the masked gathers and scatters and two-register
// permutes the wide builds use.)
//
// Every helper gives the same value, lane by lane, in every build; only the
// instructions differ. Min and Max are what the x86 min and max
// instructions compute (the second operand on NaN or equal), ToI
// truncates (never asked of a value beyond the 32-bit range, where x86
// gives 0x80000000 and NEON and WebAssembly saturate), Floor is exact below
// 2^31 in magnitude, MulHrs is
// round(a * b / 2^15) with halves rounded up (never asked of -32768 times
// -32768, where instruction sets differ), MulHi, AddSat and SubSat are the
// unsigned 16-bit high product and saturating sum and difference, and the
// gathers read exactly the texels they name.
#pragma once

#ifndef ZSOFT_NS
#error "simd.h is part of the pixel kernels: included by raster_kernels.inc, which defines ZSOFT_NS"
#endif

#if ZSOFT_PLAIN
// The plain vector operations alone, on any processor (raster_plain.cpp).
#elif defined(__wasm_simd128__)
#define ZSOFT_WASM 1
#include <wasm_simd128.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define ZSOFT_NEON 1
#include <arm_neon.h>
#elif defined(__SSE2__)
#define ZSOFT_X86 1
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::d3d8::soft::ZSOFT_NS {
namespace {

// Pixels per step: one register of 32-bit lanes.
#if ZSOFT_X86 && defined(__AVX512F__) && defined(__AVX512BW__)
#define ZSOFT_512 1
constexpr int kLanes = 16;
#elif ZSOFT_X86 && defined(__AVX2__)
#define ZSOFT_256 1
constexpr int kLanes = 8;
#else
#define ZSOFT_128 1
constexpr int kLanes = 4;
#endif
typedef float vf __attribute__((vector_size(4 * kLanes)));
typedef int32_t vi __attribute__((vector_size(4 * kLanes)));
typedef uint16_t vh __attribute__((vector_size(2 * kLanes)));
typedef int16_t vs __attribute__((vector_size(4 * kLanes)));
typedef int32_t vw __attribute__((vector_size(8 * kLanes)));
typedef uint32_t vuw __attribute__((vector_size(8 * kLanes)));
// Unsigned 16-bit halves of the 32-bit lanes: the combiner's channels
// (shading.h), two per pixel.
typedef uint16_t vu __attribute__((vector_size(4 * kLanes)));
typedef uint8_t vb __attribute__((vector_size(4 * kLanes)));

#if ZSOFT_512
const vi kLane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#elif ZSOFT_256
const vi kLane = {0, 1, 2, 3, 4, 5, 6, 7};
#else
const vi kLane = {0, 1, 2, 3};
#endif

// Lanes of a and b picked by constant indices (b's lanes numbered after
// a's).
#define ZSOFT_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)

// The helpers below are always inlined: the kernels are large enough that
// GCC would otherwise leave some of them as calls, and a call spills every
// vector register.
[[gnu::always_inline]] inline vf Splat(float f) { return vf{} + f; }
[[gnu::always_inline]] inline vi SplatI(int i) { return vi{} + i; }
[[gnu::always_inline]] inline vf ToF(vi v) { return __builtin_convertvector(v, vf); }
[[gnu::always_inline]] inline vi ToI(vf v) { return __builtin_convertvector(v, vi); }  // truncates
// a < b ? a : b and a > b ? a : b: exactly what the x86 min and max
// instructions compute (the second operand on NaN or equal), so those are
// used where the compiler might build a compare and a blend (WebAssembly's
// pmin and pmax are the same rule with the operands swapped; NEON's min and
// max give NaN for a NaN operand: not used).
[[gnu::always_inline]] inline vf Min(vf a, vf b) {
#if ZSOFT_512
  return (vf)_mm512_mask_min_ps((__m512)a, 0xFFFF, (__m512)a, (__m512)b);
#elif ZSOFT_256
  return (vf)_mm256_min_ps((__m256)a, (__m256)b);
#elif ZSOFT_X86
  return (vf)_mm_min_ps((__m128)a, (__m128)b);
#elif ZSOFT_WASM
  return (vf)wasm_f32x4_pmin((v128_t)b, (v128_t)a);  // pmin(x, y) is y < x ? y : x
#else
  return a < b ? a : b;
#endif
}
[[gnu::always_inline]] inline vf Max(vf a, vf b) {
#if ZSOFT_512
  return (vf)_mm512_mask_max_ps((__m512)a, 0xFFFF, (__m512)a, (__m512)b);
#elif ZSOFT_256
  return (vf)_mm256_max_ps((__m256)a, (__m256)b);
#elif ZSOFT_X86
  return (vf)_mm_max_ps((__m128)a, (__m128)b);
#elif ZSOFT_WASM
  return (vf)wasm_f32x4_pmax((v128_t)b, (v128_t)a);  // pmax(x, y) is x < y ? y : x
#else
  return a > b ? a : b;
#endif
}
[[gnu::always_inline]] inline vi MinI(vi a, vi b) { return a < b ? a : b; }
[[gnu::always_inline]] inline vi MaxI(vi a, vi b) { return a > b ? a : b; }
// floor for |v| < 2^31 (exact either way).
[[gnu::always_inline]] inline vf Floor(vf v) {
#if ZSOFT_512
  return (vf)_mm512_mask_roundscale_ps((__m512)v, 0xFFFF, (__m512)v,
                                       _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#elif ZSOFT_256
  return (vf)_mm256_floor_ps((__m256)v);
#elif ZSOFT_X86 && defined(__SSE4_1__)
  return (vf)_mm_floor_ps((__m128)v);
#elif ZSOFT_NEON
  return (vf)vrndmq_f32((float32x4_t)v);
#elif ZSOFT_WASM
  return (vf)wasm_f32x4_floor((v128_t)v);
#else
  vf t = ToF(ToI(v));
  return t > v ? t - 1.0f : t;
#endif
}
// The square root, correctly rounded.
[[gnu::always_inline]] inline vf Sqrt(vf v) {
#if ZSOFT_512
  return (vf)_mm512_sqrt_ps((__m512)v);
#elif ZSOFT_256
  return (vf)_mm256_sqrt_ps((__m256)v);
#elif ZSOFT_X86
  return (vf)_mm_sqrt_ps((__m128)v);
#elif ZSOFT_NEON
  return (vf)vsqrtq_f32((float32x4_t)v);
#elif ZSOFT_WASM
  return (vf)wasm_f32x4_sqrt((v128_t)v);
#else
  for (int i = 0; i < kLanes; ++i) v[i] = std::sqrt(v[i]);
  return v;
#endif
}
// The operations of DepthCode, LodLog2 and FootprintOf (raster.h) on
// vectors.
struct VectorOps {
  using I = vi;
  [[gnu::always_inline]] static vf Min(vf a, vf b) { return ZSOFT_NS::Min(a, b); }
  [[gnu::always_inline]] static vf Max(vf a, vf b) { return ZSOFT_NS::Max(a, b); }
  [[gnu::always_inline]] static vi ToI(vf a) { return ZSOFT_NS::ToI(a); }
  [[gnu::always_inline]] static vf ToF(vi a) { return ZSOFT_NS::ToF(a); }
  [[gnu::always_inline]] static vf Sqrt(vf a) { return ZSOFT_NS::Sqrt(a); }
  [[gnu::always_inline]] static vf Ceil(vf a) { return -Floor(-a); }
};
// Lane i set to lane i / 2 (the first half of the lanes spread over all).
template <typename V>
[[gnu::always_inline]] inline V SpreadLow(V v) {
#if ZSOFT_512
  return ZSOFT_SHUFFLE(v, v, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
#elif ZSOFT_256
  return ZSOFT_SHUFFLE(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
#else
  return ZSOFT_SHUFFLE(v, v, 0, 0, 1, 1);
#endif
}
// The largest lane.
[[gnu::always_inline]] inline int MaxLane(vi v) {
  int m = v[0];
  for (int i = 1; i < kLanes; ++i) m = v[i] > m ? v[i] : m;
  return m;
}
[[gnu::always_inline]] inline bool Any(vi m) {
#if ZSOFT_512
  return _mm512_test_epi32_mask((__m512i)m, (__m512i)m) != 0;
#elif ZSOFT_256
  return !_mm256_testz_si256((__m256i)m, (__m256i)m);
#elif ZSOFT_X86
  return _mm_movemask_epi8((__m128i)m) != 0;
#elif ZSOFT_NEON
  return vmaxvq_u32((uint32x4_t)m) != 0;
#elif ZSOFT_WASM
  return wasm_v128_any_true((v128_t)m);
#else
  uint64_t p[kLanes / 2];
  std::memcpy(p, &m, sizeof p);
  uint64_t any = 0;
  for (uint64_t x : p) any |= x;
  return any != 0;
#endif
}
// Bit i set when lane i of the mask is set (all ones; clear lanes are 0).
[[gnu::always_inline]] inline uint32_t LaneBits(vi m) {
#if ZSOFT_512
  return _mm512_test_epi32_mask((__m512i)m, (__m512i)m);
#elif ZSOFT_256
  return uint32_t(_mm256_movemask_ps((__m256)m));
#elif ZSOFT_X86
  return uint32_t(_mm_movemask_ps((__m128)m));
#elif ZSOFT_NEON
  const uint32x4_t bit = {1, 2, 4, 8};
  return vaddvq_u32(vandq_u32((uint32x4_t)m, bit));
#elif ZSOFT_WASM
  return wasm_i32x4_bitmask((v128_t)m);
#else
  uint32_t bits = 0;
  for (int i = 0; i < kLanes; ++i) bits |= uint32_t(m[i] != 0) << i;
  return bits;
#endif
}
[[gnu::always_inline]] inline bool AllEqual(vi v) {
  vi first = SplatI(v[0]);
  return !Any(v != first);
}
// The texels at `left` and at `right`, where right = left + 1 in most lanes.
// Those pairs come from one 64-bit load each (the texel arrays carry one
// spare texel at the end), a 64-bit gather with AVX-512 and scalar loads
// elsewhere, and the other lanes are fetched on their own. (Picking texels
// out of two vector loads when all lie within 32 of each other did not pay:
// on the benchmark frames under one call in ten qualified, and the test
// cost more than it saved.)
[[gnu::always_inline]] inline void GatherPair(const uint32_t* base, vi left, vi right, vi& a, vi& b) {
#if ZSOFT_512
  const __m512i l = (__m512i)left;
  const long long* p = reinterpret_cast<const long long*>(base);
  const __m256i lo = _mm512_castsi512_si256(l);
  const __m256i hi = _mm512_mask_extracti64x4_epi64(_mm256_setzero_si256(), 0xF, l, 1);
  __m512i g0 = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), 0xFF, lo, p, 4);
  __m512i g1 = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), 0xFF, hi, p, 4);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  a = (vi)_mm512_permutex2var_epi32(g0, even, g1);
  __m512i r = _mm512_permutex2var_epi32(g0, odd, g1);
  const __mmask16 apart = _mm512_cmpneq_epi32_mask((__m512i)right, _mm512_add_epi32(l, _mm512_set1_epi32(1)));
  if (apart) r = _mm512_mask_i32gather_epi32(r, apart, (__m512i)right, reinterpret_cast<const int*>(base), 4);
  b = (vi)r;
#elif ZSOFT_256
  const __m256i l = (__m256i)left;
  const __m256i apart = _mm256_xor_si256(_mm256_cmpeq_epi32((__m256i)right, _mm256_add_epi32(l, _mm256_set1_epi32(1))),
                                         _mm256_set1_epi32(-1));
  alignas(32) int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), l);
  auto pair = [&](int i) {
    long long v;
    std::memcpy(&v, base + at[i], sizeof v);
    return v;
  };
  // Lanes 0 1 4 5 in one register, 2 3 6 7 in the other, so that one
  // shuffle per 128-bit half sorts left and right texels back into order.
  __m128i p0 = _mm_insert_epi64(_mm_cvtsi64_si128(pair(0)), pair(1), 1);
  __m128i p2 = _mm_insert_epi64(_mm_cvtsi64_si128(pair(2)), pair(3), 1);
  __m128i p4 = _mm_insert_epi64(_mm_cvtsi64_si128(pair(4)), pair(5), 1);
  __m128i p6 = _mm_insert_epi64(_mm_cvtsi64_si128(pair(6)), pair(7), 1);
  const __m256 x = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(p0), p4, 1));
  const __m256 y = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(p2), p6, 1));
  a = (vi)_mm256_castps_si256(_mm256_shuffle_ps(x, y, 0x88));
  __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(x, y, 0xDD));
  if (!_mm256_testz_si256(apart, apart))
    r = _mm256_mask_i32gather_epi32(r, reinterpret_cast<const int*>(base), (__m256i)right, apart, 4);
  b = (vi)r;
#else
  // Four 64-bit loads, two pairs to a register; the even lanes are the
  // left texels, the odd ones the right.
  uint64_t pairs[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&pairs[i], base + left[i], sizeof pairs[i]);
  vi p0, p1;
  std::memcpy(&p0, pairs, sizeof p0);
  std::memcpy(&p1, pairs + 2, sizeof p1);
  a = ZSOFT_SHUFFLE(p0, p1, 0, 2, 4, 6);
  b = ZSOFT_SHUFFLE(p0, p1, 1, 3, 5, 7);
  for (uint32_t m = LaneBits(right != left + 1); m; m &= m - 1) {
    const int i = __builtin_ctz(m);
    b[i] = int32_t(base[right[i]]);
  }
#endif
}

[[gnu::always_inline]] inline vi Gather(const uint32_t* base, vi index) {
#if ZSOFT_512
  return (vi)_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, (__m512i)index,
                                         reinterpret_cast<const int*>(base), 4);
#elif ZSOFT_256
  return (vi)_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), (__m256i)index, 4);
#else
  return vi{int32_t(base[index[0]]), int32_t(base[index[1]]), int32_t(base[index[2]]), int32_t(base[index[3]])};
#endif
}

[[gnu::always_inline]] inline vs MulHrs(vs a, vs b) {  // round(a * b / 2^15)
#if ZSOFT_512
  return (vs)_mm512_mulhrs_epi16((__m512i)a, (__m512i)b);
#elif ZSOFT_256
  return (vs)_mm256_mulhrs_epi16((__m256i)a, (__m256i)b);
#elif ZSOFT_X86 && defined(__SSSE3__)
  return (vs)_mm_mulhrs_epi16((__m128i)a, (__m128i)b);
#elif ZSOFT_X86
  // With p = a * b = hi * 2^16 + lo: ((p >> 14) + 1) >> 1 is
  // 2 hi + ((lo >> 14) + 1 >> 1), the last an unsigned average with 0
  // (16-bit arithmetic wraps alike).
  const __m128i lo = _mm_mullo_epi16((__m128i)a, (__m128i)b), hi = _mm_mulhi_epi16((__m128i)a, (__m128i)b);
  return (vs)_mm_add_epi16(_mm_add_epi16(hi, hi), _mm_avg_epu16(_mm_srli_epi16(lo, 14), _mm_setzero_si128()));
#elif ZSOFT_NEON
  // (2ab + 2^15) >> 16, saturated: the same but for -32768 * -32768.
  return (vs)vqrdmulhq_s16((int16x8_t)a, (int16x8_t)b);
#elif ZSOFT_WASM
  return (vs)wasm_i16x8_q15mulr_sat((v128_t)a, (v128_t)b);
#else
  vw x = __builtin_convertvector(a, vw) * __builtin_convertvector(b, vw);
  return __builtin_convertvector((x + 0x4000) >> 15, vs);
#endif
}

// Unsigned 16-bit lanes: MulHi is (a * b) >> 16, AddSat and SubSat are a + b
// and a - b held to 0..65535, MinU and MaxU the smaller and the larger.
[[gnu::always_inline]] inline vu MulHi(vu a, vu b) {
#if ZSOFT_512
  return (vu)_mm512_mulhi_epu16((__m512i)a, (__m512i)b);
#elif ZSOFT_256
  return (vu)_mm256_mulhi_epu16((__m256i)a, (__m256i)b);
#elif ZSOFT_X86
  return (vu)_mm_mulhi_epu16((__m128i)a, (__m128i)b);
#elif ZSOFT_NEON
  const uint16x8_t x = (uint16x8_t)a, y = (uint16x8_t)b;
  const uint32x4_t lo = vmull_u16(vget_low_u16(x), vget_low_u16(y)), hi = vmull_high_u16(x, y);
  return (vu)vuzp2q_u16(vreinterpretq_u16_u32(lo), vreinterpretq_u16_u32(hi));
#elif ZSOFT_WASM
  const v128_t lo = wasm_u32x4_extmul_low_u16x8((v128_t)a, (v128_t)b);
  const v128_t hi = wasm_u32x4_extmul_high_u16x8((v128_t)a, (v128_t)b);
  return (vu)wasm_i16x8_shuffle(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
#else
  const vuw x = __builtin_convertvector(a, vuw) * __builtin_convertvector(b, vuw);
  return __builtin_convertvector(x >> 16, vu);
#endif
}
[[gnu::always_inline]] inline vu AddSat(vu a, vu b) {
#if ZSOFT_512
  return (vu)_mm512_adds_epu16((__m512i)a, (__m512i)b);
#elif ZSOFT_256
  return (vu)_mm256_adds_epu16((__m256i)a, (__m256i)b);
#elif ZSOFT_X86
  return (vu)_mm_adds_epu16((__m128i)a, (__m128i)b);
#elif ZSOFT_NEON
  return (vu)vqaddq_u16((uint16x8_t)a, (uint16x8_t)b);
#elif ZSOFT_WASM
  return (vu)wasm_u16x8_add_sat((v128_t)a, (v128_t)b);
#else
  const vu s = a + b;
  return s < a ? vu{} + 0xFFFF : s;
#endif
}
[[gnu::always_inline]] inline vu SubSat(vu a, vu b) {
#if ZSOFT_512
  return (vu)_mm512_subs_epu16((__m512i)a, (__m512i)b);
#elif ZSOFT_256
  return (vu)_mm256_subs_epu16((__m256i)a, (__m256i)b);
#elif ZSOFT_X86
  return (vu)_mm_subs_epu16((__m128i)a, (__m128i)b);
#elif ZSOFT_NEON
  return (vu)vqsubq_u16((uint16x8_t)a, (uint16x8_t)b);
#elif ZSOFT_WASM
  return (vu)wasm_u16x8_sub_sat((v128_t)a, (v128_t)b);
#else
  return a > b ? a - b : vu{};
#endif
}
// The bytes of a and b added, each held to 255.
[[gnu::always_inline]] inline vi AddSatBytes(vi a, vi b) {
#if ZSOFT_512
  return (vi)_mm512_adds_epu8((__m512i)a, (__m512i)b);
#elif ZSOFT_256
  return (vi)_mm256_adds_epu8((__m256i)a, (__m256i)b);
#elif ZSOFT_X86
  return (vi)_mm_adds_epu8((__m128i)a, (__m128i)b);
#elif ZSOFT_NEON
  return (vi)vqaddq_u8((uint8x16_t)a, (uint8x16_t)b);
#elif ZSOFT_WASM
  return (vi)wasm_u8x16_add_sat((v128_t)a, (v128_t)b);
#else
  const vb s = (vb)a + (vb)b;
  return (vi)(s < (vb)a ? vb{} + 0xFF : s);
#endif
}
[[gnu::always_inline]] inline vu MinU(vu a, vu b) { return a - SubSat(a, b); }
[[gnu::always_inline]] inline vu MaxU(vu a, vu b) { return b + SubSat(a, b); }

}  // namespace
}  // namespace platform::d3d8::soft::ZSOFT_NS

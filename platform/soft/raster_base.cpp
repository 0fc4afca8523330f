// The pixel kernels built for the processor's baseline: SSE2 on x86-64,
// NEON on ARM64, SIMD128 in WebAssembly.
#define ZSOFT_NS base
#include "platform/soft/raster_kernels.inc"

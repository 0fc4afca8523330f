// The pixel kernels built for processors with AVX2 (compiled with -mavx2).
#define ZSOFT_NS avx2
#include "platform/soft/raster_kernels.inc"

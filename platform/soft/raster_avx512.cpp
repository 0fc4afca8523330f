// The pixel kernels built for processors with AVX-512 F and BW (compiled
// with -mavx512f -mavx512bw).
#define ZSOFT_NS avx512
#include "platform/soft/raster_kernels.inc"

// The pixel kernels built for the x86-64 baseline (SSE2).
#define ZSOFT_NS sse
#include "platform/soft/raster_kernels.inc"

// The pixel kernels built for x86-64 processors with SSE4.2 and POPCNT
// (compiled with -msse4.2 -mpopcnt).
#define ZSOFT_NS sse4
#include "platform/soft/raster_kernels.inc"

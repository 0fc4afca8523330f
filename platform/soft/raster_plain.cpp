// The pixel kernels in plain vector operations (ZSOFT_PLAIN, simd.h), built
// on every processor as a check of the helpers' plain forms.
#define ZSOFT_NS plain
#include "platform/soft/raster_kernels.inc"

// How the device's state becomes a draw's DrawRecord (raster.h): what the
// pixel kernels do for the draw, fixed when it is recorded. Here is where
// states this device does not offer fall back to ones it does (anisotropic
// filtering to bilinear, unknown stage operations to passing the diffuse
// colour through, the border address mode to clamping, ...); the comments
// at each mapping say which.
//
// The texture of stage 0 is copied into `textures` (and referred to by the
// record) only when the stage reads it.
#pragma once

#include "platform/d3d8/backend.h"
#include "platform/soft/raster.h"
#include "platform/soft/texture_cache.h"

namespace platform::d3d8::soft {

// `depthBuffer`: the device has a depth buffer (without one, depth is
// neither tested nor written).
DrawRecord MakeRecord(const DeviceState& s, bool depthBuffer, TextureCache& textures);

}  // namespace platform::d3d8::soft

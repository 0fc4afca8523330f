// The reference device's backend: the software rasterizer, deterministic,
// drawing in memory or presenting into a window (presenter.h).
#pragma once

#include <memory>

#include "platform/d3d8/backend.h"

namespace platform::d3d8 {

// Null when it cannot present into the window it was given.
std::unique_ptr<Backend> CreateSoftBackend(const BackendConfig& config);

}  // namespace platform::d3d8

// The OpenGL backend is not built yet: asking for it gives no backend, and
// the callers fall back to the software device.
#include "platform/d3d8/device.h"

namespace zd3d {
std::unique_ptr<Backend> CreateGlBackend(const BackendConfig&) { return nullptr; }
}  // namespace zd3d

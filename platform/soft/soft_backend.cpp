// The reference software device: colour and depth buffers in memory,
// presented through SDL when it has a window.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3d8/presenter.h"

namespace zd3d {
namespace {

class SoftBackend final : public Backend {
 public:
  explicit SoftBackend(const BackendConfig& config)
      : width_(config.width),
        height_(config.height),
        color_(size_t(config.width) * config.height, 0),
        depth_(config.depth ? size_t(config.width) * config.height : 0, 0xFFFF) {
    if (config.window) presenter_ = std::make_unique<WindowPresenter>(config.window, width_, height_);
  }

  bool Ok() const { return !presenter_ || presenter_->Ok(); }

  void Clear(std::span<const D3DRECT> rects, DWORD flags, D3DCOLOR color, float z,
             DWORD) override {
    // The back buffer is X8R8G8B8: alpha is not stored and reads back as 0xFF.
    const uint32_t c = color | 0xFF000000u;
    const uint16_t d = uint16_t(z * 65535.0f + 0.5f);
    for (const D3DRECT& r : rects) {
      for (LONG y = r.y1; y < r.y2; ++y) {
        size_t row = size_t(y) * width_;
        if (flags & D3DCLEAR_TARGET)
          std::fill(color_.begin() + row + r.x1, color_.begin() + row + r.x2, c);
        if ((flags & D3DCLEAR_ZBUFFER) && !depth_.empty())
          std::fill(depth_.begin() + row + r.x1, depth_.begin() + row + r.x2, d);
      }
    }
  }

  void Present() override {
    if (presenter_) presenter_->Present(color_.data());
  }

  void Draw(const DeviceState&, const DrawCall&) override {}

  bool ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) override {
    pixels = color_;
    width = width_;
    height = height_;
    return true;
  }

 private:
  UINT width_, height_;
  std::vector<uint32_t> color_;
  std::vector<uint16_t> depth_;
  std::unique_ptr<WindowPresenter> presenter_;
};

}  // namespace

std::unique_ptr<Backend> CreateSoftBackend(const BackendConfig& config) {
  auto backend = std::make_unique<SoftBackend>(config);
  if (!backend->Ok()) return nullptr;
  return backend;
}

}  // namespace zd3d

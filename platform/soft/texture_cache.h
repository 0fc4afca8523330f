// The software device's copies of textures, in the form the pixel kernels
// read (TexCache, raster.h): every level in one array, X8R8G8B8 texels with
// alpha 0xFF, at most 16 levels.
//
// A copy is made when a draw first reads a texture, and made again when the
// texture changed since (Texture::Version). It is made again in place, so
// `beforeReplace` runs first: queued draws may still read the old copy (the
// backend draws them). Copies are kept as long as the cache, keyed by the
// texture's id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/d3d8/backend.h"
#include "platform/soft/raster.h"

namespace platform::d3d8::soft {

class TextureCache {
 public:
  explicit TextureCache(std::function<void()> beforeReplace) : beforeReplace_(std::move(beforeReplace)) {}

  // The copy of `t` as it is now.
  const TexCache* Get(Texture& t);

 private:
  std::function<void()> beforeReplace_;
  std::unordered_map<uint32_t, std::unique_ptr<TexCache>> textures_;
};

}  // namespace platform::d3d8::soft

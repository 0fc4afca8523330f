// The software device's copies of textures (see texture_cache.h).
#include "platform/soft/texture_cache.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d8::soft {

// Looks the texture up by id and hands back the stored copy while its version still matches. A
// rebuild refills the same TexCache object, so a pointer returned earlier stays valid but sees the
// new texels.
const TexCache* TextureCache::Get(Texture& t) {
  std::unique_ptr<TexCache>& slot = textures_[t.Id()];
  if (slot && slot->version == t.Version()) return slot.get();
  // Queued draws may still read the old copy.
  if (slot) beforeReplace_();
  if (!slot) slot = std::make_unique<TexCache>();
  TexCache& c = *slot;
  c.id = t.Id();
  c.version = t.Version();
  const auto& levels = t.Levels();
  c.levels = int(std::min<size_t>(levels.size(), 16));
  size_t total = 0;
  for (int i = 0; i < c.levels; ++i) total += levels[i].texels.size();
  c.texels.assign(total + 1, 0);  // one spare texel: the kernels load texel pairs
  c.pow2 = true;
  uint32_t offset = 0;
  const uint32_t force = t.Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
  for (int i = 0; i < c.levels; ++i) {
    const TextureLevel& L = levels[i];
    // The smallest shift whose power of two reaches the width: 256 gives 8, and 6 gives 3. It
    // equals the exact width only for power-of-two sizes, which `pow2` records for all levels
    // together.
    int32_t shift = 0;
    while ((1u << shift) < L.width) ++shift;
    c.level[i] = TexLevel{int32_t(L.width), int32_t(L.height), offset, float(L.width),
                          float(L.height), shift};
    for (size_t k = 0; k < L.texels.size(); ++k) c.texels[offset + k] = L.texels[k] | force;
    const TexLevel& T = c.level[i];
    // The level's fields again, one array per field; the float sizes are stored as their bit
    // patterns.
    c.colW[i] = uint32_t(T.w), c.colH[i] = uint32_t(T.h), c.colOff[i] = T.offset;
    c.colShift[i] = uint32_t(T.shift);
    std::memcpy(&c.colWf[i], &T.wf, 4);
    std::memcpy(&c.colHf[i], &T.hf, 4);
    offset += uint32_t(L.texels.size());
    if ((L.width & (L.width - 1)) || (L.height & (L.height - 1))) c.pow2 = false;
  }
  return slot.get();
}

}  // namespace platform::d3d8::soft

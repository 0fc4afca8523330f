// Fuzz target: any bytes starting with FUZZ_MAGIC as an image file, through
// the whole texture creation (decode, stretch, mip chain) on a headless
// device. A texture that is made must have a full, consistent chain.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/d3d8/device.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3dx/image_file.h"
#include "platform/d3d8/backends.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IDirect3DDevice8* device = [] {
    // Headers may claim any size: the loader refuses pictures over its
    // pixel limit before allocating, and a low limit keeps every run fast.
    platform::d3dx::SetPixelLimit(uint64_t(1) << 16);
    IDirect3DDevice8* d = nullptr;
    platform::d3d8::DeviceOptions options;
    options.threads = 1;
    options.width = 16;
    options.height = 16;
    platform::d3d8::CreateHeadlessDevice(options, &d);
    return d;
  }();
  const size_t magic = sizeof(FUZZ_MAGIC) - 1;
  if (size < magic || std::memcmp(data, FUZZ_MAGIC, magic) != 0) return 0;
  IDirect3DTexture8* texture = nullptr;
  if (SUCCEEDED(D3DXCreateTextureFromFileInMemory(device, data, UINT(size), &texture))) {
    const platform::d3d8::Texture* t = platform::d3d8::AsTexture(texture);
    UINT w = t->Levels()[0].width, h = t->Levels()[0].height;
    if ((w & (w - 1)) || (h & (h - 1))) __builtin_trap();
    for (const platform::d3d8::TextureLevel& level : t->Levels()) {
      if (level.width != w || level.height != h || level.texels.size() != size_t(w) * h)
        __builtin_trap();
      if (t->Format() == D3DFMT_X8R8G8B8)
        for (uint32_t texel : level.texels)
          if ((texel >> 24) != 0xFF) __builtin_trap();
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    if (t->Levels().back().width != 1 || t->Levels().back().height != 1) __builtin_trap();
    texture->Release();
  } else if (texture) {
    __builtin_trap();
  }
  return 0;
}

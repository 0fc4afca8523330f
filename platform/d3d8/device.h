// The device front end and the contract between it and the backends.
//
// One front end (zd3d::Device) implements IDirect3DDevice8: it validates
// arguments, keeps the complete device state starting from Direct3D 8's
// defaults, and forwards every call to one Backend. Backends may assume valid
// input. Three backends exist:
//  - soft: the reference rasterizer (platform/soft), deterministic, headless
//    or presenting into an SDL window;
//  - gl: OpenGL 3.3 (platform/gl), checked against soft;
//  - recording: writes every call as one line of text and forwards it to
//    another backend (or to none). The trace format is documented in
//    platform/d3d8/trace.h and read back by the replay tool.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace zd3d {

class Device;

// One mip level: 32-bit 0xAARRGGBB texels, rows top down, no padding.
struct TextureLevel {
  UINT width = 0;
  UINT height = 0;
  std::vector<uint32_t> texels;
};

class Texture final : public IDirect3DTexture8 {
 public:
  Texture(Device* device, uint32_t id, D3DFORMAT format, std::vector<TextureLevel> levels);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** device) override;
  DWORD GetLevelCount() override { return DWORD(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  uint32_t Id() const { return id_; }
  D3DFORMAT Format() const { return format_; }
  const std::vector<TextureLevel>& Levels() const { return levels_; }
  // Where the texels came from, for traces: set by the image loader.
  const std::string& Source() const { return source_; }
  void SetSource(std::string source) { source_ = std::move(source); }
  // Bumped whenever a level is unlocked, so a backend can tell stale copies.
  uint64_t Version() const { return version_; }
  // Backend-private data (a GL texture name, say), owned by the backend.
  void* backendData = nullptr;

 private:
  ~Texture() override = default;
  Device* device_;
  uint32_t id_;
  D3DFORMAT format_;
  std::vector<TextureLevel> levels_;
  std::string source_;
  uint64_t version_ = 0;
  ULONG refs_ = 1;
  int lockedLevel_ = -1;
};

// Everything a draw depends on.
struct DeviceState {
  DWORD renderState[D3DRS_COUNT];
  DWORD stageState[D3DMAXTEXTURESTAGES][D3DTSS_COUNT];
  D3DMATRIX world;
  D3DMATRIX view;
  D3DMATRIX projection;
  D3DMATRIX textureMatrix[D3DMAXTEXTURESTAGES];
  Texture* texture[D3DMAXTEXTURESTAGES];
  DWORD fvf;
  D3DVIEWPORT8 viewport;

  // Direct3D 8's state at device creation. ZENABLE starts TRUE when an
  // automatic depth buffer exists.
  static DeviceState Defaults(UINT width, UINT height, bool autoDepth);
};

const D3DMATRIX& IdentityMatrix();

// The layout of a fixed-function vertex format, or size 0 when the format is
// not one the device draws (position XYZ or XYZRHW; optional normal (not with
// XYZRHW), diffuse and specular; zero or one texture coordinate set of two floats).
struct VertexLayout {
  UINT size = 0;
  bool pretransformed = false;
  int normal = -1;    // byte offsets, -1 when absent
  int diffuse = -1;
  int specular = -1;
  int texcoord = -1;
};
VertexLayout LayoutOf(DWORD fvf);

// One 4-byte field of a vertex, read without alignment assumptions.
inline float VertexFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
inline uint32_t VertexWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  const uint8_t* vertices = nullptr;  // valid only during the call
  UINT stride = 0;
  // Non-indexed draws read vertices [0, vertexCount). Indexed draws announce
  // [minIndex, minIndex + vertexCount) and index from `vertices` itself.
  UINT vertexCount = 0;
  UINT minIndex = 0;
  const void* indices = nullptr;  // null for non-indexed draws
  bool index32 = false;
  UINT indexCount = 0;

  uint32_t Index(UINT i) const {
    return index32 ? static_cast<const uint32_t*>(indices)[i]
                   : static_cast<const uint16_t*>(indices)[i];
  }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // State changes, already stored in the front end's DeviceState; backends
  // that keep no shadow state can ignore them.
  virtual void SetRenderState(D3DRENDERSTATETYPE, DWORD) {}
  virtual void SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) {}
  virtual void SetTexture(DWORD, Texture*) {}
  virtual void SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX&) {}
  virtual void SetVertexShader(DWORD) {}
  virtual void TextureCreated(Texture&) {}
  virtual void TextureUpdated(Texture&, UINT /*level*/) {}

  // Rectangles already clipped to the viewport; never empty.
  virtual void Clear(std::span<const D3DRECT> rects, DWORD flags, D3DCOLOR color, float z,
                     DWORD stencil) = 0;
  virtual void BeginScene() {}
  virtual void EndScene() {}
  virtual void Present() = 0;
  virtual void Draw(const DeviceState& state, const DrawCall& call) = 0;

  // The back buffer as 0xAARRGGBB rows top down; false when it cannot be read.
  virtual bool ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) = 0;
};

struct BackendConfig {
  UINT width = 640;
  UINT height = 480;
  bool depth = true;        // a D16 depth buffer
  SDL_Window* window = nullptr;  // present target; null renders into memory only
  int threads = 0;          // 0: one per core
};

std::unique_ptr<Backend> CreateSoftBackend(const BackendConfig& config);
// Null when OpenGL 3.3 is not available (or the backend is not built in).
std::unique_ptr<Backend> CreateGlBackend(const BackendConfig& config);
// How the recording backend defines a texture that came from an image file:
// by naming the file (short, but the trace then needs that file where it is
// replayed) or with its texels in the trace, as it does for every other
// texture (the trace replays anywhere).
enum class TraceTextures { ByFile, Inline };
// Writes the calls to `out` and forwards them to `inner` (which may be null).
std::unique_ptr<Backend> CreateRecordingBackend(std::ostream& out, std::unique_ptr<Backend> inner,
                                                const BackendConfig& config,
                                                TraceTextures textures = TraceTextures::ByFile);

class Device final : public IDirect3DDevice8 {
 public:
  Device(const BackendConfig& config, std::unique_ptr<Backend> backend);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture8** texture) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT GetVertexShader(DWORD* handle) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT vertexStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                 UINT numVertexIndices, UINT primitiveCount,
                                 const void* indexData, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT vertexStride) override;

  const DeviceState& State() const { return state_; }
  Backend& GetBackend() { return *backend_; }
  bool ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height);
  void TextureUnlocked(Texture& texture, UINT level) { backend_->TextureUpdated(texture, level); }

 private:
  ~Device() override;
  BackendConfig config_;
  std::unique_ptr<Backend> backend_;
  DeviceState state_;
  bool inScene_ = false;
  uint32_t nextTextureId_ = 1;
  ULONG refs_ = 1;
};

// How a device is to be made: "soft" or "gl", threads for the soft backend,
// and an optional trace stream (the recording backend in front).
struct DeviceOptions {
  std::string backend = "soft";
  int threads = 0;
  std::ostream* trace = nullptr;
  UINT width = 640;
  UINT height = 480;
};

// A device that renders into memory (no window): for tools and tests.
HRESULT CreateHeadlessDevice(const DeviceOptions& options, IDirect3DDevice8** device);

// The back buffer of a device made by this layer; false for anything else.
bool ReadBackBuffer(IDirect3DDevice8* device, std::vector<uint32_t>& pixels, UINT& width,
                    UINT& height);

// Texture object behind an interface pointer made by this layer, or null.
Texture* AsTexture(IDirect3DBaseTexture8* texture);

}  // namespace zd3d

// The contract between the device front end (platform/d3d8/device.h) and the
// backends that draw.
//
// The front end validates every call, keeps the complete device state and
// forwards each call to one Backend, which may assume valid input. The
// backends are rows of one table (platform/d3d8/backends.h), which also
// chooses between them; the recording backend (platform/d3d8/trace.h) writes
// every call as one line of text and forwards it to the backend behind it.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace platform::d3d8 {

class Device;

// One mip level: 32-bit 0xAARRGGBB texels, rows top down, no padding.
struct TextureLevel {
  UINT width = 0;
  UINT height = 0;
  std::vector<uint32_t> texels;
};

// A texture as every backend sees it: the texels the D3DX layer decoded, all
// mip levels, so that every backend samples the same data.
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
// A render or texture stage state that holds a float (D3DTSS_MIPMAPLODBIAS,
// D3DRS_POINTSIZE, ...): the float its bits are.
inline float StateFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;  // a list, strip or fan of triangles
  UINT primitiveCount = 0;
  const uint8_t* vertices = nullptr;  // valid only during the call
  UINT stride = 0;
  // Non-indexed draws read vertices [0, vertexCount). Indexed draws announce
  // [minIndex, minIndex + vertexCount) and index from `vertices` itself;
  // every index lies in that range.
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

  // The back buffer as 0xAARRGGBB rows top down (alpha reads 0xFF: the back
  // buffer stores none); false when it cannot be read. Its size is the
  // configured one, except for a GL device rendering at the window's
  // resolution, which gives the picture at the size it was rendered.
  virtual bool ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) = 0;

  // Who draws, for the line that says which device was made: the OpenGL
  // renderer's name; empty for the reference device.
  virtual std::string Renderer() const { return {}; }
};

struct BackendConfig {
  UINT width = 640;
  UINT height = 480;
  bool depth = true;             // a D16 depth buffer
  // Present target; null renders into memory only. The window may be
  // destroyed while the backend lives: whatever draws into it registers
  // with platform::win32::AddReleaseHook and lets go of it there.
  SDL_Window* window = nullptr;
  int threads = 0;               // soft: 0 one per processor the process may use
  // gl with a window: render every frame at the window's size (pre-transformed
  // coordinates scaled from width x height) instead of stretching the
  // width x height back buffer over it when presenting.
  bool windowResolution = false;
  // gl without a window, rendering at another resolution: every frame at
  // renderWidth x renderHeight (pre-transformed coordinates scaled from
  // width x height), for captures at video sizes. 0 renders the back buffer
  // at its own size.
  UINT renderWidth = 0;
  UINT renderHeight = 0;
  // With a window: presents follow the display's refresh (the backend asks
  // for vsync, the device front end caps presents at the refresh rate where
  // that does not hold them); false presents as fast as frames are made.
  bool vsync = true;
  // With a window: whether anything may draw into it with OpenGL. False
  // where OpenGL here only rasterizes on the processor: the reference
  // device then writes its frames into the window's own pixels, and no
  // OpenGL driver is loaded into the process.
  bool windowOpenGl = true;
  // soft: its kernels no wider than this instruction set ("avx2", "sse");
  // empty for the widest the processor runs. All give the same pixels.
  std::string kernels;
  // gl: use clip control (depth 0..1) where the driver has it; false takes
  // the path of drivers without it.
  bool clipControl = true;
  // gl: draw through OpenGL ES 3.0, the API WebGL2 offers, instead of
  // desktop OpenGL 3.3.
  bool glEs = false;
};

// How the recording backend defines a texture that came from an image file:
// by naming the file (short, but the trace then needs that file where it is
// replayed) or with its texels in the trace, as it does for every other
// texture (the trace replays anywhere).
enum class TraceTextures { ByFile, Inline };
// Writes the calls to `out` and forwards them to `inner` (which may be null).
std::unique_ptr<Backend> CreateRecordingBackend(std::ostream& out, std::unique_ptr<Backend> inner,
                                                const BackendConfig& config,
                                                TraceTextures textures = TraceTextures::ByFile);

}  // namespace platform::d3d8

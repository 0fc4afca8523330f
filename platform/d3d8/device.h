// The device front end: one implementation of IDirect3DDevice8 over any
// backend (platform/d3d8/backend.h). Devices are made by the backend table
// (platform/d3d8/backends.h): for a window through Direct3DCreate8, or
// headless for tools and tests.
//
// The front end validates arguments, keeps the complete device state starting
// from Direct3D 8's defaults, and forwards every call to its Backend.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d8/backend.h"
#include "platform/d3d8/frame_pacer.h"

namespace platform::d3d8 {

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
  // A window's device with vsync asked for (the default): presents at the
  // display's pace (frame_pacer.h). Headless devices make frames as fast as
  // they can.
  std::optional<FramePacer> pacer_;
  bool inScene_ = false;
  uint32_t nextTextureId_ = 1;
  ULONG refs_ = 1;
};

// The back buffer of a device made by this layer; false for anything else.
bool ReadBackBuffer(IDirect3DDevice8* device, std::vector<uint32_t>& pixels, UINT& width,
                    UINT& height);

// Texture object behind an interface pointer made by this layer, or null.
Texture* AsTexture(IDirect3DBaseTexture8* texture);

// Records where a texture's texels came from (a file name, for traces);
// false for a texture not made by this layer.
bool SetTextureSource(IDirect3DBaseTexture8* texture, std::string source);

}  // namespace platform::d3d8

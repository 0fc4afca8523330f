// A backend in front of the capture's device that can record one frame as a
// trace that replays on its own.
//
// It forwards every call to the device's real backend. While a recording is
// on, it also writes the calls in the trace format (platform/d3d8/trace.h)
// through a fresh recording backend. A recording starts with the state the
// frame finds: every render state, stage state, transform and vertex format
// that differs from a new device's, and the bound textures, each texture
// defined with its texels inline. Played on a new device, the trace draws the
// same frame, on either device.
#pragma once

#include <memory>
#include <ostream>

#include "platform/d3d8/device.h"

namespace tools::capture {

// Writes, through the recording backend `recorder`, the calls that bring a
// new device (of `config`) to `state`: the lines a recording starts with.
void WriteDeviceState(platform::d3d8::Backend& recorder, const platform::d3d8::DeviceState& state,
                      const platform::d3d8::BackendConfig& config);

class FrameTap final : public platform::d3d8::Backend {
 public:
  FrameTap(std::unique_ptr<platform::d3d8::Backend> inner,
           const platform::d3d8::BackendConfig& config);

  // Starts recording into `out` from the device's current state.
  void StartRecording(std::ostream& out, const platform::d3d8::DeviceState& state);
  void StopRecording();

  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  void SetTexture(DWORD stage, platform::d3d8::Texture* texture) override;
  void SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) override;
  void SetVertexShader(DWORD fvf) override;
  void TextureCreated(platform::d3d8::Texture& texture) override;
  void TextureUpdated(platform::d3d8::Texture& texture, UINT level) override;
  void Clear(std::span<const D3DRECT> rects, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  void BeginScene() override;
  void EndScene() override;
  void Present() override;
  void Draw(const platform::d3d8::DeviceState& state,
            const platform::d3d8::DrawCall& call) override;
  bool ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) override;

 private:
  std::unique_ptr<platform::d3d8::Backend> inner_;
  std::unique_ptr<platform::d3d8::Backend> recorder_;  // null while not recording
  platform::d3d8::BackendConfig config_;
};

}  // namespace tools::capture

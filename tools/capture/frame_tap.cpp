/*
 * Sits between a device and its real backend and copies the call stream to a second, recording
 * backend while one exists. StartRecording creates that backend and first writes the state the
 * device already has, so the calls that follow make sense without the earlier frames. From then on
 * each forwarded call goes to the recorder and then to the inner backend, until StopRecording
 * drops the recorder. Whether recorder_ is null is the only switch, and the inner backend gets the
 * same calls either way.
 */
#include "tools/capture/frame_tap.h"

#include <cstring>

namespace tools::capture {

// Takes over the inner backend, which must not be null because calls reach it unchecked. The
// config is kept because each recording needs it, both to create its recorder and to work out a
// new device's defaults.
FrameTap::FrameTap(std::unique_ptr<platform::d3d8::Backend> inner,
                   const platform::d3d8::BackendConfig& config)
    : inner_(std::move(inner)), config_(config) {}

// Compares against the defaults for the same width, height and depth, and writes only what
// differs. A setting that is left out is therefore one a new device already has; a config other
// than the device's own could drop a needed line.
void WriteDeviceState(platform::d3d8::Backend& recorder, const platform::d3d8::DeviceState& state,
                      const platform::d3d8::BackendConfig& config) {
  const platform::d3d8::DeviceState defaults =
      platform::d3d8::DeviceState::Defaults(config.width, config.height, config.depth);
  for (uint32_t s = 0; s < D3DRS_COUNT; ++s)
    if (state.renderState[s] != defaults.renderState[s])
      recorder.SetRenderState(D3DRENDERSTATETYPE(s), state.renderState[s]);
  for (uint32_t stage = 0; stage < D3DMAXTEXTURESTAGES; ++stage)
    for (uint32_t t = 0; t < D3DTSS_COUNT; ++t)
      if (state.stageState[stage][t] != defaults.stageState[stage][t])
        recorder.SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(t),
                                      state.stageState[stage][t]);
  // The comparison is bytewise, so 0.0 and -0.0 count as different. That costs at most a redundant
  // line and cannot lose a change.
  auto transform = [&](D3DTRANSFORMSTATETYPE which, const D3DMATRIX& now, const D3DMATRIX& was) {
    if (std::memcmp(&now, &was, sizeof now) != 0) recorder.SetTransform(which, now);
  };
  transform(D3DTS_WORLD, state.world, defaults.world);
  transform(D3DTS_VIEW, state.view, defaults.view);
  transform(D3DTS_PROJECTION, state.projection, defaults.projection);
  // Texture transforms have consecutive numbers from D3DTS_TEXTURE0, so adding the stage selects
  // the right one.
  for (uint32_t stage = 0; stage < D3DMAXTEXTURESTAGES; ++stage)
    transform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), state.textureMatrix[stage],
              defaults.textureMatrix[stage]);
  if (state.fvf != defaults.fvf) recorder.SetVertexShader(state.fvf);
  // A new device has no texture bound, so empty stages need no line.
  for (uint32_t stage = 0; stage < D3DMAXTEXTURESTAGES; ++stage)
    if (state.texture[stage]) recorder.SetTexture(stage, state.texture[stage]);
}

// Call it between frames with the device's state as it stands, before the first call that should
// be recorded. The stream must outlive the recording, since the recorder goes on writing to it.
void FrameTap::StartRecording(std::ostream& out, const platform::d3d8::DeviceState& state) {
  recorder_ = platform::d3d8::CreateRecordingBackend(out, nullptr, config_,
                                                     platform::d3d8::TraceTextures::Inline);
  out << "# One captured frame: the device state it starts from, then its calls.\n";
  // Goes to the recorder alone: the real device is already in this state and must not get the
  // calls a second time.
  WriteDeviceState(*recorder_, state, config_);
  out << "# The frame.\n";
}

// Only the recorder goes; forwarding to the inner backend continues. Does nothing when no
// recording is on.
void FrameTap::StopRecording() { recorder_.reset(); }

void FrameTap::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (recorder_) recorder_->SetRenderState(state, value);
  inner_->SetRenderState(state, value);
}
void FrameTap::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (recorder_) recorder_->SetTextureStageState(stage, type, value);
  inner_->SetTextureStageState(stage, type, value);
}
void FrameTap::SetTexture(DWORD stage, platform::d3d8::Texture* texture) {
  if (recorder_) recorder_->SetTexture(stage, texture);
  inner_->SetTexture(stage, texture);
}
void FrameTap::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) {
  if (recorder_) recorder_->SetTransform(state, matrix);
  inner_->SetTransform(state, matrix);
}
void FrameTap::SetVertexShader(DWORD fvf) {
  if (recorder_) recorder_->SetVertexShader(fvf);
  inner_->SetVertexShader(fvf);
}
// Texture creation and updates are passed on too, so a texture made or refilled in the middle of a
// recorded frame reaches the trace at the right place among the draws.
void FrameTap::TextureCreated(platform::d3d8::Texture& texture) {
  if (recorder_) recorder_->TextureCreated(texture);
  inner_->TextureCreated(texture);
}
void FrameTap::TextureUpdated(platform::d3d8::Texture& texture, UINT level) {
  if (recorder_) recorder_->TextureUpdated(texture, level);
  inner_->TextureUpdated(texture, level);
}
void FrameTap::Clear(std::span<const D3DRECT> rects, DWORD flags, D3DCOLOR color, float z,
                     DWORD stencil) {
  if (recorder_) recorder_->Clear(rects, flags, color, z, stencil);
  inner_->Clear(rects, flags, color, z, stencil);
}
void FrameTap::BeginScene() {
  if (recorder_) recorder_->BeginScene();
  inner_->BeginScene();
}
void FrameTap::EndScene() {
  if (recorder_) recorder_->EndScene();
  inner_->EndScene();
}
void FrameTap::Present() {
  if (recorder_) recorder_->Present();
  inner_->Present();
}
// Both backends get the same full device state along with the call.
void FrameTap::Draw(const platform::d3d8::DeviceState& state,
                    const platform::d3d8::DrawCall& call) {
  if (recorder_) recorder_->Draw(state, call);
  inner_->Draw(state, call);
}
// Not recorded: it draws nothing, and the pixels can only come from the backend that really
// rendered them.
bool FrameTap::ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  return inner_->ReadBackBuffer(pixels, width, height);
}

}  // namespace tools::capture

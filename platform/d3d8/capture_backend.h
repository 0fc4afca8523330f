// A backend that keeps every draw it is given, with the complete device
// state the draw was made under and a copy of its vertices and indices, and
// renders nothing. Put behind the recording backend (or alone) it lets tests
// and benchmarks take a frame of the program apart draw by draw.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/d3d8/device.h"

namespace platform::d3d8 {

struct CapturedDraw {
  DeviceState state;  // textures are borrowed: valid while the device holds them
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitives = 0;
  UINT stride = 0;
  UINT vertexCount = 0;  // vertices copied; an indexed draw: minIndex + its count
  std::vector<uint8_t> vertices;
  std::vector<uint32_t> indices;  // empty for a non-indexed draw
  std::string texture;            // where stage 0's texture came from; empty: none

  DWORD Rs(D3DRENDERSTATETYPE s) const { return state.renderState[s]; }
  DWORD Ts(D3DTEXTURESTAGESTATETYPE t) const { return state.stageState[0][t]; }
};

class CaptureBackend final : public Backend {
 public:
  explicit CaptureBackend(std::vector<CapturedDraw>* draws) : draws_(draws) {}
  void Clear(std::span<const D3DRECT>, DWORD, D3DCOLOR, float, DWORD) override {}
  void Present() override {}
  bool ReadBackBuffer(std::vector<uint32_t>&, UINT&, UINT&) override { return false; }
  void Draw(const DeviceState& state, const DrawCall& call) override {
    CapturedDraw d;
    d.state = state;
    d.type = call.type;
    d.primitives = call.primitiveCount;
    d.stride = call.stride;
    d.vertexCount = call.indices ? call.minIndex + call.vertexCount : call.vertexCount;
    d.vertices.assign(call.vertices, call.vertices + size_t(d.vertexCount) * call.stride);
    for (UINT i = 0; i < call.indexCount; ++i) d.indices.push_back(call.Index(i));
    if (state.texture[0]) d.texture = state.texture[0]->Source();
    draws_->push_back(std::move(d));
  }

 private:
  std::vector<CapturedDraw>* draws_;
};

}  // namespace platform::d3d8

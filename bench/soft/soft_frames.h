// Draws a SceneSpec on a headless device: the software one with `threads`,
// or any device the options name (and, with a trace stream, recording).
#pragma once

#include <string>
#include <vector>

#include "bench/soft/scenes.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/backends.h"

namespace softbench {

// Owns a device and the uploaded textures of one scene. The constructor uploads them and sets the
// states that stay fixed, Draw sets the rest for each draw, and Frame or Draws puts the draws
// between BeginScene and EndScene. A scene passed later must fit the textures and projection of
// the one given at construction.
class SceneRenderer {
 public:
  SceneRenderer(int threads, const SceneSpec& scene)
      : SceneRenderer(platform::d3d8::DeviceOptions{"soft", threads}, scene) {}
  // Ok() tells whether the device could be made.
  SceneRenderer(const platform::d3d8::DeviceOptions& o, const SceneSpec& scene) {
    // Callers that may get no device must test Ok() first, since the drawing methods use d_
    // unchecked.
    if (FAILED(platform::d3d8::CreateHeadlessDevice(o, &d_, &message_))) return;
    for (const Tex& t : scene.textures) {
      IDirect3DTexture8* tex = nullptr;
      d_->CreateTexture(t.w, t.h, UINT(t.levels.size()), 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
      for (UINT l = 0; l < t.levels.size(); ++l) {
        D3DLOCKED_RECT r;
        tex->LockRect(l, &r, nullptr, 0);
        std::memcpy(r.pBits, t.levels[l].data(), t.levels[l].size() * 4);
        tex->UnlockRect(l);
      }
      // Kept in scene order, because DrawSpec::tex indexes this vector.
      textures_.push_back(tex);
    }
    // The program's start-up state.
    d_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d_->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    d_->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Texture first, diffuse second: MODULATE multiplies the two, while SELECTARG1 takes the
    // texture alone.
    d_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (auto s : {D3DTSS_MINFILTER, D3DTSS_MAGFILTER, D3DTSS_MIPFILTER})
      d_->SetTextureStageState(0, s, D3DTEXF_ANISOTROPIC);
    d_->SetTransform(D3DTS_PROJECTION, &scene.proj);
  }
  ~SceneRenderer() {
    for (auto* t : textures_) t->Release();
    if (d_) d_->Release();
  }
  // A copy would release the same device and textures twice.
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  bool Ok() const { return d_ != nullptr; }
  // Which device was made (or why none was).
  const std::string& Message() const { return message_; }

  void Frame(const SceneSpec& s, bool present) {
    d_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    d_->BeginScene();
    for (const DrawSpec& d : s.draws) Draw(d);
    d_->EndScene();
    if (present) d_->Present(nullptr, nullptr, nullptr, nullptr);
  }

  // The first draw of the scene `count` times, then the pixels are finished.
  void Draws(const SceneSpec& s, int count) {
    // Nothing is cleared here, so a timed call holds only the quads and Present. s.draws must not
    // be empty.
    d_->BeginScene();
    for (int i = 0; i < count; ++i) Draw(s.draws[0]);
    d_->EndScene();
    d_->Present(nullptr, nullptr, nullptr, nullptr);
  }

  // Every state that a DrawSpec controls is set anew, so no draw inherits blend, culling or
  // texture coordinate settings from the one before.
  void Draw(const DrawSpec& d) {
    d_->SetRenderState(D3DRS_ALPHABLENDENABLE, d.blend);
    d_->SetRenderState(D3DRS_SRCBLEND, d.src);
    d_->SetRenderState(D3DRS_DESTBLEND, d.dst);
    d_->SetRenderState(D3DRS_CULLMODE, d.cull);
    d_->SetRenderState(D3DRS_ZENABLE, d.zenable);
    d_->SetTextureStageState(0, D3DTSS_COLOROP, d.modulate ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
    d_->SetTextureStageState(0, D3DTSS_ALPHAOP, d.modulate ? D3DTOP_DISABLE : D3DTOP_SELECTARG1);
    d_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, d.texgen ? D3DTSS_TCI_CAMERASPACENORMAL : 0);
    d_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, d.texgen ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
    d_->SetTexture(0, d.tex >= 0 ? textures_[size_t(d.tex)] : nullptr);
    d_->SetVertexShader(d.fvf);
    // 0x144 vertices are already in screen space and need no world or view matrix.
    if (d.fvf != 0x144) {
      d_->SetTransform(D3DTS_WORLD, &d.world);
      d_->SetTransform(D3DTS_VIEW, &d.view);
    }
    if (d.idx.empty())
      d_->DrawPrimitiveUP(d.type, d.prims, d.verts.data(), d.stride);
    else
      d_->DrawIndexedPrimitiveUP(d.type, 0, d.numVerts, d.prims, d.idx.data(), D3DFMT_INDEX16,
                                 d.verts.data(), d.stride);
  }

  // Borrowed: no reference is added, so use the pointer only while the renderer lives. Filters
  // changed through it persist, as Draw does not set them.
  IDirect3DDevice8* Device() { return d_; }

 private:
  IDirect3DDevice8* d_ = nullptr;
  std::string message_;
  std::vector<IDirect3DTexture8*> textures_;
};

}  // namespace softbench

// The two render-state presets of every drawing step (scene/scene.h).
#include "scene/scene.h"

RenderPresets renderPresets;

void RenderPresets::SetBlend(bool alpha) {
  IDirect3DDevice8* d = demoApp.device;
  if (alpha) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Vertex colour drops out here: at texture alpha 0.25 a pixel becomes a quarter texture and
    // three quarters background.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Alpha testing stays disabled: these only leave the comparison ready.
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
  } else {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Without effect while blending is off; enabling it alone afterwards adds source to
    // destination.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
}

void RenderPresets::SetFilter(bool anisotropic) {
  IDirect3DDevice8* d = demoApp.device;
  // The mip filter gets the same value as the other two, 3 included.
  const DWORD filter = anisotropic ? D3DTEXF_ANISOTROPIC : D3DTEXF_POINT;
  d->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
  d->SetTextureStageState(0, D3DTSS_MIPFILTER, filter);
}

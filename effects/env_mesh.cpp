#include "effects/env_mesh.h"

#include <algorithm>
#include <cmath>

#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "scene/scene.h"

namespace {

void DrawPart(IDirect3DDevice8* d, const MeshPart& part) {
  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, part.vertexCount, part.triangleCount,
                            part.indices, D3DFMT_INDEX16, part.vertices, sizeof(MeshVertex));
}

}  // namespace

void DrawEnvMappedMesh(float T, const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, int plain,
                       int scrolled) {
  IDirect3DDevice8* d = demoApp.device;

  D3DXMATRIX view;
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &lookAt, &up);
  d->SetTransform(D3DTS_VIEW, &view);

  // The ring turns about the world origin only.
  D3DXMATRIX world;
  const float yaw = float(-0.2 * double(T));
  const float pitch = float(0.14285715 * double(T));
  const float roll = float(-0.25 * double(T));
  D3DXMatrixRotationYawPitchRoll(&world, yaw, pitch, roll);
  d->SetTransform(D3DTS_WORLD, &world);

  d->SetVertexShader(MeshVertexFormat);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetTexture(0, textureTable[Torus1Slot]);
  renderPresets.SetBlend(false);

  // Pass 1: the reflection, coordinates from the camera-space normals.
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  const Mesh& source = meshTable.meshes[plain];
  if (source.partCount > 0) DrawPart(d, source.parts[0]);

  // Pass 2: the mesh's own coordinates, added on top.
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTexture(0, textureTable[Torus2Slot]);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

  Mesh& target = meshTable.meshes[scrolled];
  if (target.partCount == 0) return;
  MeshPart& out = target.parts[0];
  const float angle = float(0.1 * double(T));
  const float su = float(std::sin(double(angle)));
  const float sv = float(std::cos(double(angle)));
  // Both copies come from the same file; a copy with fewer vertices (or
  // none) bounds the loop instead of being read past its end.
  const uint32_t count =
      source.partCount > 0 ? std::min(out.vertexCount, source.parts[0].vertexCount) : 0;
  const MeshVertex* in = count > 0 ? source.parts[0].vertices : nullptr;
  for (uint32_t k = 0; k < count; ++k) {
    out.vertices[k].u = in[k].u + su;
    out.vertices[k].v = in[k].v + sv;
  }
  DrawPart(d, out);
}

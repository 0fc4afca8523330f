// Frames of the program itself as SceneSpecs, so the software device and the
// llvmpipe comparison draw exactly what the demo draws: the effect runs once
// on a headless device (the program's code path, Render included), and its
// vertices, matrices and texture are taken from there.
#pragma once

#include <cstdio>
#include <cstring>

#include "assets/texture_table.h"
#include "bench/soft/scenes.h"
#include "effects/tunnel.h"
#include "platform/d3d8/device.h"
#include "platform/d3dx/d3dx8.h"
#include "timeline/frame.h"

namespace softbench {

// The scene time the main sequence gives the tunnel at music time 100 s.
inline float SceneTimeAt100Seconds() {
  const float t = float(100000) * 0.001f;
  const float x = t - 97.0f;
  return 2.5f * x;
}

// The tunnel's frame at the music time of 100 s (scene time 7.50002) with
// the program's grid texture (every mip level as the loader made it).
inline SceneSpec DemoTunnelScene() {
  SceneSpec s;
  zd3d::DeviceOptions options;
  options.threads = 1;
  IDirect3DDevice8* device = nullptr;
  zd3d::CreateHeadlessDevice(options, &device);
  IDirect3DTexture8* grid = nullptr;
  if (FAILED(D3DXCreateTextureFromFileA(device, ZORVI_DATA_DIR "/grid.bmp", &grid)))
    std::fprintf(stderr, "demo tunnel frame: no grid.bmp, drawn untextured\n");

  IDirect3DDevice8* const keptDevice = demoApp.device;
  IDirect3DTexture8* const keptSlot = textureTable.textures[3];
  demoApp.device = device;
  textureTable.textures[3] = grid;
  const float t = SceneTimeAt100Seconds();
  demoApp.time = t;
  device->BeginScene();
  tunnelEffect.Render(0);
  device->EndScene();

  DrawSpec d;
  d.fvf = TunnelVertexFormat;
  d.type = D3DPT_TRIANGLELIST;
  const int n = tunnelEffect.Build(t);  // the vertices Render drew
  d.prims = UINT(n / 3);
  d.verts.resize(size_t(n) * sizeof(TunnelVertex));
  std::memcpy(d.verts.data(), tunnelEffect.vertices, d.verts.size());
  d.stride = sizeof(TunnelVertex);
  d.numVerts = UINT(n);
  d.cull = D3DCULL_NONE;
  device->GetTransform(D3DTS_WORLD, &d.world);
  device->GetTransform(D3DTS_VIEW, &d.view);
  if (zd3d::Texture* texture = zd3d::AsTexture(grid)) {
    Tex tex;
    tex.w = texture->Levels().front().width;
    tex.h = texture->Levels().front().height;
    for (const zd3d::TextureLevel& level : texture->Levels()) tex.levels.push_back(level.texels);
    s.textures.push_back(std::move(tex));
    d.tex = 0;
  }
  s.draws.push_back(d);
  s.proj = ProgramProjection();

  textureTable.textures[3] = keptSlot;
  demoApp.device = keptDevice;
  if (grid) grid->Release();
  device->Release();
  return s;
}

}  // namespace softbench

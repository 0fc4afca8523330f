// Frames of the program itself as SceneSpecs, so the software device and the
// llvmpipe comparison draw exactly what the demo draws: the effect runs once
// on a headless device (the program's code path, Render included), and its
// vertices, matrices and texture are taken from there.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "assets/texture_table.h"
#include "bench/soft/scenes.h"
#include "effects/tunnel.h"
#include "platform/d3d8/capture_backend.h"
#include "platform/d3d8/device.h"
#include "platform/sound/clock.h"
#include "platform/sound/sound.h"
#include "platform/win32/win32.h"
#include "platform/d3dx/d3dx8.h"
#include "timeline/frame.h"
#include "platform/d3d8/backends.h"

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
  platform::d3d8::DeviceOptions options;
  options.threads = 1;
  IDirect3DDevice8* device = nullptr;
  platform::d3d8::CreateHeadlessDevice(options, &device);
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
  if (platform::d3d8::Texture* texture = platform::d3d8::AsTexture(grid)) {
    Tex tex;
    tex.w = texture->Levels().front().width;
    tex.h = texture->Levels().front().height;
    for (const platform::d3d8::TextureLevel& level : texture->Levels())
      tex.levels.push_back(level.texels);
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

// A whole frame of the program at a clock reading of `ms` milliseconds,
// every layer as the frame director drew it: the program runs one frame on a
// device that keeps its draws (data from the build folder), and each draw
// becomes a DrawSpec with its texture, blend, culling, depth and matrices.
inline SceneSpec DemoFrameScene(int ms) {
  SceneSpec s;
  std::vector<platform::d3d8::CapturedDraw> draws;
  platform::d3d8::BackendConfig config;
  IDirect3DDevice8* device =
      new platform::d3d8::Device(config, std::make_unique<platform::d3d8::CaptureBackend>(&draws));
  char cwd[4096];
  const bool haveCwd = ::getcwd(cwd, sizeof cwd) != nullptr;
  if (::chdir(ZORVI_DATA_DIR "/..") != 0) std::fprintf(stderr, "demo frame: no data folder\n");
  IDirect3DDevice8* const keptDevice = demoApp.device;
  demoApp.device = device;
  demoApp.InitScene();
  platform::sound::UseSteppedClock(44100);
  FMUSIC_PlaySong(nullptr);
  platform::sound::Step(platform::sound::FramesForMilliseconds(ms));
  demoApp.RenderFrame();  // once to leave the state an earlier frame would
  draws.clear();
  demoApp.RenderFrame();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  platform::sound::Shutdown();
  if (haveCwd && ::chdir(cwd) != 0) std::fprintf(stderr, "demo frame: cannot go back\n");

  std::map<const platform::d3d8::Texture*, int> index;
  for (const platform::d3d8::CapturedDraw& c : draws) {
    DrawSpec d;
    d.fvf = c.state.fvf;
    d.type = c.type;
    d.prims = c.primitives;
    d.verts = c.vertices;
    d.stride = c.stride;
    d.numVerts = c.vertexCount;
    for (uint32_t i : c.indices) d.idx.push_back(uint16_t(i));
    if (const platform::d3d8::Texture* t = c.state.texture[0]) {
      auto [it, added] = index.emplace(t, int(s.textures.size()));
      if (added) {
        Tex tex;
        tex.w = t->Levels().front().width;
        tex.h = t->Levels().front().height;
        for (const platform::d3d8::TextureLevel& level : t->Levels())
          tex.levels.push_back(level.texels);
        s.textures.push_back(std::move(tex));
      }
      d.tex = it->second;
    }
    d.blend = c.Rs(D3DRS_ALPHABLENDENABLE) != 0;
    d.src = c.Rs(D3DRS_SRCBLEND);
    d.dst = c.Rs(D3DRS_DESTBLEND);
    d.modulate = c.Ts(D3DTSS_COLOROP) == D3DTOP_MODULATE;
    d.texgen = c.Ts(D3DTSS_TEXCOORDINDEX) == D3DTSS_TCI_CAMERASPACENORMAL;
    d.cull = c.Rs(D3DRS_CULLMODE);
    d.zenable = c.Rs(D3DRS_ZENABLE) != 0;
    d.world = c.state.world;
    d.view = c.state.view;
    s.draws.push_back(std::move(d));
  }
  s.proj = ProgramProjection();
  demoApp.device = keptDevice;
  device->Release();
  return s;
}

// The demo's own heavy frames: six layers of the opening at 85 s (title
// layers, star field, sprite, strobe) and the torus over water at 160 s.
inline SceneSpec DemoOpeningScene() { return DemoFrameScene(85000); }
inline SceneSpec DemoTorusScene() { return DemoFrameScene(160000); }

}  // namespace softbench

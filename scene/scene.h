// The objects every drawing step shares: the application object (the device
// all drawing uses and the scene time) and the two render-state presets. The
// shell (app/) defines them and sets them up; the sequences (timeline/) and
// the effects (effects/) draw with them. Tests run the real blocks on a
// recording device through them.
#pragma once

#include "platform/d3d8/d3d8.h"

struct DemoApp {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  // The scene time in seconds: the director writes the music time here, then
  // every block overwrites it with its own local clock and reads it back.
  float time;

  // Loads the meshes and textures and sets the state every frame starts from.
  int InitScene();
  // Draws one frame clocked by the music. Returns 0.
  int RenderFrame();
};

extern DemoApp demoApp;

// The two render-state switches that all drawing uses; they act on
// demoApp.device and issue every call every time.
struct RenderPresets {
  // true: the alpha preset (texture colour, blended by texture alpha);
  // false: the additive preset (texture times vertex colour, blending off
  // until the caller enables it).
  void SetBlend(bool alpha);
  // true: anisotropic filtering for minification, magnification and mips;
  // false: point filtering.
  void SetFilter(bool anisotropic);
};

extern RenderPresets renderPresets;

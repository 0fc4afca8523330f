// What one frame is made of: the application object whose RenderFrame the
// main loop calls, the render-state presets every drawing step uses, and the
// three blocks of the schedule the frame director runs. This is the seam
// between the shell (app/), which creates the device and runs the loop, and
// the frame (timeline/, effects/), which only draws: tests run the real
// blocks on a recording device through it.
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

// The opening: the first 94 seconds, entered with the scene time below 94.
void RunOpeningSequence();
// Tunnel scene, torus scene and late tunnel, from the frame's music time t.
void RunMainSequence(float t);
// Closing pictures between 188 s and 215 s of music time.
void RunClosingOverlays(float t);

// Everything from 97 s of music time on: the tunnel scene with its three
// pictures (97 to 145 s), the torus over scrolling water with its overlays
// and the fade at its start (145 to 208 s), the late tunnel with its fading
// layer (208 to 257.5 s), and the two closing pictures added over whatever
// the frame shows (188 to 215 s).
//
// Each stage derives its local clock from the frame's music time t, stores it
// in the scene time and reads it back from there, in this order: x, L, M
// (torus), P (overlays), L again (fade); or x, 3.5 x (late tunnel), y (its
// fade); then t for the closing pictures. Arithmetic is rounded to 32-bit
// floats step by step, with the constants as written (doubles) and double
// sines.
//
// Every layer is a full-screen quad drawn without the depth test. Two groups
// rely on the state left before them: the water layers on the additive
// preset (the last preset any earlier draw selected, in this frame or the
// one before, is always the additive one), and the first torus-scene overlay
// on the additive preset the torus leaves. Culling is never set here: the
// tunnel leaves it off and the torus sets it back to counter-clockwise, and
// no quad here is mirrored.
#include <cmath>

#include "assets/texture_table.h"
#include "effects/env_mesh.h"
#include "effects/screen_quad.h"
#include "effects/tunnel.h"
#include "timeline/frame.h"

namespace {

enum class Blend {
  kInherited,  // no preset call: ALPHABLENDENABLE FALSE on what is in force
  kInheritedAdditive,  // no preset call: ALPHABLENDENABLE TRUE on what is in force
  kAdditive,   // the additive preset, then ALPHABLENDENABLE TRUE
  kAlpha,      // the alpha preset, which enables blending itself
};

struct Layer {
  TextureSlot slot;
  Blend blend;
  D3DCOLOR top, bottom;  // the top and bottom corners' colours
  float uL, uR, vT, vB;
  float dx = 0.0f;       // horizontal offset of the whole quad
};

void DrawLayer(const Layer& l) {
  IDirect3DDevice8* d = demoApp.device;
  if (l.blend == Blend::kAdditive) renderPresets.SetBlend(false);
  if (l.blend == Blend::kAlpha) renderPresets.SetBlend(true);
  d->SetVertexShader(ScreenVertexFormat);
  d->SetTexture(0, textureTable[l.slot]);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  if (l.blend == Blend::kInherited) d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  if (l.blend == Blend::kAdditive || l.blend == Blend::kInheritedAdditive)
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  ScreenVertex quad[4];
  SetScreenQuad(quad, l.dx, 0.0f, 640.0f + l.dx, 480.0f, l.top, l.top, l.bottom, l.bottom, l.uL,
                l.vT, l.uR, l.vB);
  DrawScreenQuad(quad);
}

// A whole picture once, white (the vertex colour does not matter under the
// alpha preset).
Layer Picture(TextureSlot slot, Blend blend) {
  return Layer{slot, blend, Grey(255), Grey(255), 0.0f, 1.0f, 0.0f, 1.0f};
}

// A picture tiled n times each way at one grey level.
Layer Tiled(TextureSlot slot, int g, float n) {
  return Layer{slot, Blend::kAdditive, Grey(g), Grey(g), 0.0f, n, 0.0f, n};
}

// trunc((sin(10 a) + 1) 255) to its low 8 bits: the level sweeps its whole
// range twice on every rise and fall of the sine.
int FlickerLevel(float a) {
  const float lifted = float(std::sin(double(float(10.0f * a))) + 1.0);
  return TruncLevel(float(lifted * 255.0f)) & 0xFF;
}

// The water: two layers of the same picture drifting apart, darker at the top.
void Water(float M) {
  const D3DCOLOR top = 0x00000000, bottom = 0x00888888;
  const float u1 = float(-0.05 * double(M)), v1 = float(0.125 * double(M));
  DrawLayer(Layer{WaterSlot, Blend::kInherited, top, bottom, u1, u1 + 1.0f, v1, v1 + 1.0f});
  const float u2 = float(0.05 * double(M)), v2 = float(0.2 * double(M));
  DrawLayer(Layer{WaterSlot, Blend::kInheritedAdditive, top, bottom, u2, u2 + 1.0f, v2, v2 + 1.0f});
}

// The ring spins in front of the water; from N = 120.5 (182 s) the camera
// backs away along +z, and from about 186 s the ring is beyond the far plane.
void Torus() {
  const float M = demoApp.time;
  const float N = float(0.33333334 * double(M)) - 92.0f;
  const float z = N > 120.5f ? float(1000.0f * (N - 120.5f)) : 0.0f;
  const float a = float(0.16666667 * double(M));
  const D3DXVECTOR3 eye(110.0f, 20.0f, 20.0f + z);
  const D3DXVECTOR3 at(float(30.0 * std::sin(double(a))), float(20.0 * std::sin(double(a))),
                       float(30.0 * std::cos(double(a))));
  DrawEnvMappedMesh(M, eye, at, 0, 1);
}

void TorusScene() {
  demoApp.time = float(3.0f * demoApp.time);
  Water(demoApp.time);
  Torus();
  demoApp.time = float(0.33333334 * double(demoApp.time)) - 92.0f;
  const float P = demoApp.time;
  if (P > 40.0f && P < 66.0f) DrawLayer(Picture(Zorvidemo2Slot, Blend::kInheritedAdditive));
  if (P > 74.0f && P < 82.0f) DrawLayer(Picture(Zorvidemo2Slot, Blend::kAdditive));
  if (P > 89.0f && P < 97.0f) DrawLayer(Tiled(OlutSlot, FlickerLevel(P), 4.0f));
  if (P > 105.0f && P < 113.0f) DrawLayer(Picture(OlutSlot, Blend::kAdditive));
}

void LateTunnel(float x) {
  demoApp.time = float(3.5f * x);
  tunnelEffect.Render(1);
  demoApp.time = float(double(demoApp.time) * 0.2857143);
  const float y = demoApp.time;
  if (y < 113.0f) {
    const float faded = float(double(y - 111.0f) * 0.5);
    DrawLayer(Tiled(BalphaSlot, TruncLevel(float(255.0f * (1.0f - faded))), 5.0f));
  }
}

}  // namespace

void RunMainSequence(float t) {
  demoApp.time = t - 97.0f;
  const float x = demoApp.time;
  if (x >= 111.0f) {
    LateTunnel(x);
    return;
  }
  demoApp.time = float(2.5f * x);
  const float L = demoApp.time;
  if (L > 0.0f && L < 120.0f) tunnelEffect.Render(0);
  if (L > 40.0f && L < 66.0f) DrawLayer(Picture(QuoteSlot, Blend::kAlpha));
  if (L > 74.0f && L < 82.0f) {
    Layer shaking = Picture(ZorviSlot, Blend::kAdditive);
    shaking.dx = float(50.0 * std::sin(double(float(10.0f * L))));
    DrawLayer(shaking);
  }
  if (L > 89.0f && L < 98.0f) DrawLayer(Tiled(OlutSlot, FlickerLevel(L), 5.0f));
  if (L > 120.0f) TorusScene();
  demoApp.time = L;
  // The fade from the tunnel into the torus scene, over the whole scene.
  if (L > 120.0f && L < 125.0f) {
    const float gone = float(double(L - 120.0f) * 0.2);
    DrawLayer(Tiled(FirstSpareSlot + 1, TruncLevel(float(255.0f * (1.0f - gone))), 5.0f));
  }
}

void RunClosingOverlays(float t) {
  demoApp.time = t;
  if (t > 188.0f && t < 200.0f) {
    DrawLayer(Picture(Zorvi1Slot, Blend::kAdditive));
    demoApp.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  }
  if (demoApp.time > 200.0f && demoApp.time < 215.0f) {
    DrawLayer(Picture(CreditsSlot, Blend::kAdditive));
    demoApp.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  }
}

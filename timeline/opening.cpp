// The opening: the first 94 seconds of the schedule. A stack of picture
// layers (flickering backdrop, zooming title, two title pictures, a carousel
// of three photographs, a scrolling star field with a spinning sprite, a
// blinking picture, a strobe) and the reflective torus, all derived from the
// scene time it is entered with.
//
// Every local clock is written to the scene time before it is used, and each
// later test reads it back from there, exactly in this order: s1, s2, u, p,
// u again, w. All arithmetic is rounded to 32-bit floats step by step; the
// constants are doubles as written, sines and cosines take and return
// doubles. Every draw relies on the state set before it in this block (or,
// for the texture filter and stage colour arguments, at start-up).
#include <cmath>

#include "assets/texture_table.h"
#include "effects/env_mesh.h"
#include "effects/screen_quad.h"
#include "timeline/frame.h"

namespace {

IDirect3DDevice8* Device() { return demoApp.device; }

// The zoom of the title layer and the title pictures:
// (c - 10) * (sin(1.3 c) + 1) * 0.1 + 1.
float TitleZoom(float c) {
  const float away = c - 10.0f;
  const float wobble = float(std::sin(double(float(1.3 * double(c)))) + 1.0);
  const float scaled = float(double(float(away * wobble)) * 0.1);
  return scaled + 1.0f;
}

// A quad centred on the screen and zoomed horizontally by z: from
// 320 - 320 z to (z + 1) 320. A negative z mirrors it, and culling drops it.
void CentredZoomQuad(ScreenVertex quad[4], float z, D3DCOLOR tl, D3DCOLOR tr, D3DCOLOR bl,
                     D3DCOLOR br) {
  const float left = 320.0f - float(320.0f * z);
  const float right = float((z + 1.0f) * 320.0f);
  SetScreenQuad(quad, left, 0.0f, right, 480.0f, tl, tr, bl, br);
}

void BlockState() {
  IDirect3DDevice8* d = Device();
  d->SetVertexShader(ScreenVertexFormat);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
}

void Backdrop() {
  const float s = demoApp.time;
  int c[4];
  for (int i = 0; i < 4; ++i) {
    const float phase = float(i) + s;
    c[i] = ClampLevel(TruncLevel(float(std::sin(double(phase)) * 255.0)));
  }
  renderPresets.SetBlend(false);
  Device()->SetTexture(0, textureTable[Torus1Slot]);
  Device()->SetVertexShader(ScreenVertexFormat);
  if (s < 36.2) {
    ScreenVertex quad[4];
    SetScreenQuad(quad, 0.0f, 0.0f, 640.0f, 480.0f, Grey(c[0]), Grey(c[2]), Grey(c[1]),
                  Grey(c[3]));
    DrawScreenQuad(quad);
  }
}

void TitleLayer() {
  demoApp.time = float(double(demoApp.time) * 0.9090909) + 1.5f;
  BlockState();
  Device()->SetTexture(0, textureTable[AlkuSlot]);

  const float s1 = demoApp.time;
  int base;
  if (s1 < 10.0f) {
    const float left = float(double(10.0f - s1) * 0.1);
    base = TruncLevel(float((1.0f - left) * 256.0f));
  } else {
    const float quarter = float(double(14.0f - s1) * 0.25);
    base = TruncLevel(float(quarter * 256.0f));
  }
  int level[4];
  for (int k = 0; k < 4; ++k) {
    const float phase = float(2.0f * s1) + float(3 * k);
    const float dip = float(std::sin(double(phase)) - 1.0);
    level[k] = ClampLevel(TruncLevel(float(float(dip * 20.0f) + float(base))));
  }
  const float z = TitleZoom(s1);
  ScreenVertex quad[4];
  CentredZoomQuad(quad, z, Grey(level[0]), Grey(level[1]), Grey(level[2]), Grey(level[3]));
  DrawScreenQuad(quad);
}

void TitlePictures() {
  demoApp.time = float(double(demoApp.time - 1.5f) * 1.1);
  if (!(demoApp.time > 10.0f)) return;
  demoApp.time = demoApp.time - 10.0f;
  const float u = demoApp.time;
  const float z = TitleZoom(u);
  ScreenVertex quad[4];

  Device()->SetTexture(0, textureTable[ZorvidemoSlot]);
  int first = 255;
  if (u > 10.0f) {
    const float left = float(double(13.0f - u) * 0.33333334);
    first = ClampLevel(TruncLevel(float(left * 256.0f)));
  }
  CentredZoomQuad(quad, z, Grey(first), Grey(first), Grey(first), Grey(first));
  DrawScreenQuad(quad);

  Device()->SetTexture(0, textureTable[Zorvidemo2Slot]);
  int second = 255;
  if (u < 16.0f) {
    const float part = float(double(15.0f - u) * 0.06666667);
    second = TruncLevel(float((1.0f - part) * 256.0f));
  } else if (u > 16.0f) {
    second = TruncLevel(float((17.0f - u) * 256.0f));
  }
  second = ClampLevel(second);
  CentredZoomQuad(quad, z, Grey(second), Grey(second), Grey(second), Grey(second));
  DrawScreenQuad(quad);
}

// One of three photographs, chosen on a fast sine; it zooms in from four
// times its size during its first second and slides out downwards at the end.
void Carousel() {
  float u = demoApp.time;
  if (!(u > 27.0f && u < 58.5)) return;
  auto pick = [](float shifted) {
    const float a = float(double(shifted) * 7.0);
    const float lifted = float(std::sin(double(a)) + 1.0);
    const float spread = float(float(double(lifted) * 0.5) * 3.0f);
    return TruncLevel(float(spread + float(FirstPhotographSlot)));
  };
  int n = pick(u + 634.0f);
  if (u > 42.0f) n = pick(float(double(u) + 633.5));
  if (u < 39.0f) n = FirstPhotographSlot + 2;
  if (u > 42.0f && u < 54.5) n = FirstPhotographSlot + 2;
  const float a = n == FirstPhotographSlot + 1 ? 0.0f : -77.0f;
  const float b = n == FirstPhotographSlot + 1 ? 0.0f : -6.0f;

  demoApp.time = u - 27.0f;
  const float p = demoApp.time;
  const float k = p < 1.0f ? 4.0f - float(3.0f * p) : 1.0f;
  demoApp.time = p + 27.0f;
  u = demoApp.time;
  const float d = u > 58.0f ? float((u - 58.0f) * 1500.0f) : 0.0f;

  const float left = float(a * k), right = float((a + 640.0f) * k);
  const float top = float(b * k) + d, bottom = float(float((b + 480.0f) * k) + d);
  ScreenVertex quad[4];
  SetScreenQuad(quad, left, top, right, bottom, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  renderPresets.SetBlend(false);
  Device()->SetTexture(0, textureTable[n]);
  Device()->SetVertexShader(ScreenVertexFormat);
  DrawScreenQuad(quad);
}

void StarField(float u) {
  const float top = float(-2.0 * double(u));
  ScreenVertex quad[4];
  SetScreenQuad(quad, 0.0f, 0.0f, 640.0f, 480.0f, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
                0.0f, top, 2.0f, top + 2.0f);
  renderPresets.SetBlend(false);
  Device()->SetTexture(0, textureTable[StarsSlot]);
  Device()->SetVertexShader(ScreenVertexFormat);
  Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  DrawScreenQuad(quad);
}

// A picture turning about its own origin while circling the right half of
// the screen; its bottom-left corner is not scaled with the others.
void Sprite(float u) {
  const float S = float(2.0 * double(float(std::sin(double(u + 2.0f)) + 2.0)));
  const float corner[4][2] = {{float(-32.0f * S), float(-32.0f * S)},
                              {float(32.0f * S), float(-32.0f * S)},
                              {-32.0f, 32.0f},
                              {float(32.0f * S), float(32.0f * S)}};
  const double c = std::cos(double(u)), s = std::sin(double(u));
  const float cx = float(470.0 + double(float(120.0 * std::cos(double(float(3.0f * u) + 13.0f)))));
  const float cy = float(240.0 + double(float(80.0 * std::sin(double(float(2.0f * u) + 13.0f)))));
  ScreenVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    const float x = corner[i][0], y = corner[i][1];
    const float turnedX = float(float(double(x) * c) - float(double(y) * s));
    const float turnedY = float(float(double(x) * s) + float(double(y) * c));
    quad[i] = ScreenVertex{turnedX + cx, turnedY + cy, 1.0f, 1.0f, 0x00FFFFFF,
                           float(i & 1), float(i >> 1)};
  }
  renderPresets.SetBlend(true);
  Device()->SetTexture(0, textureTable[u < 67.0f ? LuuSlot : OlutSlot]);
  Device()->SetVertexShader(ScreenVertexFormat);
  DrawScreenQuad(quad);
}

// Blinks at 7.5 Hz up to u = 63, then stays on (drawn twice on the frames
// where it would have been on).
void BlinkingPicture(float u) {
  Device()->SetTexture(0, textureTable[PirxoSlot]);
  ScreenVertex quad[4];
  SetScreenQuad(quad, 100.0f, 50.0f, 255.0f, 460.0f, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
                0x00FFFFFF);
  if (TruncLevel(float(15.0f * u)) % 2 == 0) DrawScreenQuad(quad);
  if (u > 63.0f) DrawScreenQuad(quad);
}

// The level wraps to its low 8 bits, so it sweeps its whole range twice on
// every rise and fall of the sine.
void Strobe(float u) {
  renderPresets.SetBlend(false);
  Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  const float lifted = float(std::sin(double(float(10.0f * u))) + 1.0);
  const D3DCOLOR g = Grey(TruncLevel(float(lifted * 255.0f)));
  Device()->SetTexture(0, textureTable[KaljaaSlot]);
  ScreenVertex quad[4];
  SetScreenQuad(quad, 0.0f, 0.0f, 640.0f, 480.0f, g, g, g, g);
  DrawScreenQuad(quad);
}

// The torus's time runs forward, then from w = 31.5 backwards three times as
// fast; the camera's target sweeps past the ring.
void Torus() {
  demoApp.time = float(2.0f * demoApp.time) - 17.0f;
  if (demoApp.time > 31.5f) demoApp.time = 31.5f - float(3.0f * (demoApp.time - 31.5f));
  const float w = demoApp.time;
  const float half = float(0.5 * double(w));
  const float lookX = float(float(100.0f + float(30.0 * std::sin(double(half)))) -
                            float(32.0f * (w - 17.0f)));
  const float lookY = float(20.0 * std::sin(double(float(0.33333334 * double(w)))));
  const float lookZ = float(30.0 * std::cos(double(half)));
  DrawEnvMappedMesh(w, D3DXVECTOR3(110.0f, 20.0f, 20.0f), D3DXVECTOR3(lookX, lookY, lookZ), 1, 0);
}

}  // namespace

void RunOpeningSequence() {
  BlockState();
  Backdrop();
  TitleLayer();
  TitlePictures();
  Carousel();
  const float u = demoApp.time;
  if (u > 58.0f) {
    StarField(u);
    Sprite(u);
    if (u > 60.0f && u < 70.0f) BlinkingPicture(u);
    if (u > 70.0f) Strobe(u);
  }
  if (demoApp.time > 17.0f && demoApp.time < 27.0f) Torus();
}

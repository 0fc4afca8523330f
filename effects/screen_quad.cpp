/*
 * Fills quad corners, hands them to demoApp's device as a strip, and converts doubles to saturated
 * integer levels, keeping no state of its own.
 */
#include "effects/screen_quad.h"

#include "scene/scene.h"

int TruncLevel(double value) {
  // The test is negated so that NaN also lands here and yields 0 instead of reaching the cast.
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483648.0) return INT32_MAX;
  return int(value);
}

void SetScreenQuad(ScreenVertex quad[4], float x0, float y0, float x1, float y1, D3DCOLOR topLeft,
                   D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight, float uL,
                   float vT, float uR, float vB) {
  quad[0] = ScreenVertex{x0, y0, 1.0f, 1.0f, topLeft, uL, vT};
  quad[1] = ScreenVertex{x1, y0, 1.0f, 1.0f, topRight, uR, vT};
  quad[2] = ScreenVertex{x0, y1, 1.0f, 1.0f, bottomLeft, uL, vB};
  quad[3] = ScreenVertex{x1, y1, 1.0f, 1.0f, bottomRight, uR, vB};
}

void DrawScreenQuad(const ScreenVertex quad[4]) {
  demoApp.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
}

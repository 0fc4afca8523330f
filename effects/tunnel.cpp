#include "effects/tunnel.h"

#include <cmath>
#include <cstdint>

#include "assets/texture_table.h"
#include "platform/d3dx/d3dx8.h"
#include "scene/scene.h"

TunnelEffect tunnelEffect;

namespace {

// The functions of the float value, rounded once to float.
float Sin(float x) { return float(std::sin(double(x))); }
float Cos(float x) { return float(std::cos(double(x))); }
float Atan2(float y, float x) { return float(std::atan2(double(y), double(x))); }

// A float times a double constant, the product rounded to float.
float Times(float x, double c) { return float(double(x) * c); }

// trunc toward zero; beyond the 32-bit range (and for NaN, low) the limits.
int32_t TruncToInt32(float x) {
  if (!(x >= -2147483648.0f)) return INT32_MIN;
  if (x >= 2147483648.0f) return INT32_MAX;
  return int32_t(x);
}

// The fade for distance e from the nearer end of an index range.
int FadeAt(int shade, int e) {
  switch (e) {
    case 0: return 0;
    case 1: return shade / 4;
    case 2: return shade / 2;
    case 3: return int(float(shade) * 0.6666667f);
    case 4: return int(float(shade) * 0.9090909f);
    case 5: return int(float(shade) * 0.952381f);
    default: return shade;
  }
}

}  // namespace

TunnelPass TunnelFirstPass(float t) {
  TunnelPass pass;
  pass.p = Times(Sin(t), 0.4545454446934474);
  // "x 2/3" is the exact ratio (the float product by 2, then / 3), not the
  // rounded float 2/3; likewise 2/7 below.
  pass.q = Cos(t / 2.0f) * 2.0f / 3.0f;
  pass.depthDivisor = 256.0f;
  pass.angleScale = 81.48973430235831;  // 256 / 3.1415f
  pass.sinP = Sin(pass.p), pass.cosP = Cos(pass.p);
  pass.sinQ = Sin(pass.q), pass.cosQ = Cos(pass.q);
  return pass;
}

TunnelPass TunnelSecondPass(float t) {
  TunnelPass pass;
  const float a = 1.5f * t - 20.0f;
  pass.p = Times(Cos(a), 0.3846153987229934);
  const float b = t / 2.0f + 50.0f;
  pass.q = Sin(b) * 2.0f / 7.0f;
  pass.depthDivisor = 756.0f;
  pass.angleScale = 81.48734714792492;  // 256 / 3.141592f
  pass.sinP = Sin(pass.p), pass.cosP = Cos(pass.p);
  pass.sinQ = Sin(pass.q), pass.cosQ = Cos(pass.q);
  return pass;
}

TunnelRayHit TunnelRay(int i, int j, const TunnelPass& pass) {
  const float a = float(10 * i - 160);
  const float b = float(10 * j - 140);
  const float length = std::sqrt(a * a + b * b + 65536.0f);
  const float rx = a / length, ry = b / length, rz = 256.0f / length;

  const float rz1 = rz * pass.cosP - ry * pass.sinP;
  const float ry1 = rz * pass.sinP + ry * pass.cosP;
  const float rz2 = rz1 * pass.cosQ - rx * pass.sinQ;
  const float rx1 = rz1 * pass.sinQ + rx * pass.cosQ;

  TunnelRayHit hit;
  const float D = rx1 * rx1 + ry1 * ry1;
  if (D == 0.0f) {
    // On the axis: no wall to meet; the dark far end (see the header).
    hit.s = 0.0f, hit.d = 0.0f, hit.w = 0.0f;
  } else {
    // The smaller root of D s^2 - 360000 = 0: behind the eye.
    hit.s = (0.0f - std::sqrt(1440000.0f * D)) / (2.0f * D);
    hit.d = hit.s * rz2 + 4500.0f;
    hit.w = Atan2(hit.s * ry1, hit.s * rx1);
  }
  hit.U = std::fabs(hit.d) * 0.2f / pass.depthDivisor;
  hit.V = Times(std::fabs(Times(hit.w, pass.angleScale)), 0.7142857264499277) / 256.0f;
  hit.T = (hit.d - 4500.0f) * 0.05882353f;
  return hit;
}

int TunnelCombineShade(float secondT, int32_t firstShade) {
  float sum = secondT + float(firstShade);
  // Beyond +-1024 the result is 0 or 255 already; bounding the sum first
  // keeps the conversion and the doubling in range.
  if (!(sum >= -1024.0f)) sum = -1024.0f;
  if (sum > 1024.0f) sum = 1024.0f;
  const int shade = 2 * int(sum) + 510;
  return shade < 0 ? 0 : shade > 255 ? 255 : shade;
}

int TunnelBorderFade(int shade, int i, int j) {
  const int ei = i < TunnelColumns - 1 - i ? i : TunnelColumns - 1 - i;
  const int ej = j < TunnelRows - 1 - j ? j : TunnelRows - 1 - j;
  return FadeAt(FadeAt(shade, ei), ej);
}

void TunnelEffect::SampleRays(float t) {
  const TunnelPass first = TunnelFirstPass(t);
  for (int i = 0; i < TunnelColumns; ++i)
    for (int j = 0; j < TunnelRows; ++j) {
      const TunnelRayHit hit = TunnelRay(i, j, first);
      TunnelSample& s = samples[i][j];
      s.u = hit.U + 50.0f;
      s.v = hit.V + 20.0f;
      s.shade = TruncToInt32(hit.T);  // not limited yet
    }

  const TunnelPass second = TunnelSecondPass(t);
  for (int i = 0; i < TunnelColumns; ++i)
    for (int j = 0; j < TunnelRows; ++j) {
      const TunnelRayHit hit = TunnelRay(i, j, second);
      TunnelSample& s = samples[i][j];
      s.u = (hit.U + s.u) + 689.0f;
      s.v = (hit.V + s.v) + 52.0f;
      s.shade = TunnelBorderFade(TunnelCombineShade(hit.T, s.shade), i, j);
    }
}

int TunnelEffect::BuildMesh(float t) {
  // Warp and scroll depend on a vertex's sample alone (its grid position and
  // texture coordinates), so each sample's finished vertex is made once and
  // copied into every cell corner that names it.
  const float k = 15.0f * Sin(t) + 60.0f;
  const float du = t / 2.0f;
  const float dv = Times(t, 0.33333334);
  TunnelVertex corner[TunnelColumns][TunnelRows];
  for (int i = 0; i < TunnelColumns; ++i) {
    const float x = Times((float(10 * i) - 160.0f) * 0.71428573f, 1.7);
    for (int j = 0; j < TunnelRows; ++j) {
      const TunnelSample& s = samples[i][j];
      TunnelVertex& c = corner[i][j];
      c.x = x;
      c.y = float(10 * j) - 120.0f;
      c.z = 280.0f * Sin(s.u) + 280.0f * Cos(s.v) + k;
      c.diffuse = D3DCOLOR(s.shade) * 65793u;
      c.u = s.u + du;
      c.v = s.v - dv;
    }
  }

  int n = 0;
  for (int i = 0; i + 1 < TunnelColumns; ++i)
    for (int j = 0; j + 1 < TunnelRows; ++j) {
      // A cell with four black corners is dropped; one lit corner keeps
      // both triangles, black corners included.
      if ((samples[i][j].shade | samples[i + 1][j].shade | samples[i + 1][j + 1].shade |
           samples[i][j + 1].shade) == 0)
        continue;
      TunnelVertex* v = vertices + n;
      v[0] = corner[i][j];
      v[1] = corner[i + 1][j];
      v[2] = corner[i + 1][j + 1];
      v[3] = corner[i][j + 1];
      v[4] = corner[i][j];
      v[5] = corner[i + 1][j + 1];
      n += 6;
    }
  return n;
}

int TunnelEffect::Build(float t) {
  SampleRays(t);
  return BuildMesh(t);
}

int TunnelEffect::Render(int useWater) {
  const float t = demoApp.time;
  const int n = Build(t);
  IDirect3DDevice8* device = demoApp.device;

  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0.0f, 0.0f, 200.0f);
  const D3DXVECTOR3 target(35.0f * Sin(t / 2.0f), 25.0f * Cos(Times(t, 0.33333334)), 0.0f);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &target, &up);
  device->SetTransform(D3DTS_VIEW, &view);

  D3DXMATRIX world;
  const float yaw = Sin(Times(t, 0.33333334)) / 7.0f;
  const float pitch = Times(Cos(t / 2.0f + 32.0f), 0.2777777851363761);
  const float roll = t * 0.1923077f + 5.0f;
  D3DXMatrixRotationYawPitchRoll(&world, yaw, pitch, roll);
  device->SetTransform(D3DTS_WORLD, &world);

  device->SetTexture(0, textureTable[useWater ? WaterSlot : GridSlot]);
  // Texture times the grey diffuse, blending off: black corners stay black.
  renderPresets.SetBlend(false);
  device->SetVertexShader(TunnelVertexFormat);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(n / 3), vertices, sizeof(TunnelVertex));
  return 0;
}

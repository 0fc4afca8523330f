// The matrix helpers, element by element in 32-bit floats as D3DX computes them.
#include <cmath>

#include "platform/d3dx/d3dx8.h"

namespace {

D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector comes back as zero instead of dividing by zero. In D3DXMatrixLookAtLH this happens
// when eye equals at, or when up is parallel to the view direction, and the axes built from it are
// then zero too.
D3DXVECTOR3 Normalize(const D3DXVECTOR3& v) {
  float length = std::sqrt(Dot(v, v));
  if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf) {
  D3DXMATRIX m{};
  float yScale = 1.0f / std::tan(fovy / 2.0f);
  m._11 = yScale / aspect;
  m._22 = yScale;
  // Row vectors give z' = z * _33 + _43 and w = z. With zn 1 and zf 101, _33 is 1.01 and _43 is
  // -1.01, so z = 1 maps to 0 and z = 101 to 1. zn and zf must differ.
  m._33 = zf / (zf - zn);
  m._34 = 1.0f;
  m._43 = zf * zn / (zn - zf);
  *out = m;
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  D3DXVECTOR3 zaxis = Normalize(Sub(*at, *eye));
  D3DXVECTOR3 xaxis = Normalize(Cross(*up, zaxis));
  // Unit length already, since zaxis and xaxis are perpendicular unit vectors.
  D3DXVECTOR3 yaxis = Cross(zaxis, xaxis);
  D3DXMATRIX m{};
  m._11 = xaxis.x, m._12 = yaxis.x, m._13 = zaxis.x, m._14 = 0.0f;
  m._21 = xaxis.y, m._22 = yaxis.y, m._23 = zaxis.y, m._24 = 0.0f;
  m._31 = xaxis.z, m._32 = yaxis.z, m._33 = zaxis.z, m._34 = 0.0f;
  // The fourth row moves the eye to the origin, measured along the new axes.
  m._41 = -Dot(xaxis, *eye);
  m._42 = -Dot(yaxis, *eye);
  m._43 = -Dot(zaxis, *eye);
  m._44 = 1.0f;
  *out = m;
  return out;
}

// For row vectors this is roll about z, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  float sy = std::sin(yaw), cy = std::cos(yaw);
  float sp = std::sin(pitch), cp = std::cos(pitch);
  float sr = std::sin(roll), cr = std::cos(roll);
  D3DXMATRIX m{};
  m._11 = sr * sp * sy + cr * cy;
  m._12 = sr * cp;
  m._13 = sr * sp * cy - cr * sy;
  m._21 = cr * sp * sy - sr * cy;
  m._22 = cr * cp;
  m._23 = cr * sp * cy + sr * sy;
  m._31 = cp * sy;
  m._32 = -sp;
  m._33 = cp * cy;
  m._44 = 1.0f;
  *out = m;
  return out;
}

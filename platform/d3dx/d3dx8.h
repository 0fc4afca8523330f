// The D3DX utility subset: texture creation from image files and three
// matrix helpers, with their published meaning.
#pragma once

#include "platform/d3d8/d3d8.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_DITHER = 0x00080000;
constexpr HRESULT D3DXERR_INVALIDDATA = MakeD3DHResult(2905);

struct D3DXVECTOR3 {
  float x, y, z;
  D3DXVECTOR3() = default;
  constexpr D3DXVECTOR3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

struct D3DXMATRIX : D3DMATRIX {
  D3DXMATRIX() = default;
  D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
  float& operator()(UINT row, UINT col) { return m[row][col]; }
  float operator()(UINT row, UINT col) const { return m[row][col]; }
};

typedef uint32_t D3DXIMAGE_FILEFORMAT;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_BMP = 0;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_DDS = 4;

// What a texture-creation call found in the file.
struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;  // levels stored in the file
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};
struct PALETTEENTRY;

// Left-handed perspective projection; fovy is the vertical field of view in
// radians, aspect is width / height.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf);
// Left-handed view matrix looking from eye at at.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
// Roll about z, then pitch about x, then yaw about y (radians).
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);

// Loads a BMP or DDS file into a new texture with a full mip chain. On
// failure *texture is left as it was. A file that does not exist fails with
// D3DERR_NOTFOUND and says nothing; any other failure writes one warning
// line naming the file and the reason, once per process (platform/report.h).
//
// With the defaults (D3DX_DEFAULT sizes, levels and filters, D3DFMT_UNKNOWN):
// each side is rounded up to a power of two (at most 4096) and the picture is
// stretched over the whole texture with an area-weighted filter; levels
// stored in a DDS file are used as they are and the rest of the chain is
// box-filtered from the last stored level. The texture is A8R8G8B8 when the
// file has alpha (DXT formats, DDS alpha masks, a 32-bit bitmap with some
// non-zero alpha byte), X8R8G8B8 with every alpha byte 0xFF otherwise.
// A non-zero colour key turns texels of exactly that ARGB value into
// transparent black.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* device, LPCSTR srcFile,
                                   IDirect3DTexture8** texture);
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR srcFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                     PALETTEENTRY* palette, IDirect3DTexture8** texture);

// The same from a file image in memory (the warning names it "<memory>").
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* device, const void* srcData,
                                          UINT srcDataSize, IDirect3DTexture8** texture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* srcData,
                                            UINT srcDataSize, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            PALETTEENTRY* palette, IDirect3DTexture8** texture);

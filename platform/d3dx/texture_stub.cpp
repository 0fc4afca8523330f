// Placeholder until the image loaders land: every load fails with a warning.
#include <cstdio>

#include "platform/d3dx/d3dx8.h"

// Checks its arguments like the real loader, then prints the file name to stderr and fails without
// writing *texture. It defines the same functions as texture_loader.cpp, so a program can link
// only one of the two.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR srcFile, UINT, UINT, UINT,
                                     DWORD, D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                     D3DXIMAGE_INFO*, PALETTEENTRY*, IDirect3DTexture8** texture) {
  if (!device || !srcFile || !texture) return D3DERR_INVALIDCALL;
  std::fprintf(stderr, "texture: %s: image loading is not available\n", srcFile);
  return D3DERR_NOTAVAILABLE;
}

// Forwards to the function above, so both entry points fail alike.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* device, LPCSTR srcFile,
                                   IDirect3DTexture8** texture) {
  return D3DXCreateTextureFromFileExA(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                      0, nullptr, nullptr, texture);
}

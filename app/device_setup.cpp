// The Direct3D device and the scene state every frame starts from.
#include <cstring>

#include "app/demo_app.h"
#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "platform/d3dx/d3dx8.h"
#include "scene/scene.h"

// Creates the device for the main window, then fills the asset tables and sets the state drawing
// starts from. InitDirect3D needs mainWindow to exist and must return 0 before InitScene runs,
// because the loaders and renderPresets work through demoApp.device. The first failing step
// returns 1.
int InitDirect3D() {
  demoApp.d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!demoApp.d3d) return 1;

  D3DDISPLAYMODE mode;
  if (FAILED(demoApp.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return 1;

  D3DPRESENT_PARAMETERS pp;
  std::memset(&pp, 0, sizeof pp);
  // The back buffer stays 640x480 whatever LargeWindow says; presenting by copy stretches it to
  // the client area.
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  // Windowed Direct3D 8 needs a back buffer format that matches the desktop's.
  pp.BackBufferFormat = mode.Format;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = mainWindow;
  pp.Windowed = Windowed ? 1 : 0;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  pp.Flags = 0;
  pp.FullScreen_RefreshRateInHz = D3DPRESENT_RATE_DEFAULT;
  pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

  HRESULT hr = demoApp.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mainWindow,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &demoApp.device);
  return FAILED(hr) ? 1 : 0;
}

int DemoApp::InitScene() {
  meshTable.Load();
  textureTable.Load(device);

  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  // These arguments outlast preset changes: SetBlend(false) multiplies texture by diffuse,
  // SetBlend(true) selects the texture alone.
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  renderPresets.SetBlend(false);
  renderPresets.SetFilter(true);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

  // 72 degrees vertically; the aspect ratio is 1 although the target is 4:3.
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 1.2566371f, 1.0f, 0.1f, 10000.0f);
  device->SetTransform(D3DTS_PROJECTION, &projection);

  D3DXMATRIX view;
  // Looking from +x to the origin with y up, this left-handed view puts +z on the right.
  D3DXVECTOR3 eye(100.0f, 0.0f, 0.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  device->SetTransform(D3DTS_VIEW, &view);
  return 0;
}

// The Direct3D object: display mode and window-backed device creation,
// through the backend table (backends.h).
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/d3d8/backends.h"
#include "platform/d3d8/device.h"
#include "platform/settings.h"
#include "platform/win32/win32.h"

namespace platform::d3d8 {
namespace {

// Once per process: the message box that follows a failed device creation
// does not say why.
void ReportNoDisplay() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "device: no display to show a window on: %s\n",
               platform::win32::NoDisplayReason().c_str());
}

// Desktop depths with no 15 or 16 bit match, 24 and 32 among them, are reported as X8R8G8B8.
// CreateDevice compares windowed back buffers against this result.
D3DFORMAT FormatOfBits(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 15: return D3DFMT_X1R5G5B5;
    case 16: return D3DFMT_R5G6B5;
    default: return D3DFMT_X8R8G8B8;
  }
}

// Starts with one reference, which belongs to the caller of Direct3DCreate8. The destructor is
// private, so the object can only end through Release.
class Direct3D final : public IDirect3D8 {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is copied first because refs_ no longer exists once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  UINT GetAdapterCount() override { return 1; }

  // On failure `mode` is left unwritten, so callers must test the result before reading it.
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (!mode || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
    if (!platform::win32::EnsureVideo()) {
      ReportNoDisplay();
      return D3DERR_NOTAVAILABLE;
    }
    platform::win32::DisplayMode dm;
    if (!platform::win32::DesktopMode(&dm)) return D3DERR_NOTAVAILABLE;
    *mode = D3DDISPLAYMODE{UINT(dm.width), UINT(dm.height), UINT(dm.refreshHz), FormatOfBits(dm.bitsPerPixel)};
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** returned) override {
    // Once this check has passed, the result is nulled, so a failure further down leaves the
    // caller with null and not a stale pointer.
    if (!returned) return D3DERR_INVALIDCALL;
    *returned = nullptr;
    const DWORD vertexProcessing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                    D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                    D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing flag must be set. v & (v - 1) clears the lowest set bit, so
    // anything left means two or more: software with hardware is 0x60, and 0x60 & 0x5F = 0x40 is
    // refused.
    if (!pp || adapter != D3DADAPTER_DEFAULT ||
        (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) ||
        (vertexProcessing & (vertexProcessing - 1)) != 0 || vertexProcessing == 0)
      return D3DERR_INVALIDCALL;
    // The range tests rely on the enum's order: DISCARD, FLIP, COPY, COPY_VSYNC. The two copy
    // effects take at most one back buffer, the others up to three.
    if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY_VSYNC ||
        pp->BackBufferCount > 3 ||
        (pp->SwapEffect >= D3DSWAPEFFECT_COPY && pp->BackBufferCount > 1) ||
        pp->MultiSampleType != D3DMULTISAMPLE_NONE)
      return D3DERR_INVALIDCALL;
    if (pp->EnableAutoDepthStencil && pp->AutoDepthStencilFormat != D3DFMT_D16)
      return D3DERR_INVALIDCALL;
    HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow;
    if (!IsWindow(window)) return D3DERR_INVALIDCALL;
    // Offscreen and dummy video drivers have no screen to present to.
    if (!platform::win32::HasRealDisplay()) {
      ReportNoDisplay();
      return D3DERR_NOTAVAILABLE;
    }
    D3DDISPLAYMODE mode;
    if (FAILED(GetAdapterDisplayMode(adapter, &mode))) return D3DERR_NOTAVAILABLE;
    // A windowed device shares the desktop, so its format must equal the desktop's or be left
    // UNKNOWN. Fullscreen formats are not compared.
    if (pp->Windowed && pp->BackBufferFormat != mode.Format &&
        pp->BackBufferFormat != D3DFMT_UNKNOWN)
      return D3DERR_INVALIDCALL;

    BackendConfig config;
    config.width = pp->BackBufferWidth;
    config.height = pp->BackBufferHeight;
    // One missing dimension replaces both: 640x0 on an 800x600 client area gives 800x600. A client
    // rectangle starts at 0,0, so right and bottom are its width and height.
    if (config.width == 0 || config.height == 0) {
      RECT client;
      GetClientRect(window, &client);
      config.width = UINT(client.right);
      config.height = UINT(client.bottom);
    }
    config.depth = pp->EnableAutoDepthStencil != 0;
    config.window = platform::win32::SdlWindowOf(window);
    // The size is tested again because the client area itself can be empty. This comes before
    // MakeFullscreen, so refused parameters do not change the window.
    if (!config.window || config.width == 0 || config.height == 0) return D3DERR_INVALIDCALL;
    if (!pp->Windowed) platform::win32::MakeFullscreen(config.window);

    const platform::Settings settings = platform::ReadSettings();
    config.windowResolution = settings.windowResolution;
    config.vsync = settings.vsync;
    ApplyDeviceSettings(settings, &config);

    // Stays null when no trace is asked for or the file cannot be opened; the device is still
    // created in both cases.
    std::ostream* trace = nullptr;
    if (!settings.trace.empty()) {
      static std::ofstream file;
      file.open(settings.trace, std::ios::out | std::ios::trunc);
      if (file)
        trace = &file;
      else
        std::fprintf(stderr, "device: cannot write the trace file '%s'\n", settings.trace.c_str());
    }
    BackendChoice choice = ChooseBackend(settings.device, config, trace);
    if (choice.backend && config.windowResolution && !choice.windowResolution)
      choice.message += "; ZORVI_RESOLUTION=window needs the gl device, so the back buffer is stretched";
    // Printed before the null test, so a failed choice is reported as well.
    std::fprintf(stderr, "device: %s\n", choice.message.c_str());
    if (!choice.backend) return D3DERR_NOTAVAILABLE;
    *returned = new Device(config, std::move(choice.backend));
    return D3D_OK;
  }

 private:
  ~Direct3D() override = default;
  ULONG refs_ = 1;
};

}  // namespace
}  // namespace platform::d3d8

// Null for any other SDK version. Otherwise the caller owns one reference and must Release it.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new platform::d3d8::Direct3D();
}

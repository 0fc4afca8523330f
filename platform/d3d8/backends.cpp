// The backend table and the choice between its rows (see backends.h).
#include "platform/d3d8/backends.h"

#include "platform/d3d8/device.h"
#if ZORVI_HAVE_GL
#include "platform/gl/gl.h"
#endif
#include "platform/soft/soft.h"
#include "platform/win32/win32.h"

namespace platform::d3d8 {
namespace {

struct BackendEntry {
  std::string_view name;
  std::string_view what;  // for the line that says which device was made
  // The backend, or null with the reason in `why`.
  std::unique_ptr<Backend> (*create)(const BackendConfig& config, std::string* why);
  // What "auto" says of the row when it cannot be made ("no OpenGL 3.3
  // context: " and the reason).
  std::string_view missing;
  // Whether "auto" takes the row here; null for always. Asked before the
  // row is made (`made` null), from what is known without loading anything,
  // and again of the backend it made; false with the reason in `why`.
  bool (*preferred)(const BackendConfig& config, const Backend* made, std::string* why);
  // Whether a window for the row's device must be able to take an OpenGL
  // context.
  bool (*windowNeedsOpenGl)();
  // Whether it can render at the window's resolution
  // (BackendConfig::windowResolution) rather than stretch the back buffer.
  bool windowResolution;
};

// The reference device presents through SDL's renderer, which may load
// OpenGL, unless OpenGL here only rasterizes on the processor. In the
// browser its presenter draws on the canvas itself (presenter_web.js).
bool SoftWindowOpenGl() {
#if ZORVI_HAVE_GL && !defined(__EMSCRIPTEN__)
  return !OpenGlOnlyOnProcessor();
#else
  return false;
#endif
}

std::unique_ptr<Backend> MakeSoft(const BackendConfig& config, std::string* why) {
  BackendConfig c = config;
  // Asked only for a window: a device in memory presents nowhere.
  if (c.window) c.windowOpenGl = SoftWindowOpenGl();
  std::unique_ptr<Backend> b = CreateSoftBackend(c);
  if (!b) *why = "it cannot present into the window";
  return b;
}

#if ZORVI_HAVE_GL && !defined(__EMSCRIPTEN__)
std::string SlowerRenderer(const std::string& renderer) {
  return "the only OpenGL renderer, " + renderer +
         ", rasterizes on the processor and is slower (ask for gl to use it anyway)";
}

// OpenGL when it runs on something other than the processor; where the
// probe already knows it does not, without loading it here. (A window of a
// video driver without any OpenGL says that instead, when it is made.)
bool GlPreferred(const BackendConfig& config, const Backend* made, std::string* why) {
  std::string renderer;
  if (made) {
    renderer = made->Renderer();
    if (!IsSoftwareRenderer(renderer)) return true;
  } else if (!OpenGlOnlyOnProcessor(&renderer) ||
             (config.window && !platform::win32::HasRealDisplay())) {
    return true;
  }
  *why = SlowerRenderer(renderer);
  return false;
}

constexpr std::string_view kGlMissing = "no OpenGL 3.3 context";
constexpr auto kGlPreferred = &GlPreferred;
#elif ZORVI_HAVE_GL
// In the browser gl is WebGL2, taken wherever the browser makes a WebGL2
// context: WebGL names no renderer to tell a software one by (SwiftShader's
// is "WebKit WebGL", as any other's).
constexpr std::string_view kGlMissing = "no WebGL2 context";
constexpr bool (*kGlPreferred)(const BackendConfig&, const Backend*, std::string*) = nullptr;
#endif

#if ZORVI_HAVE_GL
bool Always() { return true; }
#endif

constexpr BackendEntry kBackends[] = {
#if ZORVI_HAVE_GL
    {"gl", "OpenGL", &CreateGlBackend, kGlMissing, kGlPreferred, &Always, true},
#endif
    {"soft", "the reference device", &MakeSoft, "the reference device failed too", nullptr,
     &SoftWindowOpenGl, false},
};

const BackendEntry* Find(std::string_view name) {
  for (const BackendEntry& e : kBackends)
    if (e.name == name) return &e;
  return nullptr;
}

// "soft, the reference device", "gl, OpenGL on <renderer>".
std::string Describe(const Backend& b, const BackendEntry& e) {
  std::string s = std::string(e.name) + ", " + std::string(e.what);
  if (!b.Renderer().empty()) s += " on " + b.Renderer();
  return s;
}

// "auto": the first row that is preferred here and can be made; the line
// gives the reason the first row passed over was not taken.
BackendChoice ChooseAutomatically(const BackendConfig& config) {
  BackendChoice c;
  std::string passedOver;
  for (const BackendEntry& e : kBackends) {
    std::string why;
    std::unique_ptr<Backend> b;
    if (!e.preferred || e.preferred(config, nullptr, &why)) {
      b = e.create(config, &why);
      if (!b) why = std::string(e.missing) + ": " + why;
      // Not preferred after all: its context goes before the next row draws.
      if (b && e.preferred && !e.preferred(config, b.get(), &why)) b.reset();
    }
    if (b) {
      c.backend = std::move(b);
      c.name = std::string(e.name);
      c.windowResolution = e.windowResolution;
      c.message = Describe(*c.backend, e) + (passedOver.empty() ? "" : ": " + passedOver);
      return c;
    }
    if (passedOver.empty()) passedOver = why;
    // The last row's failure is what the line ends with.
    if (&e == &kBackends[std::size(kBackends) - 1]) c.message = "no device: " + why;
  }
  return c;
}

}  // namespace

bool IsBackendName(std::string_view name) { return name == "auto" || Find(name) != nullptr; }

std::string BackendNames() {
  // The reference device first: the tools' default.
  std::string s;
  for (auto e = std::rbegin(kBackends); e != std::rend(kBackends); ++e) s += std::string(e->name) + ", ";
  return s + "auto";
}

void ApplyDeviceSettings(const platform::Settings& settings, BackendConfig* config) {
  config->kernels = settings.softKernels;
  config->clipControl = settings.glClipControl;
  config->glEs = settings.glEs;
}

bool WindowNeedsOpenGl(std::string_view name) {
  if (const BackendEntry* e = Find(name)) return e->windowNeedsOpenGl();
  // "auto" (or a name that will be refused): the first row it would try.
  BackendConfig plain;
  for (const BackendEntry& e : kBackends) {
    std::string why;
    if (!e.preferred || e.preferred(plain, nullptr, &why)) return e.windowNeedsOpenGl();
  }
  return true;
}

BackendChoice ChooseBackend(std::string_view name, const BackendConfig& config, std::ostream* trace) {
  BackendChoice c;
  if (name.empty() || name == "auto") {
    c = ChooseAutomatically(config);
  } else if (const BackendEntry* e = Find(name)) {
    std::string why;
    c.backend = e->create(config, &why);
    c.name = std::string(name);
    c.windowResolution = e->windowResolution;
    c.message = c.backend ? Describe(*c.backend, *e) + ", as asked"
                          : c.name + " was asked for, but it cannot be made: " + why;
  } else {
    c.message = "unknown device \"" + std::string(name) + "\" (" + BackendNames() + ")";
  }
  if (!c.backend) {
    c.name.clear();
    return c;
  }
  if (trace) c.backend = CreateRecordingBackend(*trace, std::move(c.backend), config);
  return c;
}

HRESULT CreateHeadlessDevice(const DeviceOptions& options, IDirect3DDevice8** device,
                             std::string* message) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (options.width == 0 || options.height == 0 || options.width > 8192 || options.height > 8192)
    return D3DERR_INVALIDCALL;
  BackendConfig config;
  config.width = options.width;
  config.height = options.height;
  config.threads = options.threads;
  ApplyDeviceSettings(platform::ReadSettings(), &config);
  BackendChoice choice = ChooseBackend(options.backend, config, options.trace);
  if (message) *message = choice.message;
  if (!choice.backend) return D3DERR_NOTAVAILABLE;
  *device = new Device(config, std::move(choice.backend));
  return D3D_OK;
}

}  // namespace platform::d3d8

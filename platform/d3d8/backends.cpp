// The backend table and the choice between its entries (see backend.h).
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/d3d8/backend.h"
#include "platform/win32/win32.h"

namespace zd3d {
namespace {

struct BackendEntry {
  std::string_view name;
  std::string_view what;  // for the line that says which device was made
  // The backend, or null with the reason in `why`.
  std::unique_ptr<Backend> (*create)(const BackendConfig& config, std::string* why);
};

std::unique_ptr<Backend> MakeSoft(const BackendConfig& config, std::string* why) {
  std::unique_ptr<Backend> b = CreateSoftBackend(config);
  if (!b) *why = "it cannot present into the window";
  return b;
}

constexpr BackendEntry kBackends[] = {
    {"soft", "the reference device", &MakeSoft},
    {"gl", "OpenGL", &CreateGlBackend},
};

const BackendEntry* Find(std::string_view name) {
  for (const BackendEntry& e : kBackends)
    if (e.name == name) return &e;
  return nullptr;
}

// "soft, the reference device", "gl, OpenGL on <renderer>".
std::string Describe(const Backend& b, std::string_view name) {
  const BackendEntry* e = Find(name);
  std::string s = std::string(name) + ", " + std::string(e->what);
  if (!b.Renderer().empty()) s += " on " + b.Renderer();
  return s;
}

}  // namespace

bool IsBackendName(std::string_view name) { return name == "auto" || Find(name) != nullptr; }

std::string BackendNames() {
  std::string s;
  for (const BackendEntry& e : kBackends) s += std::string(e.name) + ", ";
  return s + "auto";
}

bool IsSoftwareRenderer(std::string_view renderer) {
  std::string r(renderer);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* s : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
                        "basic render", "software renderer"})
    if (r.find(s) != std::string::npos) return true;
  return false;
}

BackendChoice ChooseBackend(std::string_view name, const BackendConfig& config, std::ostream* trace) {
  BackendChoice c;
  std::string why;
  if (name.empty() || name == "auto") {
    // OpenGL when it runs on something other than the processor; where
    // the probe already knows it does not, without loading it here. (A
    // window of a video driver without any OpenGL says that instead.)
    const bool software = OnlySoftwareOpenGl() && (!config.window || win32::HasRealDisplay());
    std::unique_ptr<Backend> gl = software ? nullptr : CreateGlBackend(config, &why);
    if (gl && !IsSoftwareRenderer(gl->Renderer())) {
      c.backend = std::move(gl);
      c.name = "gl";
      c.message = Describe(*c.backend, c.name);
    } else {
      if (gl || software) {
        why = "the only OpenGL renderer, " + (gl ? gl->Renderer() : ProbeOpenGl().renderer) +
              ", rasterizes on the processor and is slower (ask for gl to use it anyway)";
        gl.reset();  // its context goes before the reference device presents
      } else {
        why = "no OpenGL 3.3 context: " + why;
      }
      c.backend = MakeSoft(config, &why);
      c.name = "soft";
      c.message = c.backend ? Describe(*c.backend, c.name) + ": " + why
                            : "no device: the reference device failed too: " + why;
    }
  } else if (const BackendEntry* e = Find(name)) {
    c.backend = e->create(config, &why);
    c.name = std::string(name);
    c.message = c.backend ? Describe(*c.backend, c.name) + ", as asked"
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

}  // namespace zd3d

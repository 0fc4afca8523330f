// Start-up loading of the whole data folder: both meshes and all 25 texture
// slots with their mip chains (a file "j" is supplied so that slots 20 to 24
// load too), on a headless device, from a scratch working directory.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/backends.h"

namespace fs = std::filesystem;

static void BM_StartupLoad(benchmark::State& state) {
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / "zorvi-startup-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_directory_symlink(ZORVI_DATA_DIR, dir / "data");
  fs::copy_file(fs::path(ZORVI_DATA_DIR) / "torus2.bmp", dir / "j");
  fs::current_path(dir);

  IDirect3DDevice8* device = nullptr;
  platform::d3d8::DeviceOptions options;
  options.threads = 1;
  platform::d3d8::CreateHeadlessDevice(options, &device);
  for (auto _ : state) {
    MeshTable meshes{};
    TextureTable textures{};
    meshes.Load();
    textures.Load(device);
    benchmark::DoNotOptimize(textures.textures[24]);
    state.PauseTiming();
    for (IDirect3DTexture8* t : textures.textures)
      if (t) t->Release();
    for (Mesh& m : meshes.meshes) FreeMesh(&m);
    state.ResumeTiming();
  }
  device->Release();
  fs::current_path(old);
  fs::remove_all(dir);
}
BENCHMARK(BM_StartupLoad)->Unit(benchmark::kMillisecond);

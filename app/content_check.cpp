// What a user is told about the content files before they are loaded.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "app/demo_app.h"
#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "music/music_player.h"

namespace fs = std::filesystem;

void ReportMissingContent(const char* buildDataDir) {
  std::error_code error;
  // Started from anywhere but the build folder, everything is missing: say
  // that once, with where the data is, instead of once per file.
  if (!fs::is_directory("data", error)) {
    const fs::path cwd = fs::current_path(error);
    const fs::path data = fs::path(buildDataDir).lexically_normal();
    std::fprintf(stderr,
                 "zorvi: no data folder in %s: the program reads its content from ./data, which "
                 "the build wrote to %s; start it from %s. Without it the run is black and "
                 "silent, on the wall clock\n",
                 cwd.c_str(), data.c_str(), data.parent_path().c_str());
    return;
  }
  // Each missing file once, though several slots or entries name it, with
  // what the run does without it.
  std::map<std::string, const char*> names;
  for (const char* name : MeshFileNames) names[name] = "the torus is not drawn";
  for (const char* name : TextureFileNames)
    if (std::string(name) != SpareTextureFileName) names[name] = "the layers that show it are drawn untextured";
  names[MusicFileName] = "no music; the clock runs on wall time, silently";
  for (const auto& [name, without] : names)
    if (!fs::exists(name, error)) std::fprintf(stderr, "zorvi: missing %s: %s\n", name.c_str(), without);
}

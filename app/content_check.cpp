// What a user is told about the content files before they are loaded.
#include <cstdio>
#include <filesystem>
#include <set>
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
                 "the build wrote to %s; start it from %s\n",
                 cwd.c_str(), data.c_str(), data.parent_path().c_str());
    return;
  }
  std::set<std::string> names(std::begin(MeshFileNames), std::end(MeshFileNames));
  for (const char* name : TextureFileNames)
    if (std::string(name) != SpareTextureFileName) names.insert(name);
  names.insert(MusicFileName);
  for (const std::string& name : names)
    if (!fs::exists(name, error)) std::fprintf(stderr, "zorvi: missing %s\n", name.c_str());
}

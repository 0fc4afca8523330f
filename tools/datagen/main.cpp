// zorvi-datagen OUTDIR: writes the demo's data files into OUTDIR: the torus
// mesh, the twenty pictures and the music module. Every run writes the same
// bytes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/datagen/music.h"
#include "tools/datagen/torus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "datagen: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  int status = 0;
  if (!datagen::WriteMesh((out / "torus.j!").string(), datagen::MakeTorus())) status = 1;
  if (!datagen::WritePictures(out.string())) status = 1;
  std::string error;
  if (!WriteMusic((out / "zorvi.xm").string(), &error))
    std::fprintf(stderr, "datagen: zorvi.xm: %s\n", error.c_str());
  return status;
}

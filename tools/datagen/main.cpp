// zorvi-datagen OUTDIR: writes the demo's data files into OUTDIR.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/datagen/music.h"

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
  std::string error;
  if (!WriteMusic((out / "zorvi.xm").string(), &error))
    std::fprintf(stderr, "datagen: zorvi.xm: %s\n", error.c_str());
  return 0;
}

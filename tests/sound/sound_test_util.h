// Helpers shared by the sound tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sound/clock.h"

namespace soundtest {

// Test programs run in parallel: each process writes into a folder of its
// own, removed when the process ends.
inline std::string TempPath(const std::string& name) {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      // mkdtemp replaces the six X characters in place, so it needs a writable string.
      std::string pattern = testing::TempDir() + "zorvi_sound_XXXXXX";
      // On failure path stays empty: names then resolve against the current directory and the
      // destructor removes nothing.
      if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  return (folder.path / name).string();
}

inline std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempPath(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// A file that cannot be opened reads as an empty one, so a test that needs content must check for
// it.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// from and to are sample indices, not frames; to is cut to the data, and an empty range gives 0
// instead of dividing by zero. Full scale is 1: a constant 16384 gives 0.5.
inline double Rms(const std::vector<int16_t>& pcm, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, pcm.size());
  if (to <= from) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(pcm[i]) * pcm[i];
  return std::sqrt(sum / double(to - from)) / 32768.0;
}

}  // namespace soundtest

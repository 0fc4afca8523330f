// Placeholder until the composition lands.
#include "tools/datagen/music.h"

bool WriteMusic(const std::string& path, std::string* error) {
  (void)path;
  if (error) *error = "the music module is not composed yet";
  return false;
}

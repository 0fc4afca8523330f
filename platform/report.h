// What the platform's loaders (textures, meshes, the music module) say about
// a file they could not use: one line on stderr, naming the file and why.
//
// A file that does not exist is not reported: the caller knows which names
// it expects and whether a missing one matters (the program names its
// missing content itself). Every other failure is, once per process: a file
// that several callers load (five texture slots naming one file, two mesh
// entries reading the same one) gives one line, not one per load.
#pragma once

#include <string>

namespace platform {

// Writes `line` and a newline to stderr unless the same line was written
// before in this process.
void ReportOnce(const std::string& line);
// True when `error`, an errno value from opening a file, means that there
// is no such file (or no such folder on its way).
bool IsMissingFile(int error);

}  // namespace platform

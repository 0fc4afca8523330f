// Plays a device trace (the text format of platform/d3d8/trace.h) onto a
// device. Used by zorvi-replay and by tests.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "platform/d3d8/d3d8.h"

namespace tools::replay {

struct ReplayOptions {
  // Directory tried for relative texture paths that do not open as given
  // (usually the trace file's own directory); empty for none.
  std::string baseDir;
  // Called after every Present line (to read the frame back, say).
  std::function<void()> afterPresent;
};

// Executes every line of `in` on `device`. Returns true when the whole trace
// ran; otherwise false with `error` set to "line N: what went wrong" (N
// counts from 1). Textures the trace defines are released at the end.
bool Replay(std::istream& in, IDirect3DDevice8* device, const ReplayOptions& options,
            std::string* error);

}  // namespace tools::replay

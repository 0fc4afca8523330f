/*
 * Remembers reported lines behind a mutex held through the write, so racing callers print each
 * once, and tells missing-file errors from others.
 */
#include "platform/report.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace platform {

void ReportOnce(const std::string& line) {
  static std::mutex mutex;
  static std::set<std::string> written;
  std::lock_guard<std::mutex> lock(mutex);
  if (!written.insert(line).second) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool IsMissingFile(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace platform

// The thread-count rule (see threads.h).
#include "platform/threads.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace platform {

namespace {

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::optional<int64_t> Number(std::string_view s) {
  s = Trim(s);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Processors for `quota` microseconds of processor time per `period`,
// rounded up; 0 for no quota (v1 writes -1) or nonsense.
int QuotaCpus(std::optional<int64_t> quota, std::optional<int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return 0;
  const int64_t cpus = *quota / *period + (*quota % *period != 0);
  return int(std::min<int64_t>(cpus, INT_MAX));
}

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The smaller of two limits, 0 meaning none.
int Tighter(int a, int b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// `read(dir)` for the cgroup `path` and each cgroup above it up to the
// root of the mount `mount`, the tightest limit of them. A cgroup whose
// folder is not there (a container that sees its own cgroup as the root
// of the mount) is skipped.
template <class Read>
int TightestUp(const std::string& mount, std::string_view path, Read read) {
  int limit = 0;
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    limit = Tighter(limit, read(mount + std::string(path)));
    if (path.empty()) return limit;
    const size_t slash = path.rfind('/');
    path = path.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
}

}  // namespace

int CpuMaxQuota(std::string_view cpuMax) {
  cpuMax = Trim(cpuMax);
  const size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos) return 0;
  return QuotaCpus(Number(cpuMax.substr(0, space)), Number(cpuMax.substr(space + 1)));
}

int CfsQuota(std::string_view quotaUs, std::string_view periodUs) {
  return QuotaCpus(Number(quotaUs), Number(periodUs));
}

int CgroupCpuQuota(std::string_view procSelfCgroup, const std::string& root) {
  // Lines "hierarchy:controllers:path"; cgroup v2's is "0::path".
  std::optional<std::string_view> unified, cpu;
  std::string cpuControllers;
  while (!procSelfCgroup.empty()) {
    const size_t eol = procSelfCgroup.find('\n');
    const std::string_view line = procSelfCgroup.substr(0, eol);
    procSelfCgroup = eol == std::string_view::npos ? std::string_view() : procSelfCgroup.substr(eol + 1);
    const size_t a = line.find(':'), b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
    const std::string_view path = Trim(line.substr(b + 1));
    if (id == "0" && controllers.empty()) unified = path;
    for (std::string_view rest = controllers; !rest.empty();) {
      const size_t comma = rest.find(',');
      if (rest.substr(0, comma) == "cpu") {
        cpu = path;
        cpuControllers = std::string(controllers);
      }
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  if (unified) {
    bool found = false;
    const int limit = TightestUp(root, *unified, [&](const std::string& dir) {
      const std::optional<std::string> text = ReadText(dir + "/cpu.max");
      found = found || text.has_value();
      return text ? CpuMaxQuota(*text) : 0;
    });
    // A hybrid system mounts v2 without the cpu controller: v1 then has it.
    if (found) return limit;
  }
  if (!cpu) return 0;
  // The v1 cpu controller's mount is named after the controllers mounted
  // with it ("cpu,cpuacct"), usually with a "cpu" link to it.
  for (const std::string& name : {std::string("cpu"), cpuControllers}) {
    bool found = false;
    const int limit = TightestUp(root + "/" + name, *cpu, [&](const std::string& dir) {
      const std::optional<std::string> quota = ReadText(dir + "/cpu.cfs_quota_us");
      const std::optional<std::string> period = ReadText(dir + "/cpu.cfs_period_us");
      found = found || quota.has_value();
      return quota && period ? CfsQuota(*quota, *period) : 0;
    });
    if (found) return limit;
  }
  return 0;
}

int DefaultThreads() {
#ifdef __EMSCRIPTEN__
  // A page draws on its one thread: threads in WebAssembly need shared
  // memory, which browsers give only to pages served with special headers.
  return 1;
#else
  const int reported = int(std::thread::hardware_concurrency());
#ifdef __linux__
  // The affinity mask, in a set large enough for every processor.
  int allowed = 0;
  for (int size = 1024; size <= (1 << 20) && allowed == 0; size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size_t(size));
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size_t(size));
    if (sched_getaffinity(0, bytes, set) == 0) allowed = CPU_COUNT_S(bytes, set);
    CPU_FREE(set);
    if (allowed == 0 && errno != EINVAL) break;
  }
  int cpus = allowed > 0 ? allowed : reported;
  if (const std::optional<std::string> cgroup = ReadText("/proc/self/cgroup"))
    cpus = Tighter(cpus, CgroupCpuQuota(*cgroup, "/sys/fs/cgroup"));
  return std::max(1, cpus);
#else
  return std::max(1, reported);
#endif
#endif
}

}  // namespace platform

// The software device's thread pool (see thread_pool.h).
#include "platform/soft/thread_pool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>

#ifdef __linux__
#include <sched.h>
#endif

namespace zd3d::soft {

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
}

ThreadPool::ThreadPool(int threads, Waiting waiting)
    : slots_(size_t(threads)),
      sleepy_(waiting == Waiting::kShort),
      spinTime_(sleepy_ ? 20 : 250) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { Work(i); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void ThreadPool::RunTask(int count, const Task& fn, const int* first) {
  if (count <= 0) return;
  if (workers_.empty() || count == 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
  const uint64_t batch = batch_.load() + 1;
  const int n = Threads();
  // The new tickets first: from here on no claim on the old batch
  // succeeds, so the ranges and the function can be replaced.
  for (int p = 0; p < n; ++p) {
    const int begin = first ? first[p] : int(int64_t(count) * p / n);
    slots_[size_t(p)].ticket.store(uint64_t(uint32_t(batch)) << 32 | uint32_t(begin));
  }
  for (int p = 0; p < n; ++p)
    slots_[size_t(p)].end.store(first ? first[p + 1] : int(int64_t(count) * (p + 1) / n));
  fn_.store(&fn);
  done_.store(0);
  count_.store(count);
  resting_.store(false, std::memory_order_relaxed);
  bool sleeping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_.store(batch);
    sleeping = sleepers_ > 0;
  }
  // All sleepers at once: woken one after another, each by the one before,
  // they took a millisecond or more to be back (every wake-up of an idle
  // processor costs tens to hundreds of microseconds on a virtual machine).
  if (sleeping) wake_.notify_all();
  Drain(0, batch, &fn);
  // The remaining items are being drawn right now: wait for them briefly
  // and give the processor away if that takes long (with short waiting,
  // asleep until the last item is done).
  const auto start = std::chrono::steady_clock::now();
  bool looking = true;
  for (int spins = 1;; ++spins) {
    const int done = done_.load(std::memory_order_acquire);
    if (done >= count) return;
    if (!sleepy_) {
      if (spins < kSpin)
        __builtin_ia32_pause();
      else
        std::this_thread::yield();
      continue;
    }
    if (looking && spins % 16 == 0 && std::chrono::steady_clock::now() - start > spinTime_) looking = false;
    if (looking)
      __builtin_ia32_pause();
    else
      done_.wait(done, std::memory_order_acquire);
  }
}

void ThreadPool::Drain(int self, uint64_t batch, const Task* fn) {
  const int n = Threads();
  for (int k = 0; k < n; ++k) {
    Slot& slot = slots_[size_t((self + k) % n)];
    uint64_t t = slot.ticket.load();
    const int end = slot.end.load();
    while (uint32_t(t >> 32) == uint32_t(batch) && int(uint32_t(t)) < end) {
      if (slot.ticket.compare_exchange_weak(t, t + 1)) {
        (*fn)(int(uint32_t(t)));
        // The batch's last item wakes a caller that sleeps on it. (Run
        // waits for every item, so this is still the batch of `fn`.)
        if (done_.fetch_add(1, std::memory_order_release) + 1 == count_.load(std::memory_order_relaxed) &&
            sleepy_)
          done_.notify_all();
        t = slot.ticket.load();
      }
    }
  }
}

void ThreadPool::Work(int self) {
  uint64_t seen = 0;
  for (;;) {
    // Frames hand out work in quick succession (vertices, triangles, bins,
    // tiles, while other workers still finish the last batch): look for
    // the next batch for a while before sleeping.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; batch_.load(std::memory_order_acquire) == seen; ++i) {
      if (resting_.load(std::memory_order_relaxed)) break;
      __builtin_ia32_pause();
      if (i % 64 == 0 && std::chrono::steady_clock::now() - start > spinTime_) break;
    }
    uint64_t batch = batch_.load();
    if (batch == seen) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, [&] { return stop_.load() || batch_.load() != seen; });
      --sleepers_;
      batch = batch_.load();
    }
    if (stop_.load()) return;
    seen = batch;
    // Possibly already a later batch's function; then the tickets no
    // longer carry `batch` and nothing is claimed.
    Drain(self, batch, fn_.load());
  }
}

}  // namespace zd3d::soft

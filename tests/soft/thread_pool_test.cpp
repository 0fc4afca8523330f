// The software device's thread pool: how many threads it takes by default
// (the processors the process may use: affinity mask and cgroup quota), and
// that its workers cost nothing while no frame is being drawn.
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/soft/thread_pool.h"
#include "platform/d3d8/backends.h"
#include "platform/threads.h"

namespace fs = std::filesystem;
using platform::CfsQuota;
using platform::CgroupCpuQuota;
using platform::CpuMaxQuota;
using platform::DefaultThreads;
using platform::d3d8::soft::ThreadPool;

namespace {

TEST(CpuQuota, ReadsCgroupFilesRoundingUp) {
  struct Case {
    const char* text;
    int cpus;
  };
  const Case v2[] = {
      {"max 100000\n", 0},     {"200000 100000\n", 2}, {"150000 100000\n", 2},
      {"50000 100000", 1},     {"100000 100000\n", 1}, {"1 100000\n", 1},
      {"400000 50000\n", 8},   {"max\n", 0},           {"", 0},
      {"garbage\n", 0},        {"200000 x\n", 0},      {"200000 0\n", 0},
      {"-5 100000\n", 0},      {"200000 100000 7\n", 0},
  };
  for (const Case& c : v2) EXPECT_EQ(CpuMaxQuota(c.text), c.cpus) << "cpu.max: '" << c.text << "'";

  struct V1 {
    const char* quota;
    const char* period;
    int cpus;
  };
  const V1 v1[] = {
      {"-1\n", "100000\n", 0}, {"200000\n", "100000\n", 2}, {"150000\n", "100000\n", 2},
      {"25000\n", "100000\n", 1}, {"x\n", "100000\n", 0}, {"200000\n", "\n", 0},
  };
  for (const V1& c : v1)
    EXPECT_EQ(CfsQuota(c.quota, c.period), c.cpus) << "cfs quota '" << c.quota << "' period '" << c.period << "'";
}

// A cgroup file system tree in a folder of its own.
class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("cgroup_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& file, const std::string& text) {
    const fs::path p = root_ / file;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  int Quota(const std::string& procSelfCgroup) { return CgroupCpuQuota(procSelfCgroup, root_.string()); }
  fs::path root_;
};

TEST_F(CgroupTree, TakesTheTightestQuotaOfTheProcesssCgroupAndItsParents) {
  const std::string self = "0::/user.slice/app.scope\n";
  EXPECT_EQ(Quota(self), 0) << "no files at all";
  Write("user.slice/app.scope/cpu.max", "max 100000\n");
  EXPECT_EQ(Quota(self), 0);
  Write("user.slice/cpu.max", "300000 100000\n");
  EXPECT_EQ(Quota(self), 3) << "a parent's limit holds for its children";
  Write("user.slice/app.scope/cpu.max", "150000 100000\n");
  EXPECT_EQ(Quota(self), 2);
  // Another cgroup's limit does not apply.
  Write("other.slice/cpu.max", "100000 100000\n");
  EXPECT_EQ(Quota(self), 2);
  // A container sees its own cgroup as the mount's root, under a path of
  // the host's that is not there.
  EXPECT_EQ(Quota("0::/docker/0123abcd\n"), 0);
  Write("cpu.max", "100000 100000\n");
  EXPECT_EQ(Quota("0::/docker/0123abcd\n"), 1);
}

TEST_F(CgroupTree, FallsBackToCgroupV1sCpuController) {
  // A hybrid system: v2 mounted without the cpu controller, v1 with it.
  const std::string self =
      "4:memory:/job\n3:cpu,cpuacct:/job/worker\n1:name=systemd:/job\n0::/job\n";
  Write("unified/cgroup.procs", "");
  EXPECT_EQ(Quota(self), 0);
  Write("cpu,cpuacct/job/worker/cpu.cfs_quota_us", "-1\n");
  Write("cpu,cpuacct/job/worker/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Quota(self), 0);
  Write("cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n");
  Write("cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Quota(self), 3);
  // Through the usual "cpu" link when there is one.
  Write("cpu/job/worker/cpu.cfs_quota_us", "100000\n");
  Write("cpu/job/worker/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(Quota(self), 1);
  EXPECT_EQ(Quota("garbage\n\n::\n"), 0);
}

// The processors the calling thread may run on.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

void RunOn(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

int ThreadsInProcess() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// As under taskset: a device made on a thread confined to some processors
// starts one worker fewer than it may use (the creating thread draws too).
TEST(DefaultThreads, FollowTheAffinityMask) {
  const std::vector<int> all = AllowedCpus();
  ASSERT_FALSE(all.empty());
  for (size_t n : {size_t(1), size_t(2)}) {
    if (n > all.size()) continue;
    RunOn(std::vector<int>(all.begin(), all.begin() + std::ptrdiff_t(n)));
    EXPECT_EQ(DefaultThreads(), int(n));
    const int before = ThreadsInProcess();
    platform::d3d8::DeviceOptions options;
    options.threads = 0;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device), D3D_OK);
    EXPECT_EQ(ThreadsInProcess() - before, int(n) - 1) << "on " << n << " processors";
    device->Release();
  }
  RunOn(all);
  EXPECT_GE(DefaultThreads(), 1);
  EXPECT_LE(DefaultThreads(), int(all.size()));
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Between frames the workers sleep, however long they look for work first:
// a pool that kept looking would burn a processor per worker here (seconds
// of processor time in half a second; the bound leaves a loaded machine's
// wake-ups plenty of room). And every batch is complete when Run returns,
// also when the caller slept through its end.
TEST(ThreadPool, WorkersUseNoProcessorWhileIdle) {
  for (ThreadPool::Waiting waiting : {ThreadPool::Waiting::kLong, ThreadPool::Waiting::kShort}) {
    const char* name = waiting == ThreadPool::Waiting::kLong ? "long waiting" : "short waiting";
    ThreadPool pool(4, waiting);
    std::vector<std::atomic<int>> hits(256);
    for (int frame = 0; frame < 50; ++frame) {
      // Items slow enough that the caller sleeps on the last of them.
      pool.Run(64, [&](int i) {
        if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(100));
        hits[size_t(i)].fetch_add(1, std::memory_order_relaxed);
      });
      for (int i = 0; i < 64; ++i) ASSERT_EQ(hits[size_t(i)].load(), frame + 1) << name << ", item " << i;
    }
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double used = ProcessCpuSeconds() - before;
    EXPECT_LT(used, 0.1) << "processor seconds used by an idle pool of 4 over 0.5 s, " << name;
    // And they come back for the next batch.
    pool.Run(256, [&](int i) { hits[size_t(i)].fetch_add(1, std::memory_order_relaxed); });
    EXPECT_EQ(hits[255].load(), 1) << name;
    EXPECT_EQ(hits[0].load(), 51) << name;
  }
}

}  // namespace

// How many threads the platform's parallel work uses when it is not told:
// the reference device's tiles, the capture tool's PNG encoders.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The number of threads the device uses when it is not told: one per
// processor the process may run on, at least 1. On Linux that is the
// smaller of the processors in its affinity mask (taskset, cpusets) and
// its cgroup's processor quota rounded up (containers, systemd's
// CPUQuota); in the browser 1; elsewhere the processors the system
// reports.
int DefaultThreads();

// The pieces of DefaultThreads, for tests. Each gives 0 for "no limit":
// no quota, or text that is not one.
//
// A cgroup v2 cpu.max ("200000 100000": 200 ms of processor time per
// 100 ms, so 2; "max 100000": none), a quota of 1.5 processors counting as 2.
int CpuMaxQuota(std::string_view cpuMax);
// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a
// quota of -1: none).
int CfsQuota(std::string_view quotaUs, std::string_view periodUs);
// The quota that applies to a process whose /proc/self/cgroup reads
// `procSelfCgroup`, with the cgroup file systems mounted under `root`
// (/sys/fs/cgroup): the smallest quota of its cgroup and the cgroups
// above it, through cgroup v2 (the "0::" line) where that has a cpu.max,
// else through v1's cpu controller.
int CgroupCpuQuota(std::string_view procSelfCgroup, const std::string& root);

}  // namespace platform

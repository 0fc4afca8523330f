// The software device's thread pool (see thread_pool.h).
#include "platform/soft/thread_pool.h"

namespace platform::d3d8::soft {
namespace {

// A hint to the processor that this thread is waiting in a loop.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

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
        CpuRelax();
      else
        std::this_thread::yield();
      continue;
    }
    if (looking && spins % 16 == 0 && std::chrono::steady_clock::now() - start > spinTime_) looking = false;
    if (looking)
      CpuRelax();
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
      CpuRelax();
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

}  // namespace platform::d3d8::soft

// The software device's thread pool: Run(n, fn) calls fn(0..n-1) spread over
// the workers and the calling thread and returns when all are done.
//
// Every participant (the caller is number 0) owns a range of the items and
// takes those first, then helps with the others' ranges. Callers give the
// same participant the same tiles frame after frame, so a tile's pixels stay
// in one core's cache instead of moving between cores every frame.
//
// Items are claimed from per-range tickets that hold the batch number in
// their high half and the next item in their low half, so a worker that
// arrives late, or still holds a finished batch's function, can never claim
// an item of another batch. Run waits for its items, not for the workers: a
// worker that was not needed (or not scheduled in time) does not hold up the
// frame.
//
// Between batches a worker looks for the next one for a while (the batches
// of a frame follow each other closely), then sleeps on a condition
// variable until one comes; Rest sends them to sleep at once, for when the
// caller knows that nothing comes for a while (a frame has been presented).
// How long they look is the pool's Waiting: long where frames follow each
// other as fast as they are made (looking is cheaper than waking up), short
// where frames are paced to a display, so that the processors are free
// between the batches of a frame too. The caller waits for the last items
// of a batch alike: looking, then yielding its processor (long waiting) or
// asleep until the last item is done (short).
//
// Which participant draws an item only affects scheduling: callers make
// every item's result independent of who runs it, so the pixels do not
// depend on the number of threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::d3d8::soft {

class ThreadPool {
 public:
  // How long participants look for work before they sleep.
  enum class Waiting {
    kLong,   // 250 us: batches handed out back to back, throughput first
    kShort,  // 20 us: frames paced to a display, processor time first
  };

  // `threads` participants, the calling thread included (at least 1).
  explicit ThreadPool(int threads, Waiting waiting = Waiting::kLong);
  ~ThreadPool();

  int Threads() const { return int(slots_.size()); }

  // Workers waiting for the next batch sleep now instead of looking for it
  // a little longer: nothing is coming soon. The next Run wakes them.
  void Rest() { resting_.store(true, std::memory_order_relaxed); }

  // first[p] .. first[p + 1] are participant p's items (first[Threads()] ==
  // count); without `first` the items are split evenly in order. `fn` is
  // called as fn(item); it is only referred to, never copied, so handing
  // out a batch allocates nothing whatever the callable captures.
  template <class Fn>
  void Run(int count, const Fn& fn, const int* first = nullptr) {
    const Task task{[](const void* f, int item) { (*static_cast<const Fn*>(f))(item); }, &fn};
    RunTask(count, task, first);
  }

 private:
  // A batch's callable, by reference: it lives on Run's stack until the
  // batch is done.
  struct Task {
    void (*call)(const void* fn, int item);
    const void* fn;
    void operator()(int item) const { call(fn, item); }
  };

  void RunTask(int count, const Task& fn, const int* first);

  struct alignas(64) Slot {
    std::atomic<uint64_t> ticket{0};
    std::atomic<int> end{0};
  };

  // `fn` is only called for an item claimed from `batch`, which is then
  // still running (so its function is alive).
  void Drain(int self, uint64_t batch, const Task* fn);
  void Work(int self);

  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int sleepers_ = 0;  // under mutex_
  std::atomic<bool> stop_{false};
  std::atomic<bool> resting_{false};
  std::atomic<uint64_t> batch_{0};
  std::atomic<const Task*> fn_{nullptr};
  std::atomic<int> done_{0};
  std::atomic<int> count_{0};  // the running batch's items
  const bool sleepy_;          // Waiting::kShort: the caller may sleep on done_
  static constexpr int kSpin = 4000;  // the caller's pauses before yielding (long waiting)
  const std::chrono::microseconds spinTime_;
};

}  // namespace platform::d3d8::soft

/*
 * Encodes pictures on worker threads while the calling thread writes the files in the order they
 * were submitted. Each picture has a job in `jobs_` for a worker and a future in `pending_` for
 * the writer. The mutex guards `jobs_` and `stopping_`; the workers never touch `pending_`.
 */
#include "tools/capture/png_queue.h"

#include <cerrno>
#include <cstring>

#include "tools/common/png.h"

namespace tools::capture {

PngQueue::PngQueue(int workers, size_t maxPending) : maxPending_(maxPending < 1 ? 1 : maxPending) {
  for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) workers_.emplace_back([this] { Work(); });
}

PngQueue::~PngQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Jobs not yet begun are dropped and their files never written, so Finish has to be called
    // first to get them all.
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void PngQueue::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The wait ends with an empty queue only when stopping.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job.png.set_value(tools::common::EncodePng(job.pixels, job.width, job.height));
  }
}

bool PngQueue::Submit(std::string path, std::vector<uint32_t> pixels, unsigned width,
                      unsigned height, std::string* error) {
  // Bounds the pictures held in memory: with a limit of 2, the third Submit first waits for the
  // oldest and writes it.
  while (pending_.size() >= maxPending_)
    if (!WriteOldest(error)) return false;
  Job job{std::move(pixels), width, height, {}};
  // The future must be taken before the job, promise included, is moved into the queue.
  pending_.push_back(Pending{std::move(path), job.png.get_future()});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

bool PngQueue::WriteOldest(std::string* error) {
  Pending p = std::move(pending_.front());
  pending_.pop_front();
  const std::vector<uint8_t> png = p.png.get();
  if (png.empty()) {
    *error = "cannot encode " + p.path;
    return false;
  }
  if (!tools::common::WriteFileBytes(p.path, png)) {
    *error = "cannot write " + p.path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool PngQueue::Finish(std::string* error) {
  while (!pending_.empty())
    if (!WriteOldest(error)) return false;
  return true;
}

}  // namespace tools::capture

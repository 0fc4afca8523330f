// PNG files encoded on worker threads and written in the order submitted.
//
// Submit hands over one frame; a worker encodes it while later frames
// render. The files are written by the submitting thread, strictly in
// submission order, and at most `maxPending` frames are held at once
// (Submit waits for the oldest when that many are pending), so memory stays
// bounded however long the range.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tools::capture {

class PngQueue {
 public:
  PngQueue(int workers, size_t maxPending);
  ~PngQueue();  // stops the workers; pending frames are dropped
  PngQueue(const PngQueue&) = delete;
  PngQueue& operator=(const PngQueue&) = delete;

  // Queues a frame (0xAARRGGBB rows) for `path`. False with *error when an
  // earlier file could not be written.
  bool Submit(std::string path, std::vector<uint32_t> pixels, unsigned width, unsigned height,
              std::string* error);
  // Writes everything pending. False with *error on the first failure.
  bool Finish(std::string* error);

 private:
  struct Job {
    std::vector<uint32_t> pixels;
    unsigned width, height;
    std::promise<std::vector<uint8_t>> png;
  };
  struct Pending {
    std::string path;
    std::future<std::vector<uint8_t>> png;
  };
  bool WriteOldest(std::string* error);
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::deque<Pending> pending_;
  size_t maxPending_;
};

}  // namespace tools::capture

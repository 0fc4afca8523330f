/*
 * Measures the gap between presents and sleeps away what is missing from a refresh period.
 */
#include "platform/d3d8/frame_pacer.h"

#include <thread>

#include "platform/win32/win32.h"

namespace platform::d3d8 {

FramePacer FramePacer::ForWindow(SDL_Window* window) {
  return FramePacer(PeriodOf(platform::win32::RefreshRateOf(window)));
}

FramePacer::Clock::duration FramePacer::PeriodOf(int hz) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1000000000 / (hz > 0 ? hz : 60)));
}

FramePacer::Clock::duration FramePacer::Presented(Clock::time_point now) {
  const Clock::duration since = now - last_;
  if (started_ && since >= Clock::duration::zero() && since * 10 < period_ * 9) {
    // last_ moves to when the wait ends, not to now: with a 10 ms period and a 4 ms gap, wait 6
    // and count from 10. A negative gap restarts the count.
    last_ += period_;
    return period_ - since;
  }
  started_ = true;
  last_ = now;
  return Clock::duration::zero();
}

void FramePacer::PresentedWait() {
  const Clock::duration wait = Presented(Clock::now());
  if (wait > Clock::duration::zero()) std::this_thread::sleep_for(wait);
}

}  // namespace platform::d3d8

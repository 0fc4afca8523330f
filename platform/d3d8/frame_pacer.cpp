#include "platform/d3d8/frame_pacer.h"

#include <SDL.h>

#include <thread>

namespace platform::d3d8 {

FramePacer FramePacer::ForWindow(SDL_Window* window) {
  // The mode of the display the window is on (a window's own display mode
  // is the one it would take full screen).
  SDL_DisplayMode mode{};
  const int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
  const int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
  return FramePacer(PeriodOf(hz));
}

FramePacer::Clock::duration FramePacer::PeriodOf(int hz) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1000000000 / (hz > 0 ? hz : 60)));
}

FramePacer::Clock::duration FramePacer::Presented(Clock::time_point now) {
  const Clock::duration since = now - last_;
  if (started_ && since >= Clock::duration::zero() && since * 10 < period_ * 9) {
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

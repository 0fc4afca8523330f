// Paces a window's presents to the display's refresh, so that a frame that
// is quick to make (the black screen of the first seconds) is not made a
// thousand times a second for a display that shows sixty.
//
// Where the display paces presents itself (a renderer or context with
// vsync that the driver honours), presents already come one refresh apart
// and the pacer does nothing. Where it does not (vsync unavailable or
// ignored, as on virtual X servers), a present that follows the one before
// in less than 9/10 of a refresh period is held until a whole period has
// passed since it. The slack keeps the two from fighting: a driver's own
// pacing jitters around the period, and waiting there would push every
// later frame past its refresh.
//
// Only how often frames are made changes: each frame still shows the
// music time it reads when it starts, which the wait comes before.
#pragma once

#include <chrono>

struct SDL_Window;

namespace platform::d3d8 {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(Clock::duration period) : period_(period) {}
  // For the display `window` is on: its mode's refresh rate, 60 Hz where
  // the display does not say.
  static FramePacer ForWindow(SDL_Window* window);
  // The period of `hz` refreshes a second (60 Hz when hz <= 0).
  static Clock::duration PeriodOf(int hz);

  Clock::duration Period() const { return period_; }
  // A present has just returned at `now`: how long to wait before the next
  // frame starts (zero when it may start at once).
  Clock::duration Presented(Clock::time_point now);
  // Presented(now), waiting that long.
  void PresentedWait();

 private:
  Clock::duration period_;
  Clock::time_point last_{};
  bool started_ = false;
};

}  // namespace platform::d3d8

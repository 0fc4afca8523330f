// zorvi-capture: the demo's frames and music, headless and exact, to PNG,
// WAV, video and a contact sheet. See --help (options.cpp) and capture.h.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/capture/capture.h"
#include "tools/capture/options.h"

namespace {

std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted.store(true); }

// One line on the terminal, rewritten in place: frames done, frames per
// second, time left.
class Progress {
 public:
  void operator()(const tools::capture::FrameEvent& e) {
    const auto now = Clock::now();
    if (e.framesRun < e.framesTotal && now - shown_ < std::chrono::milliseconds(200)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? double(e.framesRun) / seconds : 0.0;
    const double left = fps > 0 ? double(e.framesTotal - e.framesRun) / fps : 0.0;
    std::fprintf(stderr, "\r%lld/%lld frames  %.0f fps  %d:%02d left ",
                 static_cast<long long>(e.framesRun), static_cast<long long>(e.framesTotal), fps,
                 int(left) / 60, int(left) % 60);
    if (e.framesRun == e.framesTotal) std::fprintf(stderr, "\n");
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
  Clock::time_point shown_{};
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  tools::capture::Options options;
  std::string error;
  if (!tools::capture::ParseOptions(args, &options, &error)) {
    std::fprintf(stderr, "zorvi-capture: %s\n", error.c_str());
    return tools::capture::kCannotRun;
  }
  if (options.help) {
    std::fputs(tools::capture::HelpText().c_str(), stdout);
    return 0;
  }

  // Ctrl-C or a termination request ends the capture after the frame in
  // hand, so that temporary files are removed and ffmpeg is waited for.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  tools::capture::FrameObserver observer;
  if (!options.quiet && ::isatty(STDERR_FILENO)) observer = Progress();
  const int status = tools::capture::RunCapture(options, observer, &error, &interrupted);
  if (status != tools::capture::kCaptureDone)
    std::fprintf(stderr, "zorvi-capture: %s\n", error.c_str());
  return status;
}

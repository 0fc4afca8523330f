// The program as a process: without a display it says why and fails.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// Starts the built program through a shell with both display variables removed, then checks how it
// ends and what it prints for each video driver setting. RunProgram merges stderr into stdout and
// fills this struct, and the test reads both fields once per table row.
struct ProgramRun {
  int status;
  std::string output;
};

ProgramRun RunProgram(const std::string& environment) {
  // Run in an empty temporary folder: no data, nothing to find.
  std::string command = "cd \"$(mktemp -d)\" && env -u DISPLAY -u WAYLAND_DISPLAY " +
                        environment + " " ZORVI_BINARY_DIR "/zorvi 2>&1";
  // The -1 survives if the pipe cannot be opened, and fails the test's check for status 1.
  ProgramRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) run.output.append(buf.data(), n);
  int raw = pclose(pipe);
  // A shell ended by a signal has no exit code, so it also gives -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST(Process, WithoutADisplayTheReasonAndTheMessageArePrintedAndTheStatusIsOne) {
  const struct {
    const char* env;
    const char* reason;
  } cases[] = {
      {"SDL_VIDEODRIVER=", "DISPLAY is not set, so SDL fell back to its 'offscreen' video driver"},
      {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEODRIVER=offscreen picks SDL's 'offscreen' video driver"},
      {"SDL_VIDEODRIVER=dummy", "SDL_VIDEODRIVER=dummy picks SDL's 'dummy' video driver"},
      {"SDL_VIDEODRIVER=x11", "SDL_VIDEODRIVER=x11, DISPLAY is not set: SDL cannot start video"},
  };
  for (const auto& c : cases) {
    ProgramRun run = RunProgram(std::string(c.env) + " SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(run.status, 1) << c.env << "\n" << run.output;
    const size_t reason = run.output.find(std::string("device: no display to show a window on: ") + c.reason);
    const size_t message = run.output.find("if you can see this message, the demo probably didn't work.");
    EXPECT_NE(reason, std::string::npos) << c.env << "\n" << run.output;
    EXPECT_NE(message, std::string::npos) << c.env << "\n" << run.output;
    // A missing message is npos, the largest size_t, and would pass this comparison, so the two
    // checks above must stay.
    EXPECT_LT(reason, message) << c.env << "\n" << run.output;
  }
}

}  // namespace

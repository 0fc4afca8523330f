// The program as a process: without a display it says why and fails.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
  int status;
  std::string output;
};

ProgramRun RunProgram(const std::string& environment) {
  // Run in an empty temporary folder: no data, nothing to find.
  std::string command = "cd \"$(mktemp -d)\" && env -u DISPLAY -u WAYLAND_DISPLAY " +
                        environment + " " ZORVI_BINARY_DIR "/zorvi 2>&1";
  ProgramRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) run.output.append(buf.data(), n);
  int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST(Process, WithoutADisplayTheMessageIsPrintedAndTheStatusIsOne) {
  for (const char* env : {"SDL_VIDEODRIVER=", "SDL_VIDEODRIVER=offscreen", "SDL_VIDEODRIVER=dummy"}) {
    ProgramRun run = RunProgram(std::string(env) + " SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(run.status, 1) << env << "\n" << run.output;
    EXPECT_NE(run.output.find("if you can see this message, the demo probably didn't work."),
              std::string::npos)
        << env << "\n" << run.output;
  }
}

}  // namespace

// Helpers shared by the capture tests: a temporary folder per test, files
// read whole, the capture run in-process or as a program.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tools/capture/capture.h"
#include "tools/capture/options.h"

namespace capturetest {

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = testing::TempDir() + "zorvi_capture_XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every file in a folder by name, with its bytes.
inline std::map<std::string, std::string> ReadFolder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    files[e.path().filename().string()] = ReadFile(e.path().string());
  return files;
}

// Parses `args` (they must parse) and runs the capture on the build's data.
inline int Capture(std::vector<std::string> args, std::string* error = nullptr,
                   const tools::capture::FrameObserver& observer = {}) {
  args.push_back("--data");
  args.push_back(ZORVI_DATA_DIR);
  tools::capture::Options options;
  std::string why;
  if (!tools::capture::ParseOptions(args, &options, &why)) {
    ADD_FAILURE() << "does not parse: " << why;
    return -1;
  }
  const int status = tools::capture::RunCapture(options, observer, &why);
  if (error)
    *error = why;
  else
    EXPECT_EQ(status, 0) << why;
  return status;
}

// In a child process: becomes zorvi-capture with `args`.
[[noreturn]] inline void ExecTool(const std::vector<std::string>& args) {
  const std::string tool = ZORVI_BINARY_DIR "/tools/capture/zorvi-capture";
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(tool.c_str(), argv.data());
  ::_exit(127);
}

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs zorvi-capture with `args` in folder `cwd`, with the environment
// variables in `env` set (an empty value removes the variable).
inline ToolRun RunTool(const std::vector<std::string>& args, const std::string& cwd,
                       const std::map<std::string, std::string>& env = {}) {
  ToolRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : env) {
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ExecTool(args);
  }
  ::close(out[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) run.output.append(buf, size_t(n));
  ::close(out[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace capturetest

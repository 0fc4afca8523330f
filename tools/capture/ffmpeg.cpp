/*
 * Finds an encoder program, builds its command line and runs it as a child process that is fed
 * through a pipe. Start launches the child and keeps its process id and the write end of the pipe;
 * WriteFrame pushes pixels into that pipe, and Finish closes it and collects the exit status. The
 * order is Start, any number of WriteFrame calls, then Finish, which the destructor calls if
 * nobody else did.
 */
#include "tools/capture/ffmpeg.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tools::capture {

std::string FindProgram(const std::string& name, const std::string& path) {
  size_t start = 0;
  // The bound includes path.size() so that an empty last entry is still visited; start then moves
  // past the end and the loop stops.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    start = end + 1;
    // By shell convention an empty entry means the current folder; skipping it keeps a program
    // lying there from being picked up.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

std::vector<std::string> DefaultEncoderArgs(bool matroska) {
  std::vector<std::string> args = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18"};
  if (matroska) {
    args.insert(args.end(), {"-c:a", "flac"});
  } else {
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "320k"});
  }
  return args;
}

// Order matters here: ffmpeg applies options to the next file named, so the raw video settings
// must precede "pipe:0" and the encoder settings must follow both inputs and precede the output.
// -nostdin keeps ffmpeg from reading frame bytes as key presses, and -y replaces an existing
// output without asking.
std::vector<std::string> FfmpegArgv(const FfmpegJob& job) {
  std::vector<std::string> argv = {job.program, "-hide_banner", "-nostdin", "-nostats",
                                   "-loglevel", "error",        "-y"};
  auto add = [&argv](std::initializer_list<std::string> words) {
    argv.insert(argv.end(), words.begin(), words.end());
  };
  // Input 0: the frames on standard input.
  add({"-f", "rawvideo", "-pixel_format", "bgr0"});
  add({"-video_size", std::to_string(job.width) + "x" + std::to_string(job.height)});
  // Passed as a fraction, so 60000/1001 stays exact.
  add({"-framerate", std::to_string(job.fps.num) + "/" + std::to_string(job.fps.den)});
  add({"-i", "pipe:0"});
  // Input 1: the music.
  add({"-i", "file:" + job.audioPath});
  add({"-map", "0:v:0", "-map", "1:a:0"});
  argv.insert(argv.end(), job.encoderArgs.begin(), job.encoderArgs.end());
  argv.push_back("file:" + job.outputPath);
  return argv;
}

FfmpegProcess::~FfmpegProcess() {
  std::string ignored;
  if (pid_ > 0) Finish(&ignored);
}

bool FfmpegProcess::Start(const FfmpegJob& job, std::string* error) {
  int fds[2];
  // With O_CLOEXEC the child does not inherit the write end. If it did, closing ours in Finish
  // would not give it end of input, and the wait would not end.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // A write to an ffmpeg that has quit must fail with EPIPE, not end us.
  ::signal(SIGPIPE, SIG_IGN);

  // argv points into these strings, so args must live until posix_spawn returns.
  const std::vector<std::string> args = FfmpegArgv(job);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not carry the close-on-exec flag, so standard input survives the
  // exec.
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, job.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
  if (rc != 0) {
    ::close(fds[1]);
    *error = "cannot start " + job.program + ": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  input_ = fds[1];
  return true;
}

bool FfmpegProcess::WriteFrame(const std::vector<uint32_t>& pixels, std::string* error) {
  const char* p = reinterpret_cast<const char*>(pixels.data());
  size_t left = pixels.size() * 4;
  // A frame of 640x480 is 1228800 bytes, and a pipe may take fewer than asked, so the rest is sent
  // in further rounds. A full pipe blocks here, which holds the capture to ffmpeg's pace.
  while (left > 0) {
    const ssize_t n = ::write(input_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "ffmpeg stopped reading frames";
      if (errno != EPIPE) *error += std::string(": ") + std::strerror(errno);
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

// The pipe is closed before the wait, since ffmpeg completes the file only after end of input; the
// other way round both would wait for each other.
bool FfmpegProcess::Finish(std::string* error) {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // Cleared as soon as the child is reaped, so that the destructor does not wait again on an id
  // the system may have reused. A later Finish returns true whatever the first one reported.
  pid_ = -1;
  if (got < 0) {
    *error = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status))
    *error = "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status)) +
             " (its messages are above)";
  else
    *error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
  return false;
}

}  // namespace tools::capture

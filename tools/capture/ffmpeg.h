// The ffmpeg program as the capture's video encoder.
//
// ffmpeg is run directly with an argument vector (posix_spawn, never a
// shell). Frames reach it through a pipe on its standard input as raw
// 0xAARRGGBB pixels ("bgr0": the fourth byte is ignored), the music as a WAV
// file. File names are handed over as absolute "file:" URLs, so no name can
// be read as an option or as another protocol.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/frame_time.h"

namespace tools::capture {

// The first executable regular file called `name` in the ':'-separated
// folders of `path` (empty entries skipped); empty when there is none.
std::string FindProgram(const std::string& name, const std::string& path);

// ffmpeg's encoder settings when --ffmpeg-args is not given.
std::vector<std::string> DefaultEncoderArgs(bool matroska);

struct FfmpegJob {
  std::string program;  // ffmpeg's path, as FindProgram found it
  unsigned width = 640, height = 480;
  FrameRate fps;
  std::string audioPath;   // absolute path of the music (WAV)
  std::string outputPath;  // absolute path of the video
  std::vector<std::string> encoderArgs;
};

// The whole argument vector, argv[0] included.
std::vector<std::string> FfmpegArgv(const FfmpegJob& job);

// One running ffmpeg fed through a pipe.
class FfmpegProcess {
 public:
  FfmpegProcess() = default;
  ~FfmpegProcess();  // an unfinished process gets end of input and is waited for
  FfmpegProcess(const FfmpegProcess&) = delete;
  FfmpegProcess& operator=(const FfmpegProcess&) = delete;

  // Starts it; false with *error when it cannot be started.
  bool Start(const FfmpegJob& job, std::string* error);
  // Writes one frame (width * height pixels); false with *error once ffmpeg
  // has stopped reading.
  bool WriteFrame(const std::vector<uint32_t>& pixels, std::string* error);
  // Ends the input and waits; false with *error unless ffmpeg exited with 0.
  bool Finish(std::string* error);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace tools::capture

// The command line of zorvi-capture: what a capture is asked to do.
//
// ParseOptions checks everything that can be checked without touching the
// file system: option names and values, times against the run, and the
// combinations that make sense. The file system (the data folder, whether
// outputs can be written, ffmpeg on PATH, the font) is checked by the
// capture itself before its first frame (capture.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/capture/frame_time.h"

namespace tools::capture {

// The run: music time 0 up to 261.5 s. From 261 s on, the program asks to
// quit on every frame; the half second after that shows the frames a run
// presents while it ends.
constexpr Seconds kRunEnd{523, 2};

struct Options {
  FrameRate fps;              // --fps
  Seconds from{0, 1};         // --from
  Seconds to = kRunEnd;       // --to
  std::optional<Seconds> at;  // --at: one frame instead of a range
  Seconds every{10, 1};       // --every (contact sheet step)

  // Outputs; empty when not asked for. --png is a file with --at and a
  // folder otherwise.
  std::string png, wav, video, sheet, trace;
  bool null = false;                    // --null: run the frames, write nothing
  std::vector<std::string> ffmpegArgs;  // --ffmpeg-args split into words
  bool ffmpegArgsGiven = false;

  std::string device = "soft";  // --device soft|gl
  // --size WxH: every output at that size, drawn by the gl device at that
  // size; 0 x 0 for the 640 x 480 back buffer as it is drawn.
  unsigned width = 0, height = 0;
  bool keepAspect = false;      // --aspect keep: the 4:3 picture between black bars
  int threads = 0;              // --threads: 0 is one per usable processor
  bool quiet = false;           // --quiet
  std::string data;             // --data: empty is ./data
  bool help = false;            // --help: print HelpText, nothing else

  // Whether the video goes into a Matroska file (.mkv) rather than MP4.
  bool VideoIsMatroska() const;
  bool Sized() const { return width != 0; }
};

// Where the picture lies in a frame of --size: all of it, or with --aspect
// keep the largest 4:3 rectangle centred in it (whole pixels, the bars on
// either side or above and below differing by at most one).
struct PictureArea {
  unsigned x = 0, y = 0, width = 0, height = 0;
};
PictureArea PictureAreaOf(const Options& o);

// Parses argv[1..] into *out. False with *error naming the option and what is
// wrong with it.
bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error);

// Splits --ffmpeg-args into words at runs of spaces and tabs. Nothing else
// is interpreted: quotes, backslashes, '$', '*' and the like are ordinary
// characters of the words they stand in.
std::vector<std::string> SplitWords(std::string_view text);

// The --help text.
std::string HelpText();

}  // namespace tools::capture

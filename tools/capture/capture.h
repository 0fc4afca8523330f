// The capture: the program's own frames, run on a headless device with the
// music clock set from a frame counter, handed to the outputs.
//
// RunCapture works in this order:
//  1. It checks what the command needs from the file system before anything
//     runs: the data folder, that every output can be written, ffmpeg on
//     PATH for a video, the font for a contact sheet, the device.
//  2. It sets the program up as the program does (device, a line per
//     missing content file, InitScene, MusicPlayer::Start), on a stepped
//     music clock that opens no sound
//     device, and with SDL on its dummy drivers: no window, no display, no
//     sound device. The program reads ./data; with another data folder the
//     capture runs in a temporary folder whose "data" points there.
//  3. When music is wanted it renders it offline first (music_render.h).
//  4. Unless only music was asked for, it runs frames 0, 1, 2, ... up to
//     the last frame any output needs:
//     before each one it sets the clock to that frame's reading
//     (frame_time.h) and calls DemoApp::RenderFrame, exactly as the main
//     loop would, so the state carried between frames is a real run's. The
//     frames that an output wants are read back and handed over; the others
//     only run.
// Only one capture runs in a process at a time: the program is made of
// global objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "tools/capture/options.h"

namespace tools::capture {

// The frames of a capture.
struct Plan {
  int64_t begin = 0, end = 0;        // the written range [begin, end)
  std::vector<int64_t> sheetFrames;  // one per contact sheet cell
  int64_t last = 0;                  // the last frame run
};
// False with *error when the contact sheet would have too many cells.
bool MakePlan(const Options& options, Plan* plan, std::string* error);
constexpr size_t kMaxSheetCells = 1000;

// What the observer of a capture hears after every frame it ran.
struct FrameEvent {
  int64_t frame;         // k
  int64_t milliseconds;  // the clock reading the frame ran at
  bool written;          // whether any output took it
  int64_t framesRun;     // frames run so far, this one included
  int64_t framesTotal;   // frames the capture runs in all
  IDirect3DDevice8* device;
};
using FrameObserver = std::function<void(const FrameEvent&)>;

// Exit statuses of a capture (and of zorvi-capture).
constexpr int kCaptureDone = 0;
constexpr int kCaptureFailed = 1;  // something failed while capturing
constexpr int kCannotRun = 2;      // the command cannot run as given

// Runs the capture that `options` (as ParseOptions left them) asks for.
// Returns one of the statuses above, with *error saying what went wrong.
// `observer` may be empty. When `stop` becomes true the capture ends after
// the current frame, cleans up and fails with "interrupted".
int RunCapture(const Options& options, const FrameObserver& observer, std::string* error,
               const std::atomic<bool>* stop = nullptr);

// The file name of frame k in a --png folder: "frame_000123.png".
std::string FrameFileName(int64_t k);

}  // namespace tools::capture

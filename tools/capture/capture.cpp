#include "tools/capture/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "app/demo_app.h"
#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "music/music_player.h"
#include "platform/d3d8/device.h"
#include "platform/soft/thread_pool.h"
#include "platform/sound/clock.h"
#include "platform/win32/win32.h"
#include "tools/capture/contact_sheet.h"
#include "tools/capture/ffmpeg.h"
#include "tools/capture/frame_tap.h"
#include "tools/capture/music_render.h"
#include "tools/capture/png_queue.h"
#include "tools/common/png.h"

namespace zcapture {
namespace {

constexpr unsigned kWidth = 640, kHeight = 480;  // the program's back buffer
constexpr int kClockRate = 44100;

std::string Absolute(const std::string& path, const std::string& cwd) {
  return path[0] == '/' ? path : cwd + "/" + path;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An output file: not a folder, in a folder we may write in.
bool CheckOutputFile(const std::string& option, const std::string& given, const std::string& path,
                     std::string* error) {
  const std::string what = option + " " + given + ": ";
  if (IsFolder(path)) {
    *error = what + "that is a folder, not a file";
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  if (!IsFolder(parent)) {
    *error = what + "cannot write there: there is no folder " + parent;
    return false;
  }
  if (::access(parent.c_str(), W_OK | X_OK) != 0) {
    *error = what + "cannot write in " + parent + ": " + std::strerror(errno);
    return false;
  }
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    *error = what + "cannot write it: " + std::strerror(errno);
    return false;
  }
  return true;
}

// An output folder: made when missing (its parent must exist).
bool PrepareOutputFolder(const std::string& option, const std::string& given,
                         const std::string& path, std::string* error) {
  const std::string what = option + " " + given + ": ";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (::mkdir(path.c_str(), 0777) != 0) {
      *error = what + "cannot make the folder: " + std::strerror(errno);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    *error = what + "not a folder (with a range, --png names the folder for the frames)";
    return false;
  }
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    *error = what + "cannot write in it: " + std::strerror(errno);
    return false;
  }
  return true;
}

// Makes "./data" name the data folder for the program, which opens its
// files by those relative names. When the working directory's data/ is not
// that folder, a temporary folder holding only a link "data" to it is the
// working directory until the end of the capture.
class WorkingFolder {
 public:
  bool Enter(const std::string& dataDir, const std::string& cwd, std::string* error) {
    char here[PATH_MAX], wanted[PATH_MAX];
    if (!::realpath(dataDir.c_str(), wanted)) {
      *error = "cannot resolve the data folder " + dataDir + ": " + std::strerror(errno);
      return false;
    }
    if (::realpath((cwd + "/data").c_str(), here) && std::strcmp(here, wanted) == 0) return true;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvi-capture-XXXXXX";
    saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0 || !::mkdtemp(pattern.data())) {
      *error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
      return false;
    }
    temp_ = pattern;
    if (::symlink(wanted, (temp_ + "/data").c_str()) != 0 || ::chdir(temp_.c_str()) != 0) {
      *error = "cannot set up the temporary folder " + temp_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  ~WorkingFolder() {
    if (saved_ >= 0) {
      if (::fchdir(saved_) != 0) std::perror("zorvi-capture: back to the working directory");
      ::close(saved_);
    }
    if (!temp_.empty()) {
      ::unlink((temp_ + "/data").c_str());
      ::rmdir(temp_.c_str());
    }
  }

 private:
  std::string temp_;
  int saved_ = -1;
};

// A temporary file, removed at the end of the capture.
class TempFile {
 public:
  bool Make(const char* suffix, std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvi-capture-XXXXXX" + suffix;
    const int fd = ::mkstemps(pattern.data(), int(std::strlen(suffix)));
    if (fd < 0) {
      *error = "cannot make a temporary file: " + std::string(std::strerror(errno));
      return false;
    }
    ::close(fd);
    path_ = pattern;
    return true;
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The program set up on a device as WinMain sets it up (telling what of the
// content is missing as it does), and taken down again at the end so that
// another capture can follow in the same process.
class Program {
 public:
  Program(IDirect3DDevice8* device, const std::string& dataDir) {
    sound::UseSteppedClock(kClockRate);
    demoApp.device = device;
    ReportMissingContent(dataDir.c_str());
    demoApp.InitScene();
    musicPlayer.Start();
  }
  ~Program() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    for (IDirect3DTexture8*& t : textureTable.textures) {
      if (t) t->Release();
      t = nullptr;
    }
    for (Mesh& m : meshTable.meshes) FreeMesh(&m);
    sound::FreeSong(musicPlayer.module);
    musicPlayer.module = nullptr;
    sound::Shutdown();
    demoApp.device = nullptr;
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
};

struct DeviceRelease {
  void operator()(zd3d::Device* d) const { d->Release(); }
};

}  // namespace

std::string FrameFileName(int64_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(k));
  return name;
}

bool MakePlan(const Options& o, Plan* plan, std::string* error) {
  Plan p;
  if (o.at) {
    p.begin = FrameShownAt(*o.at, o.fps);
    p.end = p.begin + 1;
  } else {
    p.begin = FirstFrameFrom(o.from, o.fps);
    p.end = FirstFrameFrom(o.to, o.fps);
  }
  p.last = p.end - 1;
  if (!o.sheet.empty()) {
    if (!FramesAtSteps(o.from, o.every, o.to, o.fps, kMaxSheetCells, &p.sheetFrames)) {
      *error = "--every " + FormatSeconds(o.every) + ": the contact sheet would have more than " +
               std::to_string(kMaxSheetCells) + " frames";
      return false;
    }
    // A range that starts between two frames begins with the later one,
    // while the moment `from` itself shows the earlier: the sheet keeps to
    // the range.
    for (int64_t& k : p.sheetFrames) k = std::max(k, p.begin);
    if (!p.sheetFrames.empty()) p.last = std::max(p.last, p.sheetFrames.back());
  }
  *plan = p;
  return true;
}

int RunCapture(const Options& o, const FrameObserver& observer, std::string* error,
               const std::atomic<bool>* stop) {
  Plan plan;
  if (!MakePlan(o, &plan, error)) return kCannotRun;

  // 1. What the command needs from the file system.
  char cwdBuffer[PATH_MAX];
  if (!::getcwd(cwdBuffer, sizeof cwdBuffer)) {
    *error = std::string("cannot tell the working directory: ") + std::strerror(errno);
    return kCannotRun;
  }
  const std::string cwd = cwdBuffer;
  const std::string dataDir = o.data.empty() ? cwd + "/data" : Absolute(o.data, cwd);
  if (!IsFolder(dataDir)) {
    *error = o.data.empty() ? "no data/ folder in the working directory (" + cwd +
                                  "): run from the build folder, or name the data folder with "
                                  "--data DIR"
                            : "--data " + o.data + ": no such folder";
    return kCannotRun;
  }
  if (::access((dataDir + "/zorvi.xm").c_str(), R_OK) != 0) {
    *error = (o.data.empty() ? "data/ in " + cwd : "--data " + o.data) +
             ": no zorvi.xm there, so it is not the program's data folder";
    return kCannotRun;
  }
  // The device, with SDL on its dummy drivers: no window, no sound device.
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  zd3d::BackendConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.depth = true;
  config.threads = o.threads;
  zd3d::BackendChoice choice = zd3d::ChooseBackend(o.device, config);
  if (!choice.backend) {
    *error = "--device " + o.device + ": " + choice.message;
    return kCannotRun;
  }
  std::unique_ptr<zd3d::Backend> inner = std::move(choice.backend);

  const std::string png = o.png.empty() ? "" : Absolute(o.png, cwd);
  const std::string wav = o.wav.empty() ? "" : Absolute(o.wav, cwd);
  const std::string video = o.video.empty() ? "" : Absolute(o.video, cwd);
  const std::string sheetPath = o.sheet.empty() ? "" : Absolute(o.sheet, cwd);
  const std::string trace = o.trace.empty() ? "" : Absolute(o.trace, cwd);
  if (!png.empty() && !(o.at ? CheckOutputFile("--png", o.png, png, error)
                             : PrepareOutputFolder("--png", o.png, png, error)))
    return kCannotRun;
  if ((!wav.empty() && !CheckOutputFile("--wav", o.wav, wav, error)) ||
      (!video.empty() && !CheckOutputFile("--video", o.video, video, error)) ||
      (!sheetPath.empty() && !CheckOutputFile("--sheet", o.sheet, sheetPath, error)) ||
      (!trace.empty() && !CheckOutputFile("--trace", o.trace, trace, error)))
    return kCannotRun;
  std::string ffmpegPath;
  if (!video.empty()) {
    const char* path = std::getenv("PATH");
    ffmpegPath = FindProgram("ffmpeg", path ? path : "");
    if (ffmpegPath.empty()) {
      *error = "--video needs the ffmpeg program, and there is none on PATH (" +
               std::string(path ? path : "PATH is not set") + "); install ffmpeg";
      return kCannotRun;
    }
  }
  std::string font;
  if (!sheetPath.empty()) {
    font = FindFont(kSheetFontPaths, kSheetFontPathCount);
    if (font.empty()) {
      *error =
          "--sheet needs the DejaVu Sans font (Debian package fonts-dejavu-core), and it is "
          "in none of the usual places (" +
          std::string(kSheetFontPaths[0]) + ", ...)";
      return kCannotRun;
    }
  }

  // 2. The program, headless.
  WorkingFolder folder;
  if (!folder.Enter(dataDir, cwd, error)) return kCaptureFailed;
  auto tapOwner = std::make_unique<FrameTap>(std::move(inner), config);
  FrameTap* tap = tapOwner.get();
  std::unique_ptr<zd3d::Device, DeviceRelease> device(
      new zd3d::Device(config, std::move(tapOwner)));
  Program program(device.get(), dataDir);

  // 3. The music, whole before any frame: ffmpeg reads it as its second input.
  TempFile tempWav;
  std::string wavPath = wav;
  if (wavPath.empty() && !video.empty()) {
    if (!tempWav.Make(".wav", error)) return kCaptureFailed;
    wavPath = tempWav.Path();
  }
  if (!wavPath.empty()) {
    const int rate = sound::MixingRate();
    if (!WriteMusic(MusicFileName, FirstSampleOf(plan.begin, o.fps, rate),
                    FirstSampleOf(plan.end, o.fps, rate), wavPath, error))
      return kCaptureFailed;
  }

  // The outputs that take frames.
  FfmpegProcess ffmpeg;
  if (!video.empty()) {
    FfmpegJob job;
    job.program = ffmpegPath;
    job.width = kWidth;
    job.height = kHeight;
    job.fps = o.fps;
    job.audioPath = wavPath;
    job.outputPath = video;
    job.encoderArgs = o.ffmpegArgsGiven ? o.ffmpegArgs : DefaultEncoderArgs(o.VideoIsMatroska());
    if (!ffmpeg.Start(job, error)) return kCaptureFailed;
  }
  std::unique_ptr<PngQueue> pngQueue;
  if (!png.empty() && !o.at) {
    const int workers = o.threads > 0 ? o.threads : zd3d::soft::DefaultThreads();
    pngQueue = std::make_unique<PngQueue>(workers, size_t(2 * workers));
  }
  std::unique_ptr<ContactSheet> sheet;
  if (!sheetPath.empty())
    sheet = std::make_unique<ContactSheet>(plan.sheetFrames.size(), kWidth, kHeight);
  size_t nextCell = 0;

  // 4. The frames; music alone needs none of them.
  const bool rangeWantsPixels = !png.empty() || !video.empty();
  const bool runFrames = o.null || rangeWantsPixels || sheet || !trace.empty();
  std::vector<uint32_t> pixels;
  for (int64_t k = 0; runFrames && k <= plan.last; ++k) {
    if (stop && stop->load()) {
      *error = "interrupted";
      return kCaptureFailed;
    }
    const int64_t ms = FrameMilliseconds(k, o.fps);
    sound::SetSteppedMilliseconds(ms);
    const bool inRange = k >= plan.begin && k < plan.end;
    std::ofstream traceFile;
    if (inRange && !trace.empty()) {
      traceFile.open(trace, std::ios::out | std::ios::trunc);
      if (!traceFile) {
        *error = "cannot write " + trace + ": " + std::strerror(errno);
        return kCaptureFailed;
      }
      tap->StartRecording(traceFile, device->State());
    }
    demoApp.RenderFrame();
    if (traceFile.is_open()) {
      tap->StopRecording();
      traceFile.close();
      if (traceFile.fail()) {
        *error = "cannot write " + trace;
        return kCaptureFailed;
      }
    }

    const bool toSheet =
        sheet && nextCell < plan.sheetFrames.size() && plan.sheetFrames[nextCell] == k;
    if ((inRange && rangeWantsPixels) || toSheet) {
      UINT w = 0, h = 0;
      if (!device->ReadBackBuffer(pixels, w, h) || w != kWidth || h != kHeight) {
        *error = "cannot read the back buffer of frame " + std::to_string(k);
        return kCaptureFailed;
      }
      for (; toSheet && nextCell < plan.sheetFrames.size() && plan.sheetFrames[nextCell] == k;
           ++nextCell)
        sheet->Place(nextCell, pixels, CaptionForMilliseconds(ms));
      if (inRange && !video.empty() && !ffmpeg.WriteFrame(pixels, error)) {
        std::string status;
        if (!ffmpeg.Finish(&status)) *error += "; " + status;
        return kCaptureFailed;
      }
      if (inRange && pngQueue) {
        if (!pngQueue->Submit(png + "/" + FrameFileName(k), std::move(pixels), w, h, error))
          return kCaptureFailed;
        pixels = {};
      } else if (inRange && !png.empty()) {
        const std::vector<uint8_t> bytes = ztool::EncodePng(pixels, w, h);
        if (bytes.empty() || !ztool::WriteFileBytes(png, bytes)) {
          *error = "cannot write " + png + ": " + std::strerror(errno);
          return kCaptureFailed;
        }
      }
    }
    if (observer) {
      const bool written = (inRange && (rangeWantsPixels || !trace.empty())) || toSheet;
      observer(FrameEvent{k, ms, written, k + 1, plan.last + 1, device.get()});
    }
  }

  // The outputs that collected frames.
  if (pngQueue && !pngQueue->Finish(error)) return kCaptureFailed;
  if (!video.empty() && !ffmpeg.Finish(error)) return kCaptureFailed;
  if (sheet) {
    const std::vector<uint8_t> bytes = sheet->Encode(font, error);
    if (bytes.empty()) return kCaptureFailed;
    if (!ztool::WriteFileBytes(sheetPath, bytes)) {
      *error = "cannot write " + sheetPath + ": " + std::strerror(errno);
      return kCaptureFailed;
    }
  }
  return kCaptureDone;
}

}  // namespace zcapture

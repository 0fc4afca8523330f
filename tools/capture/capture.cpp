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
#include <optional>

#include "app/demo_app.h"
#include "assets/mesh_table.h"
#include "assets/texture_table.h"
#include "music/music_player.h"
#include "platform/d3d8/backends.h"
#include "platform/d3d8/device.h"
#include "platform/settings.h"
#include "platform/sound/clock.h"
#include "platform/threads.h"
#include "platform/win32/win32.h"
#include "tools/capture/contact_sheet.h"
#include "tools/capture/ffmpeg.h"
#include "tools/capture/frame_tap.h"
#include "tools/capture/music_render.h"
#include "tools/capture/png_queue.h"
#include "tools/common/png.h"

namespace tools::capture {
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
  // The path is already absolute, so a slash is always found. For a file directly under the root
  // the slash is at 0, where substr would give an empty parent, hence the special case.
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
  // A file that does not exist yet is fine, since the folder was just found writable; only an
  // existing one must itself be writable.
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
    // Both sides are resolved first, so a data/ that is itself a link to the wanted folder also
    // counts as a match. If the working directory has no data/, realpath fails and the temporary
    // folder is used.
    if (::realpath((cwd + "/data").c_str(), here) && std::strcmp(here, wanted) == 0) return true;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvi-capture-XXXXXX";
    // Opened before the chdir below: the destructor returns through this descriptor and needs no
    // path for it.
    saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0 || !::mkdtemp(pattern.data())) {
      *error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
      return false;
    }
    // mkdtemp has replaced the XXXXXX in place. The name is stored only now that the folder
    // exists, so the destructor never tries to remove one that was not made.
    temp_ = pattern;
    // The link's target is the resolved absolute path; a relative one would be looked up from
    // inside the temporary folder.
    if (::symlink(wanted, (temp_ + "/data").c_str()) != 0 || ::chdir(temp_.c_str()) != 0) {
      *error = "cannot set up the temporary folder " + temp_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  ~WorkingFolder() {
    // Step out before removing the folder. unlink takes away only the link and leaves the real
    // data alone, and rmdir succeeds only on an empty folder.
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
  // Empty, with saved_ at -1, while Enter has had nothing to change; the destructor then does
  // nothing.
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
    // mkstemps needs the suffix length to find the XXXXXX in front of it. The file is created here
    // to reserve its name, then closed so that the music writer can open it by path.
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
    platform::sound::UseSteppedClock(kClockRate);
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
    platform::sound::FreeSong(musicPlayer.module);
    musicPlayer.module = nullptr;
    platform::sound::Shutdown();
    demoApp.device = nullptr;
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
};

struct DeviceRelease {
  void operator()(platform::d3d8::Device* d) const { d->Release(); }
};

// What the command names in the file system, made absolute: the working
// directory, the data folder, the outputs (empty when not asked for), and
// the ffmpeg program and the font that a video and a contact sheet need.
struct Paths {
  std::string cwd, dataDir;
  std::string png, wav, video, sheet, trace;
  std::string ffmpeg, font;
};

// The data folder: ./data or --data, holding the program's music.
bool FindDataFolder(const Options& o, Paths* paths, std::string* error) {
  char cwdBuffer[PATH_MAX];
  if (!::getcwd(cwdBuffer, sizeof cwdBuffer)) {
    *error = std::string("cannot tell the working directory: ") + std::strerror(errno);
    return false;
  }
  const std::string cwd = cwdBuffer;
  const std::string dataDir = o.data.empty() ? cwd + "/data" : Absolute(o.data, cwd);
  if (!IsFolder(dataDir)) {
    *error = o.data.empty() ? "no data/ folder in the working directory (" + cwd +
                                  "): run from the build folder, or name the data folder with "
                                  "--data DIR"
                            : "--data " + o.data + ": no such folder";
    return false;
  }
  if (::access((dataDir + "/zorvi.xm").c_str(), R_OK) != 0) {
    *error = (o.data.empty() ? "data/ in " + cwd : "--data " + o.data) +
             ": no zorvi.xm there, so it is not the program's data folder";
    return false;
  }
  paths->cwd = cwd;
  paths->dataDir = dataDir;
  return true;
}

// The program's back buffer with a depth buffer, on --threads threads, with
// the platform's switches for every device (ZORVI_SOFT_SIMD, ...). With
// --size, drawn at the size of the frame's picture.
platform::d3d8::BackendConfig DeviceConfig(const Options& o) {
  platform::d3d8::BackendConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.depth = true;
  config.threads = o.threads;
  if (o.Sized()) {
    const PictureArea area = PictureAreaOf(o);
    config.renderWidth = area.width;
    config.renderHeight = area.height;
  }
  platform::d3d8::ApplyDeviceSettings(platform::ReadSettings(), &config);
  return config;
}

// The device, with SDL on its dummy drivers: no window, no sound device.
// Null with *error when --device cannot be had.
std::unique_ptr<platform::d3d8::Backend> ChooseDevice(const Options& o,
                                                      const platform::d3d8::BackendConfig& config,
                                                      std::string* error) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::d3d8::BackendChoice choice = platform::d3d8::ChooseBackend(o.device, config);
  if (!choice.backend) *error = "--device " + o.device + ": " + choice.message;
  return std::move(choice.backend);
}

// Every output can be written where it is named (a --png range makes its
// folder).
bool CheckOutputFiles(const Options& o, Paths* p, std::string* error) {
  p->png = o.png.empty() ? "" : Absolute(o.png, p->cwd);
  p->wav = o.wav.empty() ? "" : Absolute(o.wav, p->cwd);
  p->video = o.video.empty() ? "" : Absolute(o.video, p->cwd);
  p->sheet = o.sheet.empty() ? "" : Absolute(o.sheet, p->cwd);
  p->trace = o.trace.empty() ? "" : Absolute(o.trace, p->cwd);
  if (!p->png.empty() && !(o.at ? CheckOutputFile("--png", o.png, p->png, error)
                                : PrepareOutputFolder("--png", o.png, p->png, error)))
    return false;
  return (p->wav.empty() || CheckOutputFile("--wav", o.wav, p->wav, error)) &&
         (p->video.empty() || CheckOutputFile("--video", o.video, p->video, error)) &&
         (p->sheet.empty() || CheckOutputFile("--sheet", o.sheet, p->sheet, error)) &&
         (p->trace.empty() || CheckOutputFile("--trace", o.trace, p->trace, error));
}

// ffmpeg on PATH for a video, the font for a contact sheet.
bool FindOutputHelpers(Paths* p, std::string* error) {
  if (!p->video.empty()) {
    const char* path = std::getenv("PATH");
    p->ffmpeg = FindProgram("ffmpeg", path ? path : "");
    if (p->ffmpeg.empty()) {
      *error = "--video needs the ffmpeg program, and there is none on PATH (" +
               std::string(path ? path : "PATH is not set") + "); install ffmpeg";
      return false;
    }
  }
  if (!p->sheet.empty()) {
    p->font = FindFont(kSheetFontPaths, kSheetFontPathCount);
    if (p->font.empty()) {
      *error =
          "--sheet needs the DejaVu Sans font (Debian package fonts-dejavu-core), and it is "
          "in none of the usual places (" +
          std::string(kSheetFontPaths[0]) + ", ...)";
      return false;
    }
  }
  return true;
}

// The program headless: in a working directory whose ./data is the data
// folder, on a device whose calls go through a frame tap.
class HeadlessProgram {
 public:
  // Takes `backend` only once the working directory is set.
  bool Start(std::unique_ptr<platform::d3d8::Backend>&& backend,
             const platform::d3d8::BackendConfig& config, const Paths& paths, std::string* error) {
    if (!folder_.Enter(paths.dataDir, paths.cwd, error)) return false;
    auto tapOwner = std::make_unique<FrameTap>(std::move(backend), config);
    tap_ = tapOwner.get();
    device_.reset(new platform::d3d8::Device(config, std::move(tapOwner)));
    program_.emplace(device_.get(), paths.dataDir);
    return true;
  }

  // Runs the next frame, recording its device calls into the file `trace`
  // unless that is null.
  bool RunFrame(const std::string* trace, std::string* error) {
    std::ofstream traceFile;
    if (trace) {
      traceFile.open(*trace, std::ios::out | std::ios::trunc);
      if (!traceFile) {
        *error = "cannot write " + *trace + ": " + std::strerror(errno);
        return false;
      }
      tap_->StartRecording(traceFile, device_->State());
    }
    demoApp.RenderFrame();
    if (traceFile.is_open()) {
      tap_->StopRecording();
      traceFile.close();
      if (traceFile.fail()) {
        *error = "cannot write " + *trace;
        return false;
      }
    }
    return true;
  }

  platform::d3d8::Device* Device() const { return device_.get(); }

 private:
  WorkingFolder folder_;
  FrameTap* tap_ = nullptr;
  std::unique_ptr<platform::d3d8::Device, DeviceRelease> device_;
  std::optional<Program> program_;
};

// The music of the written frames into --wav, or for a video without --wav
// into a temporary file; *wavPath names it, empty when no music is wanted.
bool WriteWantedMusic(const Options& o, const Plan& plan, const Paths& paths, TempFile* tempWav,
                      std::string* wavPath, std::string* error) {
  *wavPath = paths.wav;
  if (wavPath->empty() && !paths.video.empty()) {
    if (!tempWav->Make(".wav", error)) return false;
    *wavPath = tempWav->Path();
  }
  if (!wavPath->empty()) {
    const int rate = platform::sound::MixingRate();
    if (!WriteMusic(MusicFileName, FirstSampleOf(plan.begin, o.fps, rate),
                    FirstSampleOf(plan.end, o.fps, rate), *wavPath, error))
      return false;
  }
  return true;
}

// The outputs that take frames: the video, the --png frames and the
// contact sheet.
class FrameOutputs {
 public:
  FrameOutputs(const Plan& plan, const Paths& paths) : plan_(plan), paths_(paths) {}

  bool Open(const Options& o, const std::string& wavPath, std::string* error) {
    width_ = o.Sized() ? o.width : kWidth;
    height_ = o.Sized() ? o.height : kHeight;
    area_ = PictureAreaOf(o);
    if (!paths_.video.empty()) {
      FfmpegJob job;
      job.program = paths_.ffmpeg;
      job.width = width_;
      job.height = height_;
      job.fps = o.fps;
      job.audioPath = wavPath;
      job.outputPath = paths_.video;
      job.encoderArgs = o.ffmpegArgsGiven ? o.ffmpegArgs : DefaultEncoderArgs(o.VideoIsMatroska());
      if (!ffmpeg_.Start(job, error)) return false;
    }
    if (!paths_.png.empty() && !o.at) {
      const int workers = o.threads > 0 ? o.threads : platform::DefaultThreads();
      pngQueue_ = std::make_unique<PngQueue>(workers, size_t(2 * workers));
    }
    if (!paths_.sheet.empty())
      sheet_ = std::make_unique<ContactSheet>(plan_.sheetFrames.size(), width_, height_);
    return true;
  }

  // Whether the frames of the range go to the video or to PNG files.
  bool RangeWantsPixels() const { return !paths_.png.empty() || !paths_.video.empty(); }
  bool HasSheet() const { return sheet_ != nullptr; }
  // Whether frame k fills the next contact sheet cell.
  bool SheetWants(int64_t k) const {
    return sheet_ && nextCell_ < plan_.sheetFrames.size() && plan_.sheetFrames[nextCell_] == k;
  }

  // Reads frame k (run at clock reading `ms`) back and hands it to the
  // contact sheet when `toSheet`, and to the range's outputs when `inRange`.
  bool TakeFrame(int64_t k, int64_t ms, bool inRange, bool toSheet, platform::d3d8::Device* device,
                 std::string* error) {
    UINT w = 0, h = 0;
    if (!device->ReadBackBuffer(picture_, w, h) || w != area_.width || h != area_.height) {
      *error = "cannot read the back buffer of frame " + std::to_string(k);
      return false;
    }
    Frame();
    w = width_;
    h = height_;
    for (; toSheet && nextCell_ < plan_.sheetFrames.size() && plan_.sheetFrames[nextCell_] == k;
         ++nextCell_)
      sheet_->Place(nextCell_, pixels_, CaptionForMilliseconds(ms));
    if (inRange && !paths_.video.empty() && !ffmpeg_.WriteFrame(pixels_, error)) {
      std::string status;
      if (!ffmpeg_.Finish(&status)) *error += "; " + status;
      return false;
    }
    if (inRange && pngQueue_) {
      if (!pngQueue_->Submit(paths_.png + "/" + FrameFileName(k), std::move(pixels_), w, h, error))
        return false;
      pixels_ = {};
    } else if (inRange && !paths_.png.empty()) {
      const std::vector<uint8_t> bytes = tools::common::EncodePng(pixels_, w, h);
      if (bytes.empty() || !tools::common::WriteFileBytes(paths_.png, bytes)) {
        *error = "cannot write " + paths_.png + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

  // Ends the outputs that collected frames: the last PNG files, the video,
  // the contact sheet written whole.
  bool Finish(std::string* error) {
    if (pngQueue_ && !pngQueue_->Finish(error)) return false;
    if (!paths_.video.empty() && !ffmpeg_.Finish(error)) return false;
    if (sheet_) {
      const std::vector<uint8_t> bytes = sheet_->Encode(paths_.font, error);
      if (bytes.empty()) return false;
      if (!tools::common::WriteFileBytes(paths_.sheet, bytes)) {
        *error = "cannot write " + paths_.sheet + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

 private:
  // The frame from the picture read back: the picture itself, or with bars
  // around it the frame it lies in.
  void Frame() {
    if (area_.width == width_ && area_.height == height_) {
      std::swap(pixels_, picture_);
      return;
    }
    pixels_.assign(size_t(width_) * height_, 0xFF000000u);
    for (unsigned y = 0; y < area_.height; ++y)
      std::copy_n(picture_.begin() + ptrdiff_t(size_t(y) * area_.width), area_.width,
                  pixels_.begin() + ptrdiff_t(size_t(area_.y + y) * width_ + area_.x));
  }

  const Plan& plan_;
  const Paths& paths_;
  unsigned width_ = kWidth, height_ = kHeight;
  PictureArea area_;
  std::vector<uint32_t> picture_;
  FfmpegProcess ffmpeg_;
  std::unique_ptr<PngQueue> pngQueue_;
  std::unique_ptr<ContactSheet> sheet_;
  size_t nextCell_ = 0;
  std::vector<uint32_t> pixels_;
};

// Frames 0 up to the plan's last, each handed to the outputs that want it;
// music alone needs none of them. False with *error when one fails or
// `stop` ends the run.
bool RunFrames(const Options& o, const Plan& plan, const Paths& paths, HeadlessProgram& program,
               FrameOutputs& outputs, const FrameObserver& observer,
               const std::atomic<bool>* stop, std::string* error) {
  const bool rangeWantsPixels = outputs.RangeWantsPixels();
  const bool runFrames = o.null || rangeWantsPixels || outputs.HasSheet() || !paths.trace.empty();
  for (int64_t k = 0; runFrames && k <= plan.last; ++k) {
    if (stop && stop->load()) {
      *error = "interrupted";
      return false;
    }
    const int64_t ms = FrameMilliseconds(k, o.fps);
    platform::sound::SetSteppedMilliseconds(ms);
    const bool inRange = k >= plan.begin && k < plan.end;
    const bool traced = inRange && !paths.trace.empty();
    if (!program.RunFrame(traced ? &paths.trace : nullptr, error)) return false;
    const bool toSheet = outputs.SheetWants(k);
    if (((inRange && rangeWantsPixels) || toSheet) &&
        !outputs.TakeFrame(k, ms, inRange, toSheet, program.Device(), error))
      return false;
    if (observer) {
      const bool written = (inRange && (rangeWantsPixels || !paths.trace.empty())) || toSheet;
      observer(FrameEvent{k, ms, written, k + 1, plan.last + 1, program.Device()});
    }
  }
  return true;
}

}  // namespace

// Zero padding makes names sort in frame order up to 999999: k = 42 gives frame_000042.png. Larger
// numbers just grow longer, and the longest int64_t still fits in the 32 bytes.
std::string FrameFileName(int64_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(k));
  return name;
}

// The range is half open, begin up to but not including end, while last is the final frame to run,
// inclusive. *plan is written only on success.
bool MakePlan(const Options& o, Plan* plan, std::string* error) {
  Plan p;
  if (o.at) {
    p.begin = FrameShownAt(*o.at, o.fps);
    p.end = p.begin + 1;
  } else {
    // Both ends are rounded by the same function, so a range ending at some time and another
    // starting there neither share a frame nor lose one.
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
    // A sheet picture can lie past the range. With begin = end = 10, last is 9, and a sheet frame
    // clamped to 10 raises it to 10 so that the loop reaches it. Such a frame goes to the sheet
    // alone.
    if (!p.sheetFrames.empty()) p.last = std::max(p.last, p.sheetFrames.back());
  }
  *plan = p;
  return true;
}

int RunCapture(const Options& o, const FrameObserver& observer, std::string* error,
               const std::atomic<bool>* stop) {
  Plan plan;
  if (!MakePlan(o, &plan, error)) return kCannotRun;

  // 1. What the command needs from the file system, and the device.
  Paths paths;
  if (!FindDataFolder(o, &paths, error)) return kCannotRun;
  const platform::d3d8::BackendConfig config = DeviceConfig(o);
  std::unique_ptr<platform::d3d8::Backend> backend = ChooseDevice(o, config, error);
  if (!backend) return kCannotRun;
  if (!CheckOutputFiles(o, &paths, error) || !FindOutputHelpers(&paths, error)) return kCannotRun;

  // 2. The program, headless.
  HeadlessProgram program;
  if (!program.Start(std::move(backend), config, paths, error)) return kCaptureFailed;

  // 3. The music, whole before any frame: ffmpeg reads it as its second input.
  TempFile tempWav;
  std::string wavPath;
  if (!WriteWantedMusic(o, plan, paths, &tempWav, &wavPath, error)) return kCaptureFailed;

  // 4. The frames, handed to the outputs that take them.
  FrameOutputs outputs(plan, paths);
  if (!outputs.Open(o, wavPath, error) ||
      !RunFrames(o, plan, paths, program, outputs, observer, stop, error) ||
      !outputs.Finish(error))
    return kCaptureFailed;
  return kCaptureDone;
}

}  // namespace tools::capture

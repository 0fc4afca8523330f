// Bad situations, end to end, as a user meets them: one table, each row a
// situation made in a working folder of its own (a data folder with one
// file removed, cut short, emptied or replaced by garbage; a file "j" that
// is not a picture; no data folder at all), with environment variables for
// the display, the sound device and the clock. Each row runs the program as
// a user starts it (on the X server this test runs under, see with_xvfb.sh)
// and, where the situation is one of content, the capture tool; and checks
// what the user sees: every line on stderr (one per situation, naming the
// file or device and what the run does about it), the exit status, and
// that the schedule still holds:
//  - the program runs on a clock sped up 80 times (libfaketime, preloaded:
//    the program's own clock code reads a system clock that runs fast) and
//    must end by itself, not before its 261 s of music time have passed on
//    that clock. With the rows sharing the processor, each renders a few
//    frames a second of its fast clock: a slow machine.
//  - the capture tool's frames, one every four seconds of music, are the
//    frames of the complete data everywhere except where the damaged file
//    shows.
// A slow machine: the capture tool at 2 frames per second shows the same
// frames as at 6 at every moment both show, except for the state a frame
// carries over from the one before. A clock that jumps backwards: the
// program's picture holds still until the clock is back where it was (the
// sound layer's clock never goes back), and the run still ends on time.
//
// All rows run at once; each is checked when it has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d8/device.h"
#include "tools/capture/capture.h"
#include "tools/capture/options.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRunSeconds = 261.0;  // music time at which the program quits
constexpr int kSpeed = 80;             // how much faster the program's clock runs
// The clock that jumps runs slower, so that the jump comes while the
// picture still moves, and jumps back by kJump seconds (5 s here).
constexpr int kJumpSpeed = 20;
constexpr int kJump = 100;

// How a row's data folder differs from the build's.
enum class Content { Complete, NoDataFolder, Removed, Truncated, Emptied, Garbage, SpareNotAPicture };

struct Damage {
  Content content = Content::Complete;
  const char* file = "";  // under data/
};

// How the program's run ends.
enum class Ending {
  ByItself,     // at the end of the schedule
  AtOnce,       // before any window (no display)
  Closed,       // the window is closed mid-run, as a close button does
  ClockJumps,   // by itself, after the clock jumped back mid-run
};

struct Situation {
  const char* name;
  Damage damage;
  std::map<std::string, std::string> env;  // over the row's defaults; "" unsets
  Ending ending;
  int status;
  // Every line the program writes to stderr, in order, as patterns. The
  // device line that every run with a window starts with is implied.
  std::vector<std::string> lines;
  // The capture tool, for situations of content: the music times in
  // seconds where its frames may differ from the complete data's, and must
  // somewhere; and its lines when they are not the program's (its clock is
  // its own: without music it is not the wall clock).
  bool capture = false;
  std::vector<std::pair<double, double>> differs = {};
  std::vector<std::string> captureLines = {};
};

const std::string kFile = R"(\./data/)";
const std::string kWallClock = "; the music clock runs on wall time, silently";

// Where the pictures and the torus show, in music time, with the time warp
// that shows any moment of the opening.
const std::pair<double, double> kStarsShow{68, 97};
const std::vector<std::pair<double, double>> kTorusShows{{27, 37}, {94, 97}, {145, 187}};

const Situation kSituations[] = {
    {"NoDataFolder", {Content::NoDataFolder}, {}, Ending::ByItself, 0,
     {"zorvi: no data folder in .*: the program reads its content from \\./data, which the build "
      "wrote to .*; start it from .*\\. Without it the run is black and silent, on the wall clock"}},
    {"OnePictureMissing", {Content::Removed, "stars.bmp"}, {}, Ending::ByItself, 0,
     {"zorvi: missing " + kFile + "stars\\.bmp: the layers that show it are drawn untextured"}, true, {kStarsShow}},
    {"MeshTruncated", {Content::Truncated, "torus.j!"}, {}, Ending::ByItself, 0,
     {"mesh: " + kFile + "torus\\.j!: file ends inside .*; the mesh stays empty"}, true, kTorusShows},
    {"MeshEmpty", {Content::Emptied, "torus.j!"}, {}, Ending::ByItself, 0,
     {"mesh: " + kFile + "torus\\.j!: no part count; the mesh stays empty"}, true, kTorusShows},
    {"MeshGarbage", {Content::Garbage, "torus.j!"}, {}, Ending::ByItself, 0,
     {"mesh: " + kFile + "torus\\.j!: .+; the mesh stays empty"}, true, kTorusShows},
    {"MusicGarbage", {Content::Garbage, "zorvi.xm"}, {}, Ending::ByItself, 0,
     {"sound: cannot load " + kFile + "zorvi\\.xm: .+" + kWallClock}, true, {},
     {"sound: cannot load " + kFile + "zorvi\\.xm: .+; no music"}},
    {"MusicTruncated", {Content::Truncated, "zorvi.xm"}, {}, Ending::ByItself, 0,
     {"sound: cannot load " + kFile + "zorvi\\.xm: truncated .+" + kWallClock}, true, {},
     {"sound: cannot load " + kFile + "zorvi\\.xm: truncated .+; no music"}},
    {"MusicEmpty", {Content::Emptied, "zorvi.xm"}, {}, Ending::ByItself, 0,
     {"sound: cannot load " + kFile + "zorvi\\.xm: .+" + kWallClock}, true, {},
     {"sound: cannot load " + kFile + "zorvi\\.xm: .+; no music"}},
    {"SpareFileNotAPicture", {Content::SpareNotAPicture}, {}, Ending::ByItself, 0,
     {"texture: j: not a BMP or DDS file; no texture is made from it"}, true},
    {"NoDisplay", {}, {{"SDL_VIDEODRIVER", "dummy"}}, Ending::AtOnce, 1,
     {"device: no display to show a window on: SDL_VIDEODRIVER=dummy picks SDL's 'dummy' video "
      "driver.*",
      "Error: if you can see this message, the demo probably didn't work\\."}},
    {"NoAudioDevice", {}, {{"SDL_AUDIODRIVER", "no-such-driver"}}, Ending::ByItself, 0,
     {"sound: no audio device \\(.*'no-such-driver'.*\\)" + kWallClock}},
    {"WindowClosedMidRun", {}, {}, Ending::Closed, 0, {}},
    // On the wall clock the reading holds. (On a device the clock counts
    // the samples the device took, which a jump of the system's clock does
    // not touch; SDL's dummy device, though, paces itself by that clock, so
    // a jump there would test the dummy device.)
    {"ClockJumpsBack", {}, {{"SDL_AUDIODRIVER", "no-such-driver"}}, Ending::ClockJumps, 0,
     {"sound: no audio device \\(.*\\)" + kWallClock}},
};

// ---------------------------------------------------------------------------
// Making the situation.

std::vector<uint8_t> Garbage(size_t n) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
  return bytes;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh working folder with the row's data.
fs::path MakeFolder(const fs::path& root, const char* name, const Damage& d) {
  const fs::path dir = root / name;
  fs::create_directories(dir);
  if (d.content == Content::NoDataFolder) return dir;
  fs::copy(ZORVI_DATA_DIR, dir / "data");
  const fs::path file = dir / "data" / d.file;
  switch (d.content) {
    case Content::Removed: fs::remove(file); break;
    case Content::Truncated: fs::resize_file(file, fs::file_size(file) / 3); break;
    case Content::Emptied: fs::resize_file(file, 0); break;
    case Content::Garbage: WriteBytes(file, Garbage(4096)); break;
    case Content::SpareNotAPicture: WriteBytes(dir / "j", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}); break;
    default: break;
  }
  return dir;
}

// ---------------------------------------------------------------------------
// Running it.

// A child process, and a thread that waits for it and notes when it ended.
struct Process {
  pid_t pid = -1;
  fs::path output;  // stdout and stderr
  std::optional<int> status;
  double seconds = 0;  // from its start to its end
  std::thread waiter;
  std::atomic<bool> ended{false};

  ~Process() {
    if (!waiter.joinable()) return;
    if (!ended.load()) ::kill(pid, SIGKILL);
    waiter.join();
  }
};

// Starts `argv` in `cwd` with the environment changed by `env`, its output
// into cwd/`output`.
std::unique_ptr<Process> Start(const std::vector<std::string>& argv, const fs::path& cwd,
                               const std::map<std::string, std::string>& env, const char* output) {
  auto p = std::make_unique<Process>();
  p->output = cwd / output;
  const Clock::time_point start = Clock::now();
  p->pid = ::fork();
  if (p->pid == 0) {
    std::FILE* out = std::fopen(p->output.c_str(), "w");
    if (!out || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(out), 2);
    for (const auto& [name, value] : env) {
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Process* raw = p.get();
  p->waiter = std::thread([raw, start] {
    int status = 0;
    if (::waitpid(raw->pid, &status, 0) == raw->pid && WIFEXITED(status)) raw->status = WEXITSTATUS(status);
    raw->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    raw->ended.store(true);
  });
  return p;
}

// Waits for the process to end, at most until `deadline`; then kills it
// (and it has no status).
void Finish(Process& p, Clock::time_point deadline) {
  while (!p.ended.load() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!p.ended.load()) ::kill(p.pid, SIGKILL);
  p.waiter.join();
}

bool Running(const Process& p) { return !p.ended.load(); }

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A command's standard output, trimmed.
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The program's visible window, or "" once it has ended or after 60 s.
std::string WindowOf(const Process& p) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline && Running(p)) {
    const std::string id = Output("xdotool search --all --onlyvisible --pid " + std::to_string(p.pid) +
                                  " --name '^DDraw Window' 2>/dev/null | head -n1");
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

std::string ImageOf(const std::string& window) {
  return Output(std::string(ZORVI_WINDOW_IMAGE) + " " + window + " 2>&1");
}

// Every line of `text` against the patterns, in order.
void ExpectLines(const std::string& text, const std::vector<std::string>& patterns) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), patterns.size()) << text;
  for (size_t i = 0; i < std::min(lines.size(), patterns.size()); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i + 1 << ": " << lines[i] << "\nexpected: " << patterns[i];
}

// ---------------------------------------------------------------------------
// The capture tool's frames: a hash of each frame it runs whose clock
// reading is a multiple of `everyMs` (in-process, the capture tool's own
// run).

using Frames = std::map<int64_t, uint64_t>;  // milliseconds -> hash

Frames CaptureFrames(const fs::path& data, const char* fps, int64_t everyMs, std::string* error) {
  tools::capture::Options options;
  const std::vector<std::string> args = {"--fps", fps, "--null", "--quiet", "--data", data.string()};
  if (!tools::capture::ParseOptions(args, &options, error)) return {};
  Frames frames;
  std::vector<uint32_t> pixels;
  const int status = tools::capture::RunCapture(
      options,
      [&](const tools::capture::FrameEvent& e) {
        if (e.milliseconds % everyMs != 0) return;
        UINT w = 0, h = 0;
        if (!platform::d3d8::ReadBackBuffer(e.device, pixels, w, h)) return;
        uint64_t hash = 1469598103934665603ull;
        for (uint32_t p : pixels) hash = (hash ^ p) * 1099511628211ull;
        frames[e.milliseconds] = hash;
      },
      error);
  if (status != tools::capture::kCaptureDone) return {};
  return frames;
}

bool Inside(int64_t ms, const std::vector<std::pair<double, double>>& windows) {
  for (const auto& [from, to] : windows)
    if (ms > from * 1000 && ms < to * 1000) return true;
  return false;
}

// ---------------------------------------------------------------------------

class Situations : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zorvi-situations-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(Situations, EachSaysWhatItIsInOneLineAndTheScheduleHolds) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with_xvfb.sh";
  ASSERT_TRUE(fs::exists(ZORVI_FAKETIME)) << "libfaketime is not installed (scripts/packages.txt)";

  // The rows' programs: first those the test acts on while they run, each
  // watched by a thread of its own, then all the others at once.
  struct Row {
    const Situation* s;
    fs::path dir;
    std::unique_ptr<Process> program;
    fs::path clockFile;
    std::string window;
    std::vector<std::string> images;  // two before the jump, two while the clock holds
  };
  std::vector<Row> rows(std::size(kSituations));
  auto launch = [&](Row& row, const Situation& s) {
    row.s = &s;
    row.dir = MakeFolder(root_, s.name, s.damage);
    std::map<std::string, std::string> env = {{"ZORVI_DEVICE", "soft"},
                                              {"SDL_VIDEODRIVER", ""},
                                              {"SDL_AUDIODRIVER", "dummy"},
                                              {"LD_PRELOAD", ZORVI_FAKETIME},
                                              {"FAKETIME", "+0 x" + std::to_string(kSpeed)}};
    if (s.ending == Ending::ClockJumps) {
      // A clock that libfaketime reads from a file, for the jump; it reads
      // the file again every second.
      row.clockFile = row.dir / "clock";
      std::ofstream(row.clockFile) << "+0 x" << kJumpSpeed << "\n";
      env.erase("FAKETIME");
      env["FAKETIME_TIMESTAMP_FILE"] = row.clockFile.string();
      env["FAKETIME_CACHE_DURATION"] = "1";
    }
    for (const auto& [name, value] : s.env) env[name] = value;
    row.program = Start({ZORVI_BINARY_DIR "/zorvi"}, row.dir, env, "program.txt");
  };
  // The window closed mid-run, once it has been up for a moment; the
  // clock that jumps: once the picture moves (two pictures a moment apart
  // differ), the jump back, then two pictures a second apart once the
  // program's clock has jumped (within a second) and while it would be back
  // where it was.
  auto act = [](Row& row) {
    row.window = WindowOf(*row.program);
    if (row.window.empty()) return;  // the checks below say why
    if (row.s->ending == Ending::Closed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::system((std::string(ZORVI_CLOSE_WINDOW) + " " + row.window).c_str());
      return;
    }
    // Up to 4 s for the first frames of a slow start.
    std::string before = ImageOf(row.window), now = before;
    for (int i = 0; i < 20 && now == before; ++i) {
      before = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      now = ImageOf(row.window);
    }
    row.images = {before, now};
    std::ofstream(row.clockFile, std::ios::trunc) << "-" << kJump << " x" << kJumpSpeed << "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    row.images.push_back(ImageOf(row.window));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    row.images.push_back(ImageOf(row.window));
  };
  std::vector<std::thread> acting;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Ending e = kSituations[i].ending;
    if (e != Ending::Closed && e != Ending::ClockJumps) continue;
    launch(rows[i], kSituations[i]);
    acting.emplace_back(act, std::ref(rows[i]));
  }
  for (std::thread& t : acting) t.join();
  // The capture tool as a user runs it, for its lines and status.
  std::vector<std::unique_ptr<Process>> tools(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].program) launch(rows[i], kSituations[i]);
    if (kSituations[i].capture)
      tools[i] = Start({ZORVI_BINARY_DIR "/tools/capture/zorvi-capture", "--fps", "1", "--at", "0",
                        "--png", (rows[i].dir / "frame.png").string()},
                       rows[i].dir, {}, "capture.txt");
  }

  // Meanwhile, the capture tool's frames: each damaged data folder's
  // against the complete data's.
  std::string error;
  const Frames complete = CaptureFrames(ZORVI_DATA_DIR, "1/4", 4000, &error);
  ASSERT_FALSE(complete.empty()) << error;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Situation& s = *row.s;
    if (!s.capture) continue;
    SCOPED_TRACE(std::string(s.name) + ", the capture tool");
    Finish(*tools[i], Clock::now() + std::chrono::seconds(120));
    EXPECT_EQ(tools[i]->status, 0);
    ExpectLines(Read(tools[i]->output), s.captureLines.empty() ? s.lines : s.captureLines);
    // Its frames, one every four seconds over the whole run, run where the
    // user ran it (the spare file lies beside data/).
    const fs::path here = fs::current_path();
    fs::current_path(row.dir);
    const Frames frames = CaptureFrames("data", "1/4", 4000, &error);
    fs::current_path(here);
    ASSERT_EQ(frames.size(), complete.size()) << error;
    int differing = 0;
    for (const auto& [ms, hash] : complete) {
      if (frames.at(ms) == hash) continue;
      ++differing;
      EXPECT_TRUE(Inside(ms, s.differs)) << "the frame at " << ms / 1000 << " s differs";
    }
    if (!s.differs.empty()) {
      EXPECT_GT(differing, 0) << "the damaged file never shows";
    }
  }

  // A slow machine: at 2 frames a second the same frames as at 6 at the
  // moments both show, every half second. Only the torus's second layer
  // differs, from 145 s until it is out of sight: its scrolled coordinates
  // carry the offset of the last frame that drew the opening's torus, which
  // falls at another moment at another rate.
  {
    SCOPED_TRACE("slow machine, the capture tool");
    const Frames slow = CaptureFrames(ZORVI_DATA_DIR, "2", 500, &error);
    const Frames fast = CaptureFrames(ZORVI_DATA_DIR, "6", 500, &error);
    ASSERT_EQ(slow.size(), fast.size()) << error;
    ASSERT_EQ(slow.size(), 523u);
    int differing = 0;
    for (const auto& [ms, hash] : slow) {
      if (fast.at(ms) == hash) continue;
      ++differing;
      EXPECT_TRUE(Inside(ms, {{145, 187}})) << "the frame at " << ms << " ms differs";
    }
    EXPECT_GT(differing, 0) << "the carried coordinates are expected to show";
  }

  const auto deadline = Clock::now() + std::chrono::seconds(120);
  const double onTime = kRunSeconds / kSpeed;
  for (Row& row : rows) {
    const Situation& s = *row.s;
    SCOPED_TRACE(std::string(s.name) + ", the program");
    Finish(*row.program, deadline);
    const std::string output = Read(row.program->output);
    ASSERT_TRUE(row.program->status.has_value()) << "did not end by itself\n" << output;
    EXPECT_EQ(*row.program->status, s.status) << output;
    std::vector<std::string> lines = s.lines;
    if (s.ending != Ending::AtOnce) lines.insert(lines.begin(), "device: soft, .*");
    ExpectLines(output, lines);
    switch (s.ending) {
      case Ending::ByItself:
        EXPECT_GE(row.program->seconds, onTime) << "ended before the end of the schedule";
        break;
      case Ending::Closed:
        EXPECT_FALSE(row.window.empty()) << "no window";
        EXPECT_LT(row.program->seconds, onTime) << "the close did not end the run";
        break;
      case Ending::ClockJumps:
        ASSERT_EQ(row.images.size(), 4u) << output;
        EXPECT_NE(row.images[0], row.images[1]) << "the picture does not move";
        // The reading holds at the last one, so the picture holds, and the
        // end comes the jump later.
        EXPECT_EQ(row.images[2], row.images[3]) << "the picture moves while the clock is back";
        EXPECT_GE(row.program->seconds, (kRunSeconds + kJump) / kJumpSpeed);
        break;
      case Ending::AtOnce: break;
    }
  }
}

}  // namespace

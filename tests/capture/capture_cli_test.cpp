// zorvi-capture as a program: errors and their exit status, ffmpeg (a fake
// one on PATH that records what it was given; the real one if installed),
// progress only on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/capture/capture_test_util.h"
#include "tools/capture/capture.h"
#include "tools/capture/ffmpeg.h"
#include "tools/capture/frame_time.h"
#include "tools/capture/music_render.h"

namespace {

using capturetest::ReadFile;
using capturetest::RunTool;
using capturetest::TempFolder;

// Passed with --data, because the scratch folders the tool runs in hold no data of their own.
const std::string kData = ZORVI_DATA_DIR;

TEST(CaptureCli, ErrorsSayWhatIsWrongAndFail) {
  TempFolder dir;  // an empty working directory
  ::mkdir((dir / "frames").c_str(), 0755);
  capturetest::WriteFile(dir / "file", "x");
  // In these cases status 2 goes with a command refused for its arguments, and 1 with an output
  // that fails when it is written. The /proc case is of the second kind: the folder exists, so a
  // check of the folder passes, but no file can be created in it.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--null"}, 2, "no data/ folder in the working directory (" + dir.Path() + ")"},
      {{"--null", "--data", "nowhere"}, 2, "--data nowhere: no such folder"},
      {{"--null", "--data", dir.Path()}, 2, "no zorvi.xm there"},
      {{"--at", "300", "--png", "f.png", "--data", kData}, 2, "--at 300: outside the run"},
      {{"--at", "1", "--png", "/etc/passwd/f.png", "--data", kData},
       2,
       "--png /etc/passwd/f.png: cannot write there: there is no folder /etc/passwd"},
      {{"--at", "1", "--png", "frames", "--data", kData}, 2, "--png frames: that is a folder"},
      {{"--to", "1", "--png", "file", "--data", kData}, 2, "--png file: not a folder"},
      {{"--to", "1", "--wav", "no/such/a.wav", "--data", kData}, 2, "there is no folder"},
      {{"--at", "0", "--png", "/proc/zorvi-capture-test.png", "--data", kData}, 1, "cannot write"},
      {{"--fps", "abc", "--null"}, 2, "--fps: \"abc\""},
      {{"--bogus"}, 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    const capturetest::ToolRun run = RunTool(c.args, dir.Path());
    EXPECT_EQ(run.status, c.status) << joined << "\n" << run.output;
    // The program's prefix and the message are searched for separately, so the case holds whatever
    // stands between or after them.
    EXPECT_NE(run.output.find("zorvi-capture: "), std::string::npos) << joined;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << joined << "\n" << run.output;
  }
  // The --at 300 case named f.png in this folder: a refused command leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "f.png"));
}

TEST(CaptureCli, NoWindowAndNoSoundDeviceIsOpened) {
  // Drivers that would need a display, and one that would write whatever a
  // sound device played into a file: the capture uses neither.
  TempFolder dir;
  const capturetest::ToolRun run =
      RunTool({"--at", "1", "--png", "f.png", "--data", kData}, dir.Path(),
              {{"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"},
               {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "played.raw"}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "f.png"));
  // SDL's disk driver creates this file once a device is opened, so its absence shows that none
  // was.
  EXPECT_FALSE(std::filesystem::exists(dir / "played.raw"));
}

// --device gl where no OpenGL context can be made (EGL's drivers hidden):
// the tool stops before capturing and says why.
TEST(CaptureCli, GlWithoutOpenGlSaysWhy) {
  TempFolder dir;
  const capturetest::ToolRun run =
      RunTool({"--device", "gl", "--to", "1", "--null", "--data", kData}, dir.Path(),
              {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent"}, {"LIBGL_DRIVERS_PATH", "/nonexistent"}});
  // Success means EGL found a driver in spite of the variables, so there is no failure to examine
  // on this machine. Any other status has to be exactly 2.
  if (run.status == 0) GTEST_SKIP() << "EGL still works with its drivers hidden here";
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("zorvi-capture: --device gl: gl was asked for, but it cannot be made: "),
            std::string::npos)
      << run.output;
}

TEST(CaptureCli, HelpSaysWhatAStartLaterThanZeroCosts) {
  const capturetest::ToolRun run = RunTool({"--help"}, ZORVI_BINARY_DIR);
  EXPECT_EQ(run.status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix; the same idiom
  // is used further down.
  EXPECT_EQ(run.output.rfind("usage: zorvi-capture", 0), 0u) << run.output;
  for (const char* topic :
       {"--fps", "--at", "--from", "--png", "--wav", "--video", "--ffmpeg-args", "--sheet",
        "--every", "--trace", "--null", "--device", "--threads", "--quiet", "--data", "Cost:"})
    EXPECT_NE(run.output.find(topic), std::string::npos) << topic;
}

// A stand-in for ffmpeg: writes its arguments one a line, copies the music
// it was given and everything on its standard input into `log`, then exits
// with `status` (at once, reading nothing, when `status` is not 0).
void WriteFakeFfmpeg(const std::string& bin, const std::string& log, int status) {
  ::mkdir(bin.c_str(), 0755);
  // The script logs $0 and then each argument on its own line. It counts the -i options: in "-i
  // pipe:0 ... -i file:/tmp/a.wav" n is 1 at the first value and 2 at the second, so the second is
  // copied with "file:" stripped. The copy has to be made while the script runs, since the tool
  // may delete its temporary music afterwards. Paths stand in single quotes and so must not
  // contain one.
  std::ostringstream s;
  s << "#!/bin/sh\n"
    << "printf '%s\\n' \"$0\" \"$@\" > '" << log << "/argv'\n"
    << "n=0; prev=\n"
    << "for a in \"$@\"; do\n"
    << "  if [ \"$prev\" = -i ]; then n=$((n+1)); [ $n -eq 2 ] && cp \"${a#file:}\" '" << log
    << "/music.wav'; fi\n"
    << "  prev=$a\n"
    << "done\n";
  // The exit comes after the arguments are logged, so a test of a failing ffmpeg can still read
  // argv.
  if (status != 0) s << "exit " << status << "\n";
  s << "cat > '" << log << "/stdin'\n";
  capturetest::WriteFile(bin + "/ffmpeg", s.str());
  ::chmod((bin + "/ffmpeg").c_str(), 0755);
}

// getline yields no extra empty line for the final newline, so back() of the result is the last
// argument.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Returns the argument after the nth occurrence of `option`, counting from 1. nth drops only on a
// match, because && stops earlier otherwise: with nth = 2 the first "-i" brings it to 1 and the
// second to 0. The loop ends one short of the end so that a value exists.
std::string ValueAfter(const std::vector<std::string>& argv, const std::string& option,
                       int nth = 1) {
  for (size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == option && --nth == 0) return argv[i + 1];
  return "(missing)";
}

TEST(CaptureCli, TheVideoGoesThroughTheFfmpegOnPath) {
  TempFolder dir;
  const std::string bin = dir / "bin";
  // The fake's folder comes first so that it wins over an installed ffmpeg; the system folders are
  // needed for the cat and cp in its script.
  const std::string path = bin + ":/usr/bin:/bin";
  const tools::capture::FrameRate fps{60, 1};
  // Seconds 1 to 1.25 at 60 frames a second are frames 60 to 74. At 44100 Hz each frame lasts 735
  // samples, so 15 frames make 11025.
  const size_t samples = size_t(tools::capture::FirstSampleOf(75, fps, 44100) -
                                tools::capture::FirstSampleOf(60, fps, 44100));

  // With a name that starts like an option, and encoder words that a shell
  // would have changed.
  ::mkdir((dir / "log1").c_str(), 0755);
  WriteFakeFfmpeg(bin, dir / "log1", 0);
  capturetest::ToolRun run = RunTool({"--from", "1", "--to", "1.25", "--video", "-clip.mp4",
                                      "--ffmpeg-args", "-c:v ffv1  'q r' $HOME *", "--data", kData},
                                     dir.Path(), {{"PATH", path}});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> argv = Lines(ReadFile(dir / "log1/argv"));
  // The check below reaches seven entries back from the end, so there have to be at least that
  // many.
  ASSERT_GT(argv.size(), 6u);
  EXPECT_EQ(argv.front(), bin + "/ffmpeg");
  // The "file:" prefix and the full path keep ffmpeg from taking a name with a leading dash for an
  // option.
  EXPECT_EQ(argv.back(), "file:" + dir.Path() + "/-clip.mp4");
  // The six words just before the output name are the encoder words, split at spaces and nothing
  // else: the double space gives no empty word, the quotes stay as characters, and $HOME and * are
  // not expanded.
  EXPECT_EQ(std::vector<std::string>(argv.end() - 7, argv.end() - 1),
            (std::vector<std::string>{"-c:v", "ffv1", "'q", "r'", "$HOME", "*"}));
  EXPECT_EQ(ValueAfter(argv, "-framerate"), "60/1");
  EXPECT_EQ(ValueAfter(argv, "-i"), "pipe:0");
  const std::string tempWav = ValueAfter(argv, "-i", 2);
  ASSERT_EQ(tempWav.rfind("file:", 0), 0u) << tempWav;
  // substr(5) drops "file:". The file is gone by now, but the fake copied it while it was still
  // there.
  EXPECT_FALSE(std::filesystem::exists(tempWav.substr(5))) << "the temporary music is removed";
  const std::string frames = ReadFile(dir / "log1/stdin");
  // 15 frames of 640 x 480 pixels at 4 bytes each, 18,432,000 bytes in all, with nothing before,
  // between or after them.
  EXPECT_EQ(frames.size(), size_t(15) * 640 * 480 * 4);
  const std::string music = ReadFile(dir / "log1/music.wav");
  // A 44-byte WAV header, then 4 bytes for each sample: 44,144 bytes here.
  EXPECT_EQ(music.size(), 44 + 4 * samples);

  // The same capture on one thread, also writing the music itself: the same
  // frames, the same music, which ffmpeg now reads from that file.
  ::mkdir((dir / "log2").c_str(), 0755);
  WriteFakeFfmpeg(bin, dir / "log2", 0);
  run = RunTool({"--from", "1", "--to", "1.25", "--video", "clip.mkv", "--wav", "clip.wav",
                 "--threads", "1", "--data", kData},
                dir.Path(), {{"PATH", path}});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> argv2 = Lines(ReadFile(dir / "log2/argv"));
  EXPECT_EQ(ValueAfter(argv2, "-i", 2), "file:" + dir.Path() + "/clip.wav");
  // No encoder words are given this time, so the tool's own choice for .mkv shows.
  EXPECT_NE(std::find(argv2.begin(), argv2.end(), "flac"), argv2.end())
      << "Matroska's default audio";
  // EXPECT_TRUE on a comparison, unlike EXPECT_EQ, does not print megabytes of raw bytes when the
  // two differ.
  EXPECT_TRUE(ReadFile(dir / "log2/stdin") == frames);
  EXPECT_TRUE(ReadFile(dir / "clip.wav") == music);
}

TEST(CaptureCli, WithoutFfmpegOrWhenItFailsTheVideoFailsClearly) {
  TempFolder dir;
  ::mkdir((dir / "empty").c_str(), 0755);
  capturetest::ToolRun run = RunTool({"--to", "1", "--video", "clip.mp4", "--data", kData},
                                     dir.Path(), {{"PATH", dir / "empty"}});
  // Status 2, as for a wrong argument: the missing program is found before the capture starts.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("--video needs the ffmpeg program, and there is none on PATH"),
            std::string::npos)
      << run.output;

  // An ffmpeg that exits at once: the capture stops, says so, and leaves no
  // temporary music behind.
  ::mkdir((dir / "log").c_str(), 0755);
  WriteFakeFfmpeg(dir / "bin", dir / "log", 3);
  // Two seconds are 120 frames, about 147 MB, far more than a pipe buffers. The tool therefore has
  // to notice that its reader is gone, and end with its own status 1 instead of dying from
  // SIGPIPE.
  run = RunTool({"--to", "2", "--video", "clip.mp4", "--data", kData}, dir.Path(),
                {{"PATH", dir / "bin" + ":/usr/bin:/bin"}});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("ffmpeg failed with exit status 3"), std::string::npos) << run.output;
  const std::string tempWav = ValueAfter(Lines(ReadFile(dir / "log/argv")), "-i", 2);
  ASSERT_EQ(tempWav.rfind("file:", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(tempWav.substr(5)));
}

TEST(CaptureCli, ARealFfmpegMakesALosslessVideoOfTheFramesAndTheMusic) {
  const char* path = std::getenv("PATH");
  // FindProgram gets a string even when PATH is unset, since a std::string must not be built from
  // null.
  const std::string ffmpeg = tools::capture::FindProgram("ffmpeg", path ? path : "");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  TempFolder dir;
  // ffv1 and flac are both lossless, which is what allows the byte-for-byte comparisons below. The
  // same run also writes the PNG frames and the WAV to compare with.
  capturetest::ToolRun run =
      RunTool({"--from", "1", "--to", "1.25", "--video", "clip.mkv", "--ffmpeg-args",
               "-c:v ffv1 -c:a flac", "--png", "frames", "--wav", "clip.wav", "--data", kData},
              dir.Path());
  ASSERT_EQ(run.status, 0) << run.output;
  // Decoded again, the video holds the captured frames and their music.
  const std::string decode = "'" + ffmpeg + "' -v error -i '" + dir.Path() + "/clip.mkv' ";
  ASSERT_EQ(
      std::system((decode + "-map 0:v -f rawvideo -pix_fmt rgba -y '" + dir.Path() + "/video.raw'")
                      .c_str()),
      0);
  ASSERT_EQ(std::system((decode + "-map 0:a -f s16le -y '" + dir.Path() + "/audio.raw'").c_str()),
            0);
  const std::string video = ReadFile(dir / "video.raw");
  ASSERT_EQ(video.size(), size_t(15) * 640 * 480 * 4);
  // --to is exclusive: 1.25 s would be frame 75, so the last frame is 74.
  for (int k = 60; k < 75; ++k) {
    const std::string png = ReadFile(dir / ("frames/" + tools::capture::FrameFileName(k)));
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels gives RGBA bytes however the PNG stores them, the layout ffmpeg was
    // told to decode to.
    unsigned char* pixels = stbi_load_from_memory(
        reinterpret_cast<const unsigned char*>(png.data()), int(png.size()), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr) << k;
    const size_t frameBytes = size_t(640) * 480 * 4;
    // Frame k starts (k - 60) whole frames into the raw video; frame 62, for example, at byte
    // 2,457,600.
    EXPECT_EQ(video.compare(size_t(k - 60) * frameBytes, frameBytes,
                            reinterpret_cast<const char*>(pixels), frameBytes),
              0)
        << "frame " << k;
    stbi_image_free(pixels);
  }
  // The decoded audio is bare samples, so the WAV's 44-byte header is skipped. Equality also
  // demands the same length: no samples padded or cut.
  EXPECT_TRUE(ReadFile(dir / "audio.raw") == ReadFile(dir / "clip.wav").substr(44));

  // Today's frames are black: a coloured frame through the same pipe shows
  // that the channels arrive in their places.
  const std::vector<uint8_t> header = tools::capture::WavHeader(44100, 735);
  // 735 samples of 4 zero bytes, which is 1/60 s of silence at 44100 Hz.
  capturetest::WriteFile(dir / "silence.wav",
                         std::string(header.begin(), header.end()) + std::string(735 * 4, '\0'));
  tools::capture::FfmpegJob job;
  job.program = ffmpeg;
  job.audioPath = dir / "silence.wav";
  job.outputPath = dir / "colour.mkv";
  job.encoderArgs = {"-c:v", "ffv1", "-c:a", "flac"};
  std::vector<uint32_t> frame(640 * 480);
  // The shift binds tighter than the |, so the top 24 bits of the 32-bit product become the colour
  // under a full alpha. For i = 1 the product is 0x9E3779B1 and the pixel 0xFF9E3779: red, green
  // and blue differ, so exchanged channels would show.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
  tools::capture::FfmpegProcess process;
  std::string error;
  ASSERT_TRUE(process.Start(job, &error)) << error;
  ASSERT_TRUE(process.WriteFrame(frame, &error)) << error;
  // Finish has to come before the decoding below, which needs a completed file.
  ASSERT_TRUE(process.Finish(&error)) << error;
  ASSERT_EQ(std::system(("'" + ffmpeg + "' -v error -i '" + job.outputPath +
                         "' -f rawvideo -pix_fmt rgba -y '" + dir.Path() + "/colour.raw'")
                            .c_str()),
            0);
  const std::string colour = ReadFile(dir / "colour.raw");
  ASSERT_EQ(colour.size(), frame.size() * 4);
  // Pixel 0 is black and would hide a channel swap, so later pixels are sampled too, the last one
  // included.
  for (size_t i : {size_t(0), size_t(1), size_t(1000), frame.size() - 1}) {
    const uint32_t p = frame[i];
    // Pixels are 0xAARRGGBB values, while the decoded bytes run red, green, blue, alpha.
    EXPECT_EQ(uint8_t(colour[4 * i]), uint8_t(p >> 16)) << i;
    EXPECT_EQ(uint8_t(colour[4 * i + 1]), uint8_t(p >> 8)) << i;
    EXPECT_EQ(uint8_t(colour[4 * i + 2]), uint8_t(p)) << i;
  }
}

// Runs the tool on a pseudo-terminal and returns what it wrote there.
std::string RunOnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  // forkpty returns 0 in the child, whose standard input, output and error are then the new
  // terminal; the parent reads them through `master`.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // process.
    if (::chdir(ZORVI_BINARY_DIR) != 0) ::_exit(126);
    capturetest::ExecTool(args);
  }
  std::string out;
  char buf[4096];
  // Reading goes on until the child closes the terminal, which Linux reports on this side as an
  // error rather than as 0, so both end the loop. Waiting for the child first could hang, with the
  // child blocked on a full terminal buffer.
  ssize_t n;
  while ((n = ::read(master, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  ::close(master);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out;
  return out;
}

TEST(CaptureCli, ProgressShowsOnATerminalOnly) {
  // Half a second at the default 60 frames a second is 30 frames.
  const std::string shown = RunOnTerminal({"--to", "0.5", "--null"});
  EXPECT_NE(shown.find("30/30 frames"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" fps"), std::string::npos) << shown;
  EXPECT_NE(shown.find("left"), std::string::npos) << shown;
  EXPECT_EQ(RunOnTerminal({"--to", "0.5", "--null", "--quiet"}).find("frames"), std::string::npos);
  // RunTool gives the tool no terminal, so the same command has to succeed without a progress
  // line.
  const capturetest::ToolRun piped = RunTool({"--to", "0.5", "--null"}, ZORVI_BINARY_DIR);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output.find("frames"), std::string::npos) << piped.output;
}

}  // namespace

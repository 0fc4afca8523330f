// The command line: what parses into what, what is refused and how the
// refusal reads; ffmpeg's argument vector and how ffmpeg is found.
#include "tools/capture/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/capture/capture_test_util.h"
#include "tools/capture/ffmpeg.h"

namespace {

using capturetest::TempFolder;
using tools::capture::Options;

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed parse the caller still gets the options and its own checks run on.
Options Parse(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  EXPECT_TRUE(tools::capture::ParseOptions(args, &o, &error)) << error;
  return o;
}

TEST(CaptureOptions, CommandsParseIntoTheirCapture) {
  Options o =
      Parse({"--at", "94.5", "--png", "f.png", "--trace", "f.trace", "--fps", "60000/1001"});
  // Must stop the test here, since the next line dereferences the optional.
  ASSERT_TRUE(o.at.has_value());
  EXPECT_EQ(tools::capture::Compare(*o.at, {189, 2}), 0);
  EXPECT_EQ(o.png, "f.png");
  EXPECT_EQ(o.trace, "f.trace");
  EXPECT_EQ(o.fps.num, 60000);
  EXPECT_EQ(o.fps.den, 1001);

  // Parse starts from a new Options each time, so nothing carries over from the command above and
  // the values below are the defaults, 0 to 261.5 s at 60 fps among them.
  o = Parse({"--null"});
  EXPECT_TRUE(o.null);
  EXPECT_EQ(tools::capture::Compare(o.from, {0, 1}), 0);
  EXPECT_EQ(tools::capture::Compare(o.to, {523, 2}), 0);
  EXPECT_EQ(o.fps.num, 60);
  EXPECT_EQ(o.device, "soft");
  EXPECT_EQ(o.threads, 0);

  // Mixes the two ways to give a value, `--from=10` and `--to 20.25`. A value may start with a
  // dash: `-clip.MKV` and `-c:v ffv1` belong to the option before them and are not read as
  // options.
  o = Parse({"--from=10",     "--to",      "20.25", "--video",   "-clip.MKV",
             "--ffmpeg-args", "-c:v ffv1", "--wav", "a.wav",     "--sheet",
             "s.png",         "--every",   "0.5",   "--threads", "3",
             "--quiet",       "--data",    "/d",    "--device",  "gl"});
  EXPECT_EQ(tools::capture::Compare(o.from, {10, 1}), 0);
  EXPECT_EQ(tools::capture::Compare(o.to, {81, 4}), 0);
  EXPECT_EQ(o.video, "-clip.MKV");
  // The upper-case ending counts too, so the extension is matched without regard to case.
  EXPECT_TRUE(o.VideoIsMatroska());
  EXPECT_EQ(o.ffmpegArgs, (std::vector<std::string>{"-c:v", "ffv1"}));
  EXPECT_EQ(tools::capture::Compare(o.every, {1, 2}), 0);
  EXPECT_EQ(o.threads, 3);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.data, "/d");
  EXPECT_EQ(o.device, "gl");

  // Help parses alone, although an otherwise empty command is refused as having nothing to
  // capture.
  EXPECT_TRUE(Parse({"--help"}).help);
}

// Each command must be refused with a message containing the given text. The run's end is
// exclusive for a moment or a start but allowed as `--to`: `--at 261.5` and `--from 261.5` fail,
// while 261.5 is the default end. A range can also be well ordered yet empty: 1.001 to 1.002 s at
// 60 fps is 60.06 to 60.12 frames, with no whole frame between.
TEST(CaptureOptions, BadCommandsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    // Part of the expected message, so a case can pin just the words that matter to it.
    const char* says;
  } cases[] = {
      {{"--at", "300", "--png", "f.png"}, "--at 300: outside the run (0 to 261.5 s)"},
      {{"--at", "261.5", "--png", "f.png"}, "--at 261.5: outside the run"},
      {{"--at", "-1", "--png", "f.png"}, "--at: \"-1\" is not a time in seconds"},
      {{"--at", "1e2", "--png", "f.png"}, "is not a time"},
      {{"--to", "262", "--null"}, "--to 262: outside the run"},
      {{"--from", "261.5", "--null"}, "--from 261.5: outside the run"},
      {{"--from", "20", "--to", "10", "--null"}, "--from 20 is not before --to 10"},
      {{"--from", "1.001", "--to", "1.002", "--null"},
       "no frame lies in 1.001 to 1.002 s at 60 frames"},
      {{"--at", "1", "--from", "0", "--png", "f.png"}, "cannot be combined with --from or --to"},
      {{"--fps", "0", "--null"}, "--fps: \"0\": a frame rate needs both terms above 0"},
      {{"--fps", "60/0", "--null"}, "--fps: \"60/0\""},
      {{"--fps", "29.97", "--null"}, "not a frame rate"},
      {{"--fps", "5000", "--null"}, "more than 1000 frames per second"},
      {{"--threads", "-1", "--null"}, "--threads: \"-1\" is not a thread count"},
      {{"--threads", "300", "--null"}, "is not a thread count"},
      {{"--device", "vulkan", "--null"}, "--device: \"vulkan\" is not a device (soft, gl, auto)"},
      {{"--every", "0", "--sheet", "s.png"}, "--every must be more than 0"},
      {{"--trace", "t.trace"}, "--trace records one frame: it needs --at"},
      {{"--at", "1", "--sheet", "s.png"}, "--sheet shows a range"},
      {{"--video", "clip.avi"}, "--video \"clip.avi\": the name must end in .mp4 or .mkv"},
      {{"--ffmpeg-args", "-c:v ffv1", "--null"}, "--ffmpeg-args needs --video"},
      {{"--null", "--wav", "a.wav"}, "--null writes nothing"},
      {{}, "nothing to capture"},
      {{"--at", "1"}, "nothing to capture"},
      {{"--png"}, "--png needs a value"},
      {{"--png="}, "--png needs a file name"},
      {{"--quiet=yes", "--null"}, "--quiet takes no value"},
      {{"--bogus", "--null"}, "unknown option --bogus (see --help)"},
      {{"clip.mp4"}, "unexpected argument \"clip.mp4\""},
      {{"--device", "gl", "--size", "1920", "--null"}, "--size: \"1920\" is not a size in pixels"},
      {{"--device", "gl", "--size", "1920x-1", "--null"}, "is not a size in pixels"},
      {{"--device", "gl", "--size", "0x1080", "--null"}, "--size 0x1080: a side of 0 pixels"},
      {{"--device", "gl", "--size", "9000x1080", "--null"}, "at most 8192 pixels a side"},
      {{"--size", "1920x1080", "--null"}, "--size 1920x1080 needs --device gl"},
      {{"--device", "auto", "--size", "1920x1080", "--null"}, "needs --device gl"},
      {{"--device", "gl", "--size", "1921x1080", "--video", "v.mp4"},
       "--size 1921x1080: the video's pixel format, yuv420p, needs an even width and height"},
      {{"--device", "gl", "--size", "1280x721", "--video", "v.mkv", "--ffmpeg-args",
        "-c:v libx264 -pix_fmt yuv420p"},
       "needs an even width and height"},
      {{"--device", "gl", "--aspect", "keep", "--null"}, "--aspect needs --size"},
      {{"--device", "gl", "--size", "1920x1080", "--aspect", "wide", "--null"},
       "--aspect: \"wide\" is not fill or keep"},
  };
  for (const Case& c : cases) {
    // Rebuilds the command line so that a failure shows which case it was.
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    Options o;
    std::string error;
    EXPECT_FALSE(tools::capture::ParseOptions(c.args, &o, &error)) << joined;
    EXPECT_NE(error.find(c.says), std::string::npos) << joined << "\n  said: " << error;
  }
}

// Where the picture lies in a frame of --size: the whole frame, or the
// largest 4:3 rectangle (rounded to whole pixels) centred in it.
TEST(CaptureOptions, TheSizeAndAspectPlaceThePicture) {
  // With `keep`, the side that runs out first sets the scale and the spare pixels are halved.
  // 1281x721 is limited by its height: 721 * 4 / 3 = 961.33, so 961 wide, with (1281 - 961) / 2 =
  // 160 columns to the left. 1280x1024 is limited by its width: 960 high, with 32 rows above.
  // Without `--size` the area is the whole 640x480 frame.
  struct Case {
    std::vector<std::string> args;
    tools::capture::PictureArea area;
  } cases[] = {
      {{"--null"}, {0, 0, 640, 480}},
      {{"--device", "gl", "--size", "1920x1080", "--null"}, {0, 0, 1920, 1080}},
      {{"--device", "gl", "--size", "1920x1080", "--aspect", "keep", "--null"}, {240, 0, 1440, 1080}},
      {{"--device", "gl", "--size", "3840x2160", "--aspect=keep", "--null"}, {480, 0, 2880, 2160}},
      {{"--device", "gl", "--size", "1281x721", "--aspect", "keep", "--png", "p"}, {160, 0, 961, 721}},
      {{"--device", "gl", "--size", "1280x1024", "--aspect", "keep", "--null"}, {0, 32, 1280, 960}},
      {{"--device", "gl", "--size", "1000x1000", "--aspect", "keep", "--null"}, {0, 125, 1000, 750}},
      {{"--device", "gl", "--size", "800x600", "--aspect", "keep", "--null"}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    tools::capture::Options o;
    std::string error;
    ASSERT_TRUE(tools::capture::ParseOptions(c.args, &o, &error)) << error;
    const tools::capture::PictureArea a = tools::capture::PictureAreaOf(o);
    // Compared as lists so that a failure prints all four numbers. The label is the fourth
    // argument, which is the size wherever one is given, or `--null` in the case that has only
    // that.
    EXPECT_EQ(std::vector<unsigned>({a.x, a.y, a.width, a.height}),
              std::vector<unsigned>({c.area.x, c.area.y, c.area.width, c.area.height}))
        << c.args[c.args.size() > 3 ? 3 : 0];
  }
}

TEST(CaptureOptions, FfmpegArgsAreSplitAtSpacesOnly) {
  // Tabs separate words as well, and runs of blanks, leading and trailing ones included, give no
  // empty words.
  EXPECT_EQ(tools::capture::SplitWords("  -c:v\tlibx264rgb  -crf 0 "),
            (std::vector<std::string>{"-c:v", "libx264rgb", "-crf", "0"}));
  // Quotes, variables, globs, escapes and separators stay as they are.
  EXPECT_EQ(tools::capture::SplitWords("-metadata \"title=a b\" $HOME * \\n ; `x` 'y'"),
            (std::vector<std::string>{"-metadata", "\"title=a", "b\"", "$HOME", "*", "\\n", ";",
                                      "`x`", "'y'"}));
  // Blanks alone give an empty list, not a list holding one empty word.
  EXPECT_TRUE(tools::capture::SplitWords("   ").empty());
}

// Files are passed with a `file:` prefix, so ffmpeg cannot take a path for an option or for
// another protocol.
TEST(CaptureFfmpeg, TheArgumentVectorNamesFilesSoNoneIsAnOption) {
  tools::capture::FfmpegJob job;
  job.program = "/opt/bin/ffmpeg";
  job.fps = {60000, 1001};
  job.audioPath = "/tmp/zorvi-capture-abc.wav";
  job.outputPath = "/work/-y.mp4";
  // The `-i -` pair is there on purpose: encoder settings must pass through unchanged, and the
  // search for inputs below must not count it as one.
  job.encoderArgs = {"-c:v", "ffv1", "-i", "-"};
  const std::vector<std::string> argv = tools::capture::FfmpegArgv(job);
  // Guards front() and back(), which are undefined on an empty vector.
  ASSERT_GE(argv.size(), 2u);
  EXPECT_EQ(argv.front(), "/opt/bin/ffmpeg");
  EXPECT_EQ(argv.back(), "file:/work/-y.mp4");
  // Returns the word after the first occurrence of the option, so `-i` finds the frame pipe and
  // not the later inputs. The loop stops one short of the end to keep i + 1 in range.
  auto after = [&](const std::string& option) {
    for (size_t i = 0; i + 1 < argv.size(); ++i)
      if (argv[i] == option) return argv[i + 1];
    return std::string("(missing)");
  };
  EXPECT_EQ(after("-f"), "rawvideo");
  EXPECT_EQ(after("-pixel_format"), "bgr0");
  EXPECT_EQ(after("-video_size"), "640x480");
  // The rate stays a fraction; a rounded 59.94 would drift away from the music.
  EXPECT_EQ(after("-framerate"), "60000/1001");
  EXPECT_EQ(after("-i"), "pipe:0");
  // The music is the second input; the encoder settings come after the
  // inputs, just before the output.
  std::vector<std::string> inputs;
  // Leaves out the last five words, the four encoder settings and the output, so only the real
  // inputs are collected.
  for (size_t i = 0; i + 1 < argv.size() - 5; ++i)
    if (argv[i] == "-i") inputs.push_back(argv[i + 1]);
  EXPECT_EQ(inputs, (std::vector<std::string>{"pipe:0", "file:/tmp/zorvi-capture-abc.wav"}));
  EXPECT_EQ(std::vector<std::string>(argv.end() - 5, argv.end() - 1), job.encoderArgs);
  // `-y` overwrites without asking and `-nostdin` turns off ffmpeg's keyboard control, which
  // matters because standard input carries the frames.
  for (const char* needed : {"-y", "-nostdin"})
    EXPECT_NE(std::find(argv.begin(), argv.end(), needed), argv.end()) << needed;

  // Defaults: something every player takes; FLAC in Matroska.
  const auto mp4 = tools::capture::DefaultEncoderArgs(false),
             mkv = tools::capture::DefaultEncoderArgs(true);
  // Looks only for the telling word in each list, so other defaults can change without touching
  // this test.
  EXPECT_NE(std::find(mp4.begin(), mp4.end(), "yuv420p"), mp4.end());
  EXPECT_NE(std::find(mkv.begin(), mkv.end(), "flac"), mkv.end());
}

// Four folders hold an `ffmpeg`, each testing one rule: in `a` it is a directory, in `b` a file
// without execute permission, in `c` the first that qualifies, and in `d` another that qualifies
// but comes too late.
TEST(CaptureFfmpeg, TheProgramIsTheFirstExecutableFileOnThePath) {
  TempFolder dir;
  for (const char* sub : {"a", "b", "c", "d"}) ::mkdir((dir / sub).c_str(), 0755);
  ::mkdir((dir / "a/ffmpeg").c_str(), 0755);                // a folder
  capturetest::WriteFile(dir / "b/ffmpeg", "#!/bin/sh\n");  // not executable
  ::chmod((dir / "b/ffmpeg").c_str(), 0644);
  capturetest::WriteFile(dir / "c/ffmpeg", "#!/bin/sh\n");
  ::chmod((dir / "c/ffmpeg").c_str(), 0755);
  capturetest::WriteFile(dir / "d/ffmpeg", "#!/bin/sh\n");
  ::chmod((dir / "d/ffmpeg").c_str(), 0755);
  // The doubled colons make empty entries at the start and in the middle, which must not end the
  // search before `c` is reached.
  const std::string path =
      "::" + (dir / "a") + ":" + (dir / "b") + "::" + (dir / "c") + ":" + (dir / "d");
  EXPECT_EQ(tools::capture::FindProgram("ffmpeg", path), dir / "c/ffmpeg");
  // Neither `a` nor `b` has a usable program, and the answer is then an empty string, as it is for
  // an empty path.
  EXPECT_EQ(tools::capture::FindProgram("ffmpeg", dir / "a" + ":" + (dir / "b")), "");
  EXPECT_EQ(tools::capture::FindProgram("ffmpeg", ""), "");
}

}  // namespace

// The capture run in-process on the build's data: the same bytes on every
// run and thread count, --at against ranges, the state carried from frame to
// frame, standalone traces, the music cut to its frames, the contact sheet.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/mesh_table.h"
#include "platform/d3d8/device.h"
#include "tests/capture/capture_test_util.h"
#include "tools/capture/capture.h"
#include "tools/capture/contact_sheet.h"
#include "tools/capture/frame_tap.h"
#include "tools/capture/frame_time.h"
#include "tools/capture/music_render.h"
#include "tools/common/png.h"
#include "tools/replay/replay.h"
#include "platform/d3d8/backends.h"

namespace {

using capturetest::Capture;
using capturetest::ReadFile;
using capturetest::ReadFolder;
using capturetest::TempFolder;

TEST(CaptureRun, TheSameCommandWritesTheSameBytesAtAnyThreadCount) {
  TempFolder dir;
  std::map<std::string, std::string> first;
  std::string firstWav, firstSheet;
  // The first pass is the reference. "0" comes again at the end, so the identical command is
  // compared with itself as well as with other thread counts.
  for (const char* threads : {"0", "1", "3", "0"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    const std::string run = dir / (std::string("run") + threads);
    // The second "0" uses the folder of the first, whose files must not be mistaken for new ones.
    std::filesystem::remove_all(run);
    ASSERT_TRUE(std::filesystem::create_directory(run));
    Capture({"--from", "2", "--to", "2.25", "--png", run + "/frames", "--wav", run + "/a.wav",
             "--sheet", run + "/sheet.png", "--every", "0.05", "--threads", threads});
    const auto frames = ReadFolder(run + "/frames");
    ASSERT_EQ(frames.size(), 15u);
    // The map is sorted by name and the numbers are zero-padded, so its first and last entries are
    // the first and last frames: 2 s x 60 = 120, and 2.25 s x 60 = 135 is excluded.
    EXPECT_EQ(frames.begin()->first, "frame_000120.png");
    EXPECT_EQ(frames.rbegin()->first, "frame_000134.png");
    if (first.empty()) {
      first = frames;
      firstWav = ReadFile(run + "/a.wav");
      firstSheet = ReadFile(run + "/sheet.png");
      continue;
    }
    EXPECT_TRUE(frames == first);
    EXPECT_EQ(ReadFile(run + "/a.wav"), firstWav);
    EXPECT_EQ(ReadFile(run + "/sheet.png"), firstSheet);
  }
}

TEST(CaptureRun, AtIsTheFrameThatTheRangeHoldsThen) {
  TempFolder dir;
  // The wanted frame is the one on show at that time, so fractions round down: 2.1 s x 60 is
  // exactly 126, while 2.1 s x 60000/1001 is about 125.87 and gives 125.
  struct Case {
    const char* fps;
    const char* at;
    int64_t frame;
  } cases[] = {{"60", "2.1", 126}, {"60000/1001", "2.1", 125}, {"7", "2", 14}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at) + " s at " + c.fps);
    const std::string range = dir / ("range" + std::to_string(run++));
    const std::string png = range + ".png";
    Capture({"--fps", c.fps, "--from", "2", "--to", "2.2", "--png", range});
    Capture({"--fps", c.fps, "--at", c.at, "--png", png});
    const std::string fromRange = ReadFile(range + "/" + tools::capture::FrameFileName(c.frame));
    // Two empty strings would also compare equal, so the range's file has to have content first.
    ASSERT_FALSE(fromRange.empty());
    EXPECT_EQ(ReadFile(png), fromRange);
  }
}

// What a frame leaves behind for the next: the device state, as the lines a
// trace would start the next frame with, and the texture coordinates of
// both torus copies.
std::string CarriedState(IDirect3DDevice8* device) {
  // State() belongs to the project's own device class, not to the IDirect3DDevice8 interface.
  auto* d = dynamic_cast<platform::d3d8::Device*>(device);
  std::ostringstream out;
  if (!d) return "not a device of ours";
  platform::d3d8::BackendConfig config;
  // The recorder turns the state into text in `out`, so a snapshot outlives the frame it was taken
  // after and two can be compared with ==.
  auto recorder = platform::d3d8::CreateRecordingBackend(out, nullptr, config,
                                                         platform::d3d8::TraceTextures::ByFile);
  tools::capture::WriteDeviceState(*recorder, d->State(), config);
  // meshTable is global and drawing changes its texture coordinates, so they are carried from
  // frame to frame like the device state.
  for (const Mesh& mesh : meshTable.meshes)
    for (uint32_t p = 0; p < mesh.partCount; ++p)
      for (uint32_t v = 0; v < mesh.parts[p].vertexCount; ++v) {
        const MeshVertex& x = mesh.parts[p].vertices[v];
        // Raw bytes, not printed numbers: the comparison is exact to the last bit.
        out.write(reinterpret_cast<const char*>(&x.u), sizeof x.u);
        out.write(reinterpret_cast<const char*>(&x.v), sizeof x.v);
      }
  return out.str();
}

TEST(CaptureRun, AFrameAfterFromCarriesTheStateOfARunFromTheStart) {
  // One frame a second, from 150 s: the torus over the water, drawn with
  // state that earlier frames left on the device and in the mesh copies.
  TempFolder dir;
  struct Seen {
    int64_t frame, ms;
    bool written;
  };
  std::vector<Seen> seen;
  std::map<int64_t, std::string> lateState, earlyState;
  // Frames 0 to 151 all run, 152 in total, though just 150 and 151 are written.
  Capture({"--fps", "1", "--from", "150", "--to", "152", "--png", dir / "late"}, nullptr,
          [&](const tools::capture::FrameEvent& e) {
            seen.push_back({e.frame, e.milliseconds, e.written});
            EXPECT_EQ(e.framesTotal, 152);
            // Snapshots start at 149, the last frame before the range. They are taken inside the
            // callback because the next frame changes the same device and meshes.
            if (e.frame >= 149) lateState[e.frame] = CarriedState(e.device);
          });
  // Every frame from the first one ran, in order, at its own reading; only
  // those of the range were written.
  ASSERT_EQ(seen.size(), 152u);
  for (size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].frame, int64_t(k));
    // At one frame a second, frame k is drawn at k * 1000 ms.
    EXPECT_EQ(seen[k].ms, int64_t(k) * 1000);
    EXPECT_EQ(seen[k].written, k >= 150) << k;
  }
  // Here frame 149 is written too, while the first run only passed through it; writing a frame
  // must not change what it leaves behind.
  Capture({"--fps", "1", "--from", "149", "--to", "152", "--png", dir / "early"}, nullptr,
          [&](const tools::capture::FrameEvent& e) {
            if (e.frame >= 149) earlyState[e.frame] = CarriedState(e.device);
          });
  ASSERT_EQ(lateState.size(), 3u);
  EXPECT_TRUE(lateState == earlyState);
  // Without this, a snapshot that never changes, such as the fixed text for a foreign device,
  // would pass the equality above.
  if (lateState[149] == lateState[150])
    ADD_FAILURE() << "the state left behind moves with the frame";
  for (int64_t k : {150, 151})
    EXPECT_EQ(ReadFile(dir / ("late/" + tools::capture::FrameFileName(k))),
              ReadFile(dir / ("early/" + tools::capture::FrameFileName(k))))
        << k;
}

TEST(CaptureRun, ATraceReplaysAloneToTheSamePicture) {
  TempFolder dir;
  Capture({"--at", "2.1", "--trace", dir / "f.trace", "--png", dir / "f.png"});
  const std::string trace = ReadFile(dir / "f.trace");
  // One frame, after the state it starts from; every texture it binds is
  // defined in it with its texels.
  std::istringstream lines(trace);
  int clears = 0, presents = 0;
  std::set<std::string> defined;
  bool stateFirst = false;
  for (std::string line; std::getline(lines, line);) {
    // Counts only before the first Clear, since render states also occur within a frame.
    if (line.rfind("SetRenderState", 0) == 0 && clears == 0) stateFirst = true;
    if (line.rfind("Clear", 0) == 0) ++clears;
    if (line == "Present") ++presents;
    // The texture's name is the first word after the verb in "Texture" lines and the second in
    // "SetTexture" lines, where the first is the stage.
    std::istringstream words(line);
    std::string verb, a, b;
    words >> verb >> a >> b;
    if (verb == "Texture") {
      defined.insert(a);
      // A reference to a file would tie the trace to the data folder.
      EXPECT_EQ(line.find(" file "), std::string::npos) << line;
    }
    if (verb == "SetTexture" && b != "null") {
      // The set grows as the lines are read, so a texture defined only after its first use fails
      // here.
      EXPECT_TRUE(defined.count(b)) << line;
    }
  }
  EXPECT_TRUE(stateFirst) << "the set-up's render states come before the frame";
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(presents, 1);

  // On the reference device, to the byte (tests/gl compares the gl device's
  // pictures of the program with these).
  {
    platform::d3d8::DeviceOptions options;
    // Any thread count would do, as the picture does not depend on it.
    options.threads = 2;
    IDirect3DDevice8* d = nullptr;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &d), D3D_OK);
    std::istringstream in(trace);
    std::string error;
    EXPECT_TRUE(tools::replay::Replay(in, d, tools::replay::ReplayOptions{}, &error)) << error;
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    // The pixels are copied into the vector, so the device can be released before they are
    // encoded.
    ASSERT_TRUE(platform::d3d8::ReadBackBuffer(d, pixels, w, h));
    d->Release();
    const std::vector<uint8_t> png = tools::common::EncodePng(pixels, w, h);
    EXPECT_EQ(std::string(png.begin(), png.end()), ReadFile(dir / "f.png"));
  }
}

TEST(CaptureRun, TheMusicIsExactlyTheSamplesOfTheFrames) {
  TempFolder dir;
  // At this rate a frame lasts 735.735 samples, so most frames start between two samples and a
  // wrong rounding would shift or resize the cut.
  const tools::capture::FrameRate fps{60000, 1001};
  Capture({"--fps", "60000/1001", "--from", "10", "--to", "12.5", "--wav", dir / "part.wav"});
  Capture({"--fps", "60000/1001", "--to", "12.5", "--wav", dir / "whole.wav"});
  // Times are fractions: {10, 1} is 10 s and {25, 2} is 12.5 s. At 10 s the rate gives 599.4
  // frames, so the range does not begin exactly on a frame.
  const int64_t begin =
      tools::capture::FirstSampleOf(tools::capture::FirstFrameFrom({10, 1}, fps), fps, 44100);
  const int64_t end =
      tools::capture::FirstSampleOf(tools::capture::FirstFrameFrom({25, 2}, fps), fps, 44100);
  const std::string part = ReadFile(dir / "part.wav"), whole = ReadFile(dir / "whole.wav");
  ASSERT_EQ(part.size(), 44 + 4 * size_t(end - begin));
  // The whole run starts at sample 0, so its length is simply `end`.
  ASSERT_EQ(whole.size(), 44 + 4 * size_t(end));
  const std::vector<uint8_t> header = tools::capture::WavHeader(44100, uint64_t(end - begin));
  EXPECT_EQ(part.substr(0, 44), std::string(header.begin(), header.end()));
  // The part is the whole's samples from its first frame on, byte for byte.
  EXPECT_TRUE(part.compare(44, std::string::npos, whole, 44 + 4 * size_t(begin)) == 0);
  // Two silent files would match as well; the search starts at 44 to pass over the header.
  EXPECT_NE(part.find_first_not_of('\0', 44), std::string::npos) << "the music plays at 10 s";
}

TEST(CaptureRun, TheContactSheetShowsEachStepUnderItsTime) {
  // Two cells of made-up frames: each thumbnail pixel is the rounded mean of
  // its 4x4 block, the caption is drawn under it, the ground is dark grey.
  std::vector<uint32_t> frame(640 * 480);
  // Red is the column divided by 3, at most 639 / 3 = 213, and blue is the row modulo 256. Green
  // and alpha stay 0, so a plain shift by 16 yields red further down.
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = uint32_t(i % 640 / 3) << 16 | uint32_t(i / 640 % 256);
  std::vector<uint32_t> white(640 * 480, 0xFFFFFFFF);
  tools::capture::ContactSheet sheet(2, 640, 480);
  sheet.Place(0, frame, tools::capture::CaptionForMilliseconds(94500));
  sheet.Place(1, white, tools::capture::CaptionForMilliseconds(100));
  EXPECT_EQ(tools::capture::CaptionForMilliseconds(94500), "94.500 s");
  EXPECT_EQ(tools::capture::CaptionForMilliseconds(100), "0.100 s");
  const std::string font = tools::capture::FindFont(tools::capture::kSheetFontPaths,
                                                    tools::capture::kSheetFontPathCount);
  ASSERT_FALSE(font.empty()) << "fonts-dejavu-core is in scripts/packages.txt";
  std::string error;
  const std::vector<uint8_t> png = sheet.Encode(font, &error);
  ASSERT_FALSE(png.empty()) << error;
  // Encoding leaves the sheet unchanged, so a second call gives the same bytes.
  EXPECT_EQ(sheet.Encode(font, &error), png);
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 3);
  ASSERT_NE(data, nullptr);
  // A margin of 8, then 168 for each cell: a thumbnail 160 wide and a gap of 8.
  EXPECT_EQ(w, 8 + 2 * 168);
  // Margin, thumbnail of 480 / 4 = 120 rows, caption strip of 22, margin.
  EXPECT_EQ(h, 8 + 120 + 22 + 8);
  // Packs a pixel as 0xRRGGBB, the layout of `frame`, so results compare directly.
  auto at = [&](int x, int y) {
    const unsigned char* p = data + 3 * (y * w + x);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  for (int ty : {0, 37, 119})
    for (int tx : {0, 50, 159}) {
      // Adding 8 before dividing the sum of 16 pixels by 16 rounds to nearest. For the top left
      // block the reds sum to 4 and give 0; the blues sum to 24, a mean of 1.5, and give 2.
      uint32_t r = 0, b = 0;
      for (int y = 4 * ty; y < 4 * ty + 4; ++y)
        for (int x = 4 * tx; x < 4 * tx + 4; ++x)
          r += frame[y * 640 + x] >> 16, b += frame[y * 640 + x] & 0xFF;
      EXPECT_EQ(at(8 + tx, 8 + ty), ((r + 8) / 16) << 16 | ((b + 8) / 16)) << tx << "," << ty;
      EXPECT_EQ(at(8 + 168 + tx, 8 + ty), 0xFFFFFFu);
    }
  EXPECT_EQ(at(3, 3), 0x202020u);
  // x = 172 lies in the gap between the two cells, which run from 8 to 167 and from 176 to 335.
  EXPECT_EQ(at(8 + 160 + 4, 60), 0x202020u);
  for (int cell : {0, 1}) {
    int bright = 0;
    // The strip under each thumbnail, rows 128 to 149. The ground's blue of 0x20 is far below the
    // threshold, so only the caption's strokes count.
    for (int y = 8 + 120; y < 8 + 120 + 22; ++y)
      for (int x = 8 + cell * 168; x < 8 + cell * 168 + 160; ++x)
        bright += (at(x, y) & 0xFF) > 0xC0;
    EXPECT_GT(bright, 20) << "caption of cell " << cell;
  }
  stbi_image_free(data);

  const char* nowhere[] = {"/nonexistent/DejaVuSans.ttf"};
  EXPECT_EQ(tools::capture::FindFont(nowhere, 1), "");
  EXPECT_TRUE(sheet.Encode("/nonexistent/DejaVuSans.ttf", &error).empty());
  EXPECT_NE(error.find("cannot load the font"), std::string::npos);
}

TEST(CaptureRun, TheContactSheetOfARangeHasACellPerStep) {
  TempFolder dir;
  Capture({"--from", "1", "--to", "3", "--every", "0.5", "--sheet", dir / "s.png"});
  const std::string png = ReadFile(dir / "s.png");
  int w = 0, h = 0, n = 0;
  // Reads just the image header, as the size alone tells how many cells there are.
  ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                    int(png.size()), &w, &h, &n));
  EXPECT_EQ(w, 8 + 4 * 168);  // 1, 1.5, 2 and 2.5 s in one row
  // One row of cells: 120 of thumbnail, 22 of caption and 8 of gap make the 150.
  EXPECT_EQ(h, 8 + 150);
}

}  // namespace

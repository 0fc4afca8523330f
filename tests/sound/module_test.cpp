// The composed module and the loader's structure check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/clock.h"
#include "platform/sound/sound.h"
#include "tests/sound/sound_test_util.h"
#include "tools/datagen/music.h"

namespace {

using soundtest::ReadFile;
using soundtest::Rms;
using soundtest::WriteFile;

// Built by literal concatenation, so ZORVI_DATA_DIR has to be a string literal. The tests only
// read this file; damaged copies are written elsewhere through WriteFile.
const char* const kModulePath = ZORVI_DATA_DIR "/zorvi.xm";

uint16_t U16(const std::vector<uint8_t>& d, size_t off) { return uint16_t(d[off] | (d[off + 1] << 8)); }
// Little-endian, like U16, and without a bounds check: off + 3 must lie inside d. Each byte is
// widened before its shift, so a high top byte never lands in a signed int's sign bit.
uint32_t U32(const std::vector<uint8_t>& d, size_t off) {
  return uint32_t(d[off]) | (uint32_t(d[off + 1]) << 8) | (uint32_t(d[off + 2]) << 16) |
         (uint32_t(d[off + 3]) << 24);
}

// The whole song rendered once, at 44100 Hz, for the listening checks.
class ComposedSong : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::sound::Shutdown();
    FMUSIC_MODULE* module = FMUSIC_LoadSong(kModulePath);
    ASSERT_NE(module, nullptr);
    duration_ = platform::sound::SongDuration(module);
    // 264 s at 44100 Hz is 11,642,400 stereo frames, two samples each. The vector starts as zeros,
    // so whatever the render leaves unwritten reads as silence.
    pcm_ = new std::vector<int16_t>(size_t(264 * 44100) * 2);
    rendered_ = platform::sound::RenderOffline(module, pcm_->size() / 2, pcm_->data());
    platform::sound::FreeSong(module);
  }
  static void TearDownTestSuite() {
    delete pcm_;
    pcm_ = nullptr;
  }
  // RMS of [from, to) seconds, both channels.
  static double Level(double from, double to) {
    // Seconds are cut to a whole frame before doubling, so a range starts on the first channel:
    // 96.5 s is frame 4,255,650, sample 8,511,300.
    return Rms(*pcm_, size_t(from * 44100) * 2, size_t(to * 44100) * 2);
  }
  static inline std::vector<int16_t>* pcm_ = nullptr;
  static inline double duration_ = 0;
  static inline size_t rendered_ = 0;
};

TEST_F(ComposedSong, LastsPastTheDemosEnd) {
  EXPECT_GE(duration_, 262.0);
  EXPECT_GE(rendered_, size_t(262 * 44100));
}

TEST_F(ComposedSong, EverySectionSoundsAndTheBreaksAreQuieter) {
  // One second after each change point of the schedule holds music.
  for (double t : {1.0, 10.0, 27.0, 37.0, 68.0, 80.0, 97.0, 145.0, 182.0, 188.0, 200.0, 208.0, 257.5})
    EXPECT_GT(Level(t, t + 1.0), 0.02) << "at " << t << " s";
  // The time warp drops out between two loud sections; so does the water.
  EXPECT_LT(Level(95.0, 96.5), 0.5 * Level(90.0, 93.0));
  // The drop is measured against both neighbours and as a ratio, so a change of overall volume
  // alone does not fail it.
  EXPECT_LT(Level(95.0, 96.5), 0.5 * Level(98.0, 101.0));
  EXPECT_LT(Level(146.0, 152.0), 0.7 * Level(138.0, 144.0));
  // The intro fades in; the song has faded out before it ends.
  EXPECT_LT(Level(0.0, 1.0), 0.5 * Level(8.0, 9.0));
  EXPECT_LT(Level(262.5, 264.0), 1e-4);
  // Nothing clips.
  int16_t peak = 0;
  for (int16_t v : *pcm_) peak = std::max<int16_t>(peak, int16_t(std::abs(int(v))));
  EXPECT_LT(peak, 32000);
}

TEST_F(ComposedSong, EveryRenderGivesTheSameSamples) {
  // A second load of the song renders the same samples, to the last bit
  // (the player's dither noise would change them from load to load).
  FMUSIC_MODULE* module = FMUSIC_LoadSong(kModulePath);
  ASSERT_NE(module, nullptr);
  // Twelve seconds are compared with the start of the suite's render; pcm_ must stay at least this
  // long, because std::equal takes its length from again.
  std::vector<int16_t> again(size_t(12 * 44100) * 2);
  platform::sound::RenderOffline(module, again.size() / 2, again.data());
  platform::sound::FreeSong(module);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), pcm_->begin()));
}

TEST(GeneratedModule, IsWhatTheComposerWritesEveryTime) {
  const std::vector<uint8_t> composed = ComposeMusic();
  EXPECT_EQ(composed, ComposeMusic());
  // The data file must be regenerated whenever ComposeMusic changes its output, or this comparison
  // fails.
  EXPECT_EQ(ReadFile(kModulePath), composed);
}

TEST(GeneratedModule, KeepsToTheSubsetEveryPlayerReadsAlike) {
  const std::vector<uint8_t> d = ReadFile(kModulePath);
  // 336 is the 60 bytes before the header size field plus the 276 that field must hold. Stopping
  // here on a short file keeps the fixed offsets below in range.
  ASSERT_GT(d.size(), 336u);
  std::string reason;
  EXPECT_TRUE(platform::sound::CheckXmStructure(d.data(), d.size(), &reason)) << reason;
  EXPECT_EQ(std::string(d.begin() + 38, d.begin() + 58).find("FastTracker"), std::string::npos);
  EXPECT_EQ(std::memchr(d.data() + 17, 0, 20), nullptr) << "NUL in the song title";
  EXPECT_EQ(U16(d, 58), 0x0104);
  EXPECT_EQ(U32(d, 60), 276u);
  EXPECT_EQ(U16(d, 68) % 2, 0);
  EXPECT_EQ(U16(d, 74), 1);  // linear frequencies
  EXPECT_EQ(U16(d, 76), 6);
  // A tick lasts 2.5 / 150 s, or 1/60 s, hence 44100 / 60 = 735 samples with no fraction. Six
  // ticks make a row of 0.1 s.
  EXPECT_EQ(U16(d, 78), 150);  // a tick of exactly 735 samples at 44100 Hz
#ifdef ZORVI_XM_CHECK_COMMAND
  const std::string command = std::string(ZORVI_XM_CHECK_COMMAND) + " " + kModulePath;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
#endif
}

TEST(TinySong, PlaysItsNoteAtThePitchOfTheNote) {
  const std::vector<uint8_t> bytes = ComposeTinySong(8);
  const std::string path = WriteFile("tiny8.xm", bytes);
  platform::sound::Shutdown();
  FMUSIC_MODULE* module = FMUSIC_LoadSong(path.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NEAR(platform::sound::SongDuration(module), 0.8, 1e-9);
  // Rows 0-3 hold C-4: count rising zero crossings over 0.1 .. 0.35 s.
  std::vector<int16_t> pcm(size_t(44100) * 2);
  // The buffer holds a full second, so the expected 35,280 frames show that the count stops at the
  // song's end and not at the buffer's.
  EXPECT_EQ(platform::sound::RenderOffline(module, 44100, pcm.data()), size_t(0.8 * 44100));
  int crossings = 0;
  // Compares neighbouring frames of the first channel over 11,025 frames, 0.25 s. One crossing
  // more or less moves the result by 4 Hz: 65 give 260 Hz and 66 give 264 Hz, both within the 1%
  // allowed, while 64 or 67 fail.
  for (size_t i = 4410; i < 15435; ++i) crossings += pcm[2 * i - 2] < 0 && pcm[2 * i] >= 0;
  EXPECT_NEAR(crossings / 0.25, 261.63, 261.63 * 0.01);
  // After the song: silence, for as long as one asks.
  EXPECT_LT(Rms(pcm, size_t(0.81 * 44100) * 2), 1e-6);
  platform::sound::FreeSong(module);
}

// One way to spoil a module and the refusal expected for it. make is a plain function pointer, so
// the lambdas in the table cannot capture anything.
struct Damage {
  const char* name;
  // Makes the damaged copy of a whole file.
  std::vector<uint8_t> (*make)(std::vector<uint8_t>);
  // Looked for as a substring of the checker's reason; an empty string matches whatever reason is
  // given.
  const char* reasonPart;
};

// Works on its own copy. The min keeps resize from lengthening a file already shorter than size,
// which would pad it with zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> d, size_t size) {
  d.resize(std::min(size, d.size()));
  return d;
}
// Walks over the patterns to the offset just after the last. Each one advances by its header
// length (at off) plus its packed data size (at off + 7): a 9-byte header with 100 bytes of data
// moves off from 336 to 445. Needs an undamaged file, as nothing is checked against the size.
size_t FirstInstrument(const std::vector<uint8_t>& d) {
  size_t off = 60 + U32(d, 60);
  for (unsigned p = 0; p < U16(d, 70); ++p) off += U32(d, off) + U16(d, off + 7);
  return off;
}
// A linear congruential generator with wrapping 32-bit arithmetic, so a seed gives the same bytes
// on every run. The top byte is taken because the low bits of such a generator repeat after short
// periods.
std::vector<uint8_t> Garbage(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return out;
}

const Damage kDamages[] = {
    {"empty", [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }, "XM signature"},
    {"random bytes", [](std::vector<uint8_t>) { return Garbage(8192, 7); }, "XM signature"},
    {"signature and random bytes",
     [](std::vector<uint8_t>) {
       std::vector<uint8_t> d = Garbage(8192, 9);
       // Copies the 17 signature characters without the terminating NUL. The bytes behind them are
       // random, so the table does not fix which later check refuses the file.
       std::memcpy(d.data(), "Extended Module: ", 17);
       return d;
     },
     ""},
    {"cut in the fixed header", [](std::vector<uint8_t> d) { return Cut(d, 40); }, "truncated"},
    {"header only", [](std::vector<uint8_t> d) { return Cut(d, 336); }, "pattern 0"},
    {"cut inside the first pattern", [](std::vector<uint8_t> d) { return Cut(d, 336 + 9 + 10); }, "pattern 0"},
    {"cut in the first instrument header",
     [](std::vector<uint8_t> d) { return Cut(d, FirstInstrument(d) + 100); }, "instrument 1"},
    {"last byte missing", [](std::vector<uint8_t> d) { return Cut(d, d.size() - 1); }, "sample data"},
    {"absurd header size",
     [](std::vector<uint8_t> d) {
       // Reads back little-endian as 0xFFFFFF00, a header of almost 4 GiB.
       d[60] = 0x00, d[61] = 0xFF, d[62] = 0xFF, d[63] = 0xFF;
       return d;
     },
     "header size"},
    {"pattern longer than the file",
     [](std::vector<uint8_t> d) {
       // Sets the first pattern's packed size to 65535. The offset assumes the 276-byte header,
       // which both source songs must therefore have.
       d[60 + 276 + 7] = 0xFF, d[60 + 276 + 8] = 0xFF;
       return d;
     },
     "pattern 0"},
};

// Names the case in test names and listings (not its pointer bytes).
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedModule : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedModule, IsRefusedWithOneWarningNamingTheFile) {
  // Every damage is applied to the tiny song and to the real one, so a make function must suit
  // both layouts.
  for (const bool realSong : {false, true}) {
    const std::vector<uint8_t> whole = realSong ? ReadFile(kModulePath) : ComposeTinySong(16);
    ASSERT_FALSE(whole.empty());
    const std::vector<uint8_t> bad = GetParam().make(whole);
    std::string reason;
    EXPECT_FALSE(platform::sound::CheckXmStructure(bad.data(), bad.size(), &reason))
        << GetParam().name;
    EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;

    // A file of its own: the same line about the same file is written once.
    std::string file = std::string(realSong ? "song-" : "tiny-") + GetParam().name + ".xm";
    for (char& c : file) c = c == ' ' ? '_' : c;
    const std::string path = WriteFile(file, bad);
    // Only the load runs under the capture, and the text is fetched before any expectation, so
    // stderr holds nothing but the loader's output.
    testing::internal::CaptureStderr();
    FMUSIC_MODULE* module = FMUSIC_LoadSong(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(module, nullptr) << GetParam().name;
    EXPECT_NE(err.find("sound: cannot load " + path + ": "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedModule, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, and they must be unique: "header only" becomes header_only.
                           // The cast keeps a negative char out of isalnum, where it would be
                           // undefined.
                           for (char& c : n) c = std::isalnum(uint8_t(c)) ? c : '_';
                           return n;
                         });

// The control for the damage cases: the same two sources must pass unmodified, or the refusals
// would prove nothing. The parameterised suite registers as Cases/DamagedModule, so the shared
// name does not clash.
TEST(DamagedModule, TheWholeFilesPass) {
  for (const std::vector<uint8_t>& whole : {ReadFile(kModulePath), ComposeTinySong(16)}) {
    // Starts non-empty to show that a successful check clears the string instead of leaving it
    // alone.
    std::string reason = "unset";
    EXPECT_TRUE(platform::sound::CheckXmStructure(whole.data(), whole.size(), &reason)) << reason;
    EXPECT_EQ(reason, "");
  }
}

// A missing file is the caller's to report; a folder in its place is not.
TEST(MissingModule, IsRefusedQuietlyAndAFolderInItsPlaceGivesAReadError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(FMUSIC_LoadSong("./no/such/dir/zorvi.xm"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::string folder = soundtest::TempPath("folder.xm");
  // create_directory returns true only when it makes the folder, so one left at this path stops
  // the test here.
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  testing::internal::CaptureStderr();
  EXPECT_EQ(FMUSIC_LoadSong(folder.c_str()), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, making this a prefix test; the text after
  // the semicolon is left open.
  EXPECT_EQ(err.rfind("sound: cannot load " + folder + ": read error: Is a directory; ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace

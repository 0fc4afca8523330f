// The music clock: stepped, on a sound device (SDL's disk driver writes what
// the device plays into a file), and the silent fallbacks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "music/music_player.h"
#include "platform/sound/clock.h"
#include "platform/sound/sound.h"
#include "tests/sound/sound_test_util.h"
#include "tools/datagen/music.h"

namespace {

using Clock = std::chrono::steady_clock;
using soundtest::ReadFile;
using soundtest::Rms;
using soundtest::TempPath;
using soundtest::WriteFile;

const char* const kClockModulePath = ZORVI_DATA_DIR "/zorvi.xm";

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SoundClock : public ::testing::Test {
 protected:
  void SetUp() override { platform::sound::Shutdown(); }
  void TearDown() override {
    platform::sound::Shutdown();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("SDL_DISKAUDIODELAY");
  }
  // The disk driver writes everything the device plays into `file`.
  static void UseDiskDriver(const std::string& file, const char* delayMs = nullptr) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    if (delayMs) ::setenv("SDL_DISKAUDIODELAY", delayMs, 1);
  }
};

TEST_F(SoundClock, SteppedFramesReadAsWholeMilliseconds) {
  platform::sound::UseSteppedClock(44100);
  EXPECT_EQ(FSOUND_Init(44100, 16, 0), 1);
  EXPECT_EQ(FMUSIC_GetTime(nullptr), 0) << "nothing started yet";
  EXPECT_EQ(FMUSIC_PlaySong(nullptr), 1);
  EXPECT_EQ(platform::sound::CurrentClockSource(), platform::sound::ClockSource::Stepped);
  struct Case {
    int64_t ms;
    uint64_t frames;  // the smallest frame count that reads as ms
  } cases[] = {{0, 0}, {1, 45}, {10, 441}, {94500, 4167450}, {257499, 11355706},
               {257500, 11355750}, {260999, 11510056}, {261000, 11510100}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::sound::FramesForMilliseconds(c.ms), c.frames) << c.ms;
    platform::sound::UseSteppedClock(44100);
    FMUSIC_PlaySong(nullptr);
    platform::sound::Step(c.frames);
    EXPECT_EQ(FMUSIC_GetTime(nullptr), c.ms);
    if (c.frames) {
      platform::sound::UseSteppedClock(44100);
      FMUSIC_PlaySong(nullptr);
      platform::sound::Step(c.frames - 1);
      EXPECT_EQ(FMUSIC_GetTime(nullptr), c.ms - 1) << "one frame short of " << c.ms;
    }
  }
  // A replay starts the count again.
  platform::sound::Step(1000);
  FMUSIC_PlaySong(nullptr);
  EXPECT_EQ(FMUSIC_GetTime(nullptr), 0);
}

TEST_F(SoundClock, TheSteppedClockSetToAReadingReportsIt) {
  // Forward, back and forward again, at the program's rate and at rates that
  // do not divide a second evenly.
  for (int rate : {44100, 48000, 22050, 1001}) {
    platform::sound::UseSteppedClock(rate);
    FMUSIC_PlaySong(nullptr);
    for (int64_t ms : {int64_t(16), int64_t(261261), int64_t(94500), int64_t(1), int64_t(0),
                       int64_t(257499)}) {
      platform::sound::SetSteppedMilliseconds(ms);
      EXPECT_EQ(FMUSIC_GetTime(nullptr), ms) << rate << " Hz";
      // It is the first frame of that reading: the reading holds until just
      // before the first frame of the next millisecond.
      const uint64_t span = platform::sound::FramesForMilliseconds(ms + 1, rate) -
                            platform::sound::FramesForMilliseconds(ms, rate);
      platform::sound::Step(span - 1);
      EXPECT_EQ(FMUSIC_GetTime(nullptr), ms) << rate << " Hz";
      platform::sound::Step(1);
      EXPECT_EQ(FMUSIC_GetTime(nullptr), ms + 1) << rate << " Hz";
    }
    platform::sound::SetSteppedMilliseconds(-5);
    EXPECT_EQ(FMUSIC_GetTime(nullptr), 0);
  }
}

TEST_F(SoundClock, WithoutAModuleTheClockIsSilentWallTime) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(FSOUND_Init(44100, 16, 0), 1);  // the dummy driver is a device
  testing::internal::CaptureStderr();
  const Clock::time_point start = Clock::now();
  FMUSIC_PlaySong(nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "sound: no module to play; the music clock runs on wall time, silently\n");
  EXPECT_EQ(platform::sound::CurrentClockSource(), platform::sound::ClockSource::WallClock);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int ms = FMUSIC_GetTime(nullptr);
  EXPECT_GE(ms, 290);
  EXPECT_LE(ms, MsSince(start) + 1);
}

TEST_F(SoundClock, WithoutADeviceTheModuleClockIsSilentWallTime) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(FSOUND_Init(44100, 16, 0), 0);
  FMUSIC_MODULE* module = FMUSIC_LoadSong(kClockModulePath);
  ASSERT_NE(module, nullptr);
  testing::internal::CaptureStderr();
  const Clock::time_point start = Clock::now();
  FMUSIC_PlaySong(module);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("sound: no audio device (", 0), 0u) << err;
  EXPECT_NE(err.find("the music clock runs on wall time, silently\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(platform::sound::CurrentClockSource(), platform::sound::ClockSource::WallClock);
  const Clock::time_point played = Clock::now();
  int last = 0;
  while (MsSince(start) < 300) {
    const int ms = FMUSIC_GetTime(module);
    ASSERT_GE(ms, last);
    last = ms;
  }
  // The clock started inside FMUSIC_PlaySong: it has run at least as long as
  // the time since that call returned, and no longer than since before it,
  // however slowly this process was scheduled meanwhile.
  const int64_t atLeast = MsSince(played);
  last = FMUSIC_GetTime(module);
  const int64_t atMost = MsSince(start);
  EXPECT_GE(last, atLeast);
  EXPECT_LE(last, atMost + 1);
  EXPECT_EQ(FMUSIC_GetTime(nullptr), 0) << "a handle that is not playing reads 0";
  platform::sound::Shutdown();
  platform::sound::FreeSong(module);
}

TEST_F(SoundClock, OnADeviceItFollowsTheFramesPlayed) {
  const std::string file = TempPath("disk_clock.raw");
  UseDiskDriver(file);
  FMUSIC_MODULE* module = FMUSIC_LoadSong(kClockModulePath);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(FSOUND_Init(44100, 16, 0), 1);
  ASSERT_EQ(platform::sound::MixingRate(), 44100);
  const int buffer = platform::sound::DeviceBufferFrames();
  ASSERT_GT(buffer, 0);
  ASSERT_EQ(FMUSIC_PlaySong(module), 1);
  const int64_t before = FileSize(file);  // silence the paused device wrote
  ASSERT_EQ(platform::sound::CurrentClockSource(), platform::sound::ClockSource::Device);
  const Clock::time_point start = Clock::now();

  int last = 0;
  int checks = 0;
  while (MsSince(start) < 1500) {
    const int ms = FMUSIC_GetTime(module);
    const int64_t written = (FileSize(file) - before) / 4;  // frames in the file
    ASSERT_GE(ms, last) << "the clock went backwards";
    last = ms;
    // The file lags the frames handed over by at most the writer's buffering;
    // the clock trails them by at most one device buffer.
    const int64_t reported = int64_t(ms) * 44100 / 1000;
    EXPECT_LE(reported, written + 2 * buffer) << "at " << ms << " ms";
    EXPECT_GE(reported, written - 2 * buffer) << "at " << ms << " ms";
    ++checks;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  const int64_t wall = MsSince(start);
  EXPECT_GT(checks, 100);
  // It advances with the device, which plays no faster than real time and,
  // on a loaded machine, may fall somewhat behind it.
  EXPECT_LE(double(last), 1.1 * double(wall)) << "advances at the device's rate";
  EXPECT_GE(double(last), 0.5 * double(wall)) << "advances at the device's rate";

  // Once the device is closed, every frame handed over is in the file.
  const uint64_t handed = platform::sound::FramesHandedToDevice();
  platform::sound::Shutdown();
  const int64_t frames = (FileSize(file) - before) / 4;
  EXPECT_GE(frames, int64_t(handed));
  EXPECT_LE(frames, int64_t(handed) + buffer);
  EXPECT_GE(int64_t(last) * 44100 / 1000, int64_t(handed) - 2 * buffer);
  EXPECT_LE(int64_t(last) * 44100 / 1000, int64_t(handed));

  // And it is the music: the intro's pads are playing.
  std::vector<uint8_t> raw = ReadFile(file);
  std::vector<int16_t> pcm((raw.size() - size_t(before)) / 2);
  std::memcpy(pcm.data(), raw.data() + before, pcm.size() * 2);
  EXPECT_GT(Rms(pcm), 0.005);
  std::remove(file.c_str());
  platform::sound::FreeSong(module);
}

// The program's own start: the module of its data folder, from the
// beginning, on a 44100 Hz device whose play position is the clock.
TEST_F(SoundClock, TheProgramsMusicStartPlaysItsModuleOnTheDevice) {
  UseDiskDriver(TempPath("start.raw"));
  ASSERT_EQ(::chdir(ZORVI_BINARY_DIR), 0);
  musicPlayer.module = nullptr;
  EXPECT_EQ(musicPlayer.Start(), 0);
  ASSERT_NE(musicPlayer.module, nullptr);
  EXPECT_EQ(platform::sound::CurrentClockSource(), platform::sound::ClockSource::Device);
  EXPECT_EQ(platform::sound::MixingRate(), 44100);
  EXPECT_GE(platform::sound::SongDuration(musicPlayer.module), 262.0) << "the demo's own module";
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int ms = FMUSIC_GetTime(musicPlayer.module);
  const int64_t wall = MsSince(start);
  EXPECT_GT(ms, 0);
  EXPECT_LE(ms, wall + 50) << "the clock starts at zero when the music starts";
  platform::sound::Shutdown();
  platform::sound::FreeSong(musicPlayer.module);
  musicPlayer.module = nullptr;
}

TEST_F(SoundClock, OnADeviceItKeepsCountingAfterTheSongEnds) {
  const std::string file = TempPath("disk_end.raw");
  UseDiskDriver(file, "0");  // no pacing: the device runs as fast as it can
  const std::string song = WriteFile("tiny5.xm", ComposeTinySong(5));  // 0.5 s
  FMUSIC_MODULE* module = FMUSIC_LoadSong(song.c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(FSOUND_Init(44100, 16, 0), 1);
  // What the device wrote before the song: silence, and unpaced it may
  // already be some, so the song's start is found in the file below.
  const int64_t before = FileSize(file);
  ASSERT_EQ(FMUSIC_PlaySong(module), 1);
  const Clock::time_point start = Clock::now();
  int last = 0;
  while (last < 3000 && MsSince(start) < 20000) {
    const int ms = FMUSIC_GetTime(module);
    ASSERT_GE(ms, last);
    last = ms;
  }
  EXPECT_GE(last, 3000) << "the clock stopped at the end of the song";
  platform::sound::Shutdown();

  std::vector<uint8_t> raw = ReadFile(file);
  ASSERT_GE(raw.size(), size_t(before));
  std::vector<int16_t> pcm((raw.size() - size_t(before)) / 2);
  std::memcpy(pcm.data(), raw.data() + before, pcm.size() * 2);
  // The song starts at the first sound (the stereo frame that holds it).
  size_t song0 = 0;
  while (song0 < pcm.size() && pcm[song0] == 0) ++song0;
  song0 &= ~size_t(1);
  ASSERT_GE(pcm.size(), song0 + size_t(3 * 44100) * 2) << "three seconds written from the song's start";
  EXPECT_GT(Rms(pcm, song0, song0 + size_t(0.45 * 44100) * 2), 0.02) << "the song plays first";
  EXPECT_EQ(Rms(pcm, song0 + size_t(0.55 * 44100) * 2), 0.0) << "then silence";
  std::remove(file.c_str());
  std::remove(song.c_str());
  platform::sound::FreeSong(module);
}

}  // namespace

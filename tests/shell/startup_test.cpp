// WinMain's start-up in a real window (run under with_xvfb.sh): the window
// is created hidden and shown only once the device, the scene state and the
// music are there; the steps before run in their order. (That it opens
// maximised is window_test.sh's to check: the window manager answers late.)
//
// Each step leaves a line on stderr, in the order the steps run: the device
// names itself, one picture is not a picture, and the sound output cannot
// be opened (so the music starts on the wall clock). The moment the window is shown is caught by an SDL event watch,
// which SDL calls from within ShowWindow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/demo_app.h"
#include "music/music_player.h"
#include "platform/sound/clock.h"

namespace fs = std::filesystem;

namespace {

struct AtShow {
  int shows = 0;
  bool device = false;
  bool sceneState = false;
  bool musicLoaded = false;
  bool musicStarted = false;
  bool visibleBefore = true;
  std::string stderrSoFar;
};

struct Watch {
  AtShow atShow;
  fs::path stderrFile;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int SDLCALL OnEvent(void* data, SDL_Event* e) {
  auto* watch = static_cast<Watch*>(data);
  if (e->type != SDL_WINDOWEVENT) return 0;
  if (e->window.event == SDL_WINDOWEVENT_SHOWN && watch->atShow.shows++ == 0) {
    AtShow& s = watch->atShow;
    s.visibleBefore = IsWindowVisible(mainWindow) != FALSE;
    s.device = demoApp.device != nullptr;
    if (s.device) {
      DWORD cull = 0;
      D3DMATRIX projection{};
      demoApp.device->GetRenderState(D3DRS_CULLMODE, &cull);
      demoApp.device->GetTransform(D3DTS_PROJECTION, &projection);
      s.sceneState = cull == D3DCULL_CCW && projection._34 == 1.0f;
    }
    s.musicLoaded = musicPlayer.module != nullptr;
    s.musicStarted =
        platform::sound::CurrentClockSource() == platform::sound::ClockSource::WallClock;
    std::fflush(stderr);
    s.stderrSoFar = ReadAll(watch->stderrFile);
    // The start-up is over: the main loop's first pass ends the run.
    PostQuitMessage(0);
  }
  return 0;
}

// Ends a run whose window is never shown: closes every window.
Uint32 SDLCALL GiveUp(Uint32, void*) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  return 0;
}

TEST(Startup, TheWindowIsShownOnlyAfterDeviceSceneAndMusic) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with_xvfb.sh";
  // The test programs' main picks SDL's dummy video driver: this one needs X.
  ::unsetenv("SDL_VIDEODRIVER");
  const fs::path dir = fs::temp_directory_path() / ("zorvi-startup-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(ZORVI_DATA_DIR, dir / "data");
  std::ofstream(dir / "data" / "grid.bmp", std::ios::trunc) << "not a picture";
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  ::setenv("ZORVI_DEVICE", "soft", 1);
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);

  ASSERT_TRUE(platform::win32::EnsureVideo());
  Watch watch;
  watch.stderrFile = dir / "stderr.txt";
  SDL_AddEventWatch(OnEvent, &watch);
  const SDL_TimerID timer = SDL_AddTimer(20000, GiveUp, nullptr);

  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  std::FILE* file = std::fopen(watch.stderrFile.c_str(), "w");
  ASSERT_NE(file, nullptr);
  ::dup2(::fileno(file), 2);
  char commandLine[] = "";
  const int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
  std::fflush(stderr);
  ::dup2(savedStderr, 2);
  std::fclose(file);
  SDL_RemoveTimer(timer);
  SDL_DelEventWatch(OnEvent, &watch);
  const std::string all = ReadAll(watch.stderrFile);

  EXPECT_EQ(result, 0);
  const AtShow& s = watch.atShow;
  ASSERT_EQ(s.shows, 1) << all;
  EXPECT_FALSE(s.visibleBefore);
  EXPECT_TRUE(s.device);
  EXPECT_TRUE(s.sceneState);
  EXPECT_TRUE(s.musicLoaded);
  EXPECT_TRUE(s.musicStarted);
  // Device creation, then the scene's textures, then the music start, all
  // before the window is shown.
  const size_t device = s.stderrSoFar.find("device: soft");
  const size_t texture = s.stderrSoFar.find("texture: ./data/grid.bmp: ");
  const size_t music = s.stderrSoFar.find("sound: no audio device (");
  ASSERT_NE(device, std::string::npos) << s.stderrSoFar;
  ASSERT_NE(texture, std::string::npos) << s.stderrSoFar;
  ASSERT_NE(music, std::string::npos) << s.stderrSoFar;
  EXPECT_LT(device, texture) << s.stderrSoFar;
  EXPECT_LT(texture, music) << s.stderrSoFar;
  fs::remove_all(dir);
}

}  // namespace

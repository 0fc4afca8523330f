// The frame director: one frame, clocked by the music.
#include <cmath>

#include "music/music_player.h"
#include "platform/win32/win32.h"
#include "timeline/frame.h"

int DemoApp::RenderFrame() {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
  device->BeginScene();

  // The one clock read of the frame: milliseconds to seconds in 32-bit floats.
  const int ms = FMUSIC_GetTime(musicPlayer.module);
  const float t = float(ms) * 0.001f;
  time = t;

  if (t >= 261.0f) {
    PostQuitMessage(0);
  } else if (t < 257.5f) {
    // Between 94 and 97 s the opening shows unrelated moments of itself.
    if (t > 94.0f && t < 97.0f) {
      const float angle = 100.0f * t;
      const float lifted = float(std::sin(double(angle)) + 1.0);
      time = float(double(lifted) * 74.0);
    }
    if (time < 94.0f) RunOpeningSequence();
    RunMainSequence(t);
  }

  RunClosingOverlays(t);

  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
  return 0;
}

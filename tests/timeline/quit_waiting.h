// Whether a frame asked the program to quit: drains the queue, true when it held WM_QUIT.
#pragma once

#include "platform/win32/win32.h"

inline bool QuitWaiting() {
  MSG msg{};
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_QUIT) quit = true;
  return quit;
}

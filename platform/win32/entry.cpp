// Process entry: makes the window layer ready for the device the platform's
// switches ask for, then hands over to WinMain as Windows would.
#include <string>

#include "platform/d3d8/backends.h"
#include "platform/settings.h"
#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  platform::win32::SetWindowsTakeOpenGl(
      platform::d3d8::WindowNeedsOpenGl(platform::ReadSettings().device));
  std::string cmdLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmdLine += ' ';
    cmdLine += argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, cmdLine.data(), SW_SHOWNORMAL);
}

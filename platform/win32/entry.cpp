// Process entry: makes the window layer ready for the device the platform's
// switches ask for, then hands over to WinMain as Windows would.
#include <string>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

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
  const int result = WinMain(GetModuleHandleA(nullptr), nullptr, cmdLine.data(), SW_SHOWNORMAL);
#ifdef __EMSCRIPTEN__
  // In the browser main() handed control back to the page at the first
  // frame and has been resumed frame by frame since: the page hears of the
  // run's end here (Module.zorviEnded).
  EM_ASM({ if (Module['zorviEnded']) Module['zorviEnded']($0); }, result);
#endif
  return result;
}
